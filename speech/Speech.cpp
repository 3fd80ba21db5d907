#include "speech/Speech.h"

#include <QFileInfo>
#include <QLibrary>

#include "platform/core/Paths.h"

namespace pellora::speech {

ISpeaker *Speaker(QString *why) {
    static bool tried = false;
    static ISpeaker *speaker = nullptr;
    static QString error;
    if (!tried) {
        tried = true;
        // From the program's own folder and from nowhere else.
        const QString path = ProgramFolder() + QLatin1String(ModuleFileName);
        QLibrary library(path);
        TCreateProc create = nullptr;
        if (!QFileInfo::exists(path))
            error = path + QStringLiteral(" is missing");
        else if (!library.load())
            error = library.errorString();
        else if (!(create = reinterpret_cast<TCreateProc>(library.resolve(CreateExport))))
            error = path + QStringLiteral(" has no export ") + QLatin1String(CreateExport);
        else
            speaker = create(ModuleVersion, &error);
        // The library stays loaded: the speaker lives as long as the process.
    }
    if (!speaker && why) *why = error.isEmpty() ? QStringLiteral("speech cannot be started") : error;
    return speaker;
}

}  // namespace pellora::speech
