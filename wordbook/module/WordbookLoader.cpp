/*
 * Loads the wordbook module from the program folder at the first request and hands out the same
 * object afterwards. The file check, loading, export lookup and creation run in turn, and the
 * first to fail gives the reason. One flag marks the attempt, so a failure is kept and not
 * retried.
 */
#include "wordbook/module/WordbookLoader.h"

#include <QFileInfo>
#include <QLibrary>

#include "platform/core/Paths.h"

namespace pellora::wordbook {

namespace {
bool Tried = false;
}

IWordbookModule *OpenWordbookModule(const QString &wordbookFile, const QString &cfgFile, QString *why) {
    static IWordbookModule *module = nullptr;
    static QString error;
    if (!Tried) {
        Tried = true;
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
            module = create(ModuleVersion, wordbookFile, cfgFile, &error);
        // The library stays loaded: the module lives as long as the process.
    }
    // Creation can return null without a reason, hence the general text.
    if (!module && why) *why = error.isEmpty() ? QStringLiteral("the wordbook cannot be opened") : error;
    return module;
}

// True from the first attempt on, even a failed one.
bool WordbookModuleOpened() { return Tried; }

}  // namespace pellora::wordbook
