/*
 * Turns a picture into text through a recognition module that is loaded at run time. A picture or
 * file is first prepared, then the language names are resolved, the module and language data are
 * opened if needed, and the module's answer is parsed and assembled into text. Errors travel as
 * strings, an empty one meaning success, and the first failure ends the read.
 */
#include "ocr/OcrEngine.h"

#include <QDir>
#include <QLibrary>

#include <cstdlib>

#include "ocr/OcrImage.h"
#include "ocr/OcrModuleApi.h"
#include "ocr/OcrText.h"

struct TOcrEngine::TModule {
    QLibrary Library;
    PelloraOcrOpenFn OpenFn = nullptr;
    PelloraOcrReadFn ReadFn = nullptr;
    PelloraOcrFreeTextFn FreeTextFn = nullptr;
    PelloraOcrCloseFn CloseFn = nullptr;
    PelloraOcrHandle *Handle = nullptr;

    // Handle is set only through a stored module, whose four functions were all resolved, so
    // CloseFn is valid here.
    ~TModule() {
        if (Handle) CloseFn(Handle);
    }
};

void TOcrEngine::LimitThreads() { ::setenv("OMP_THREAD_LIMIT", "1", 0); }

TOcrEngine::TOcrEngine(QString moduleFolder) : Folder(std::move(moduleFolder)) {}

// Defined here because unique_ptr needs the complete TModule to delete it.
TOcrEngine::~TOcrEngine() = default;

bool TOcrEngine::Loaded() const { return Module && Module->Handle; }

// The library stays loaded with its functions resolved; only the handle goes, so the next Open
// skips straight to the language data.
void TOcrEngine::Release() {
    if (Module && Module->Handle) Module->CloseFn(Module->Handle);
    if (Module) Module->Handle = nullptr;
    OpenLanguages.clear();
}

QString TOcrEngine::Open(const QString &dataNames) {
    // The names are compared as one string: "eng+jpn" after "jpn+eng" loads again.
    if (Loaded() && OpenLanguages == dataNames) return QString();
    Release();
    if (!Module) {
        // Kept local until every function is resolved: a failure leaves Module null, and the next
        // Open tries again.
        auto m = std::make_unique<TModule>();
        m->Library.setFileName(QDir(Folder).filePath(ocrmodule::FileName));
        if (!m->Library.load()) return QStringLiteral("The OCR module cannot be loaded: %1").arg(m->Library.errorString());
        m->OpenFn = reinterpret_cast<PelloraOcrOpenFn>(m->Library.resolve(ocrmodule::OpenExport));
        m->ReadFn = reinterpret_cast<PelloraOcrReadFn>(m->Library.resolve(ocrmodule::ReadExport));
        m->FreeTextFn = reinterpret_cast<PelloraOcrFreeTextFn>(m->Library.resolve(ocrmodule::FreeTextExport));
        m->CloseFn = reinterpret_cast<PelloraOcrCloseFn>(m->Library.resolve(ocrmodule::CloseExport));
        if (!m->OpenFn || !m->ReadFn || !m->FreeTextFn || !m->CloseFn)
            return QStringLiteral("The OCR module %1 is not the one this program needs.").arg(m->Library.fileName());
        Module = std::move(m);
    }
    const QString folder = OcrDataFolder();
    const QString missing = MissingOcrData(dataNames, folder);
    if (!missing.isEmpty()) return missing;
    char error[512] = {};
    Module->Handle = Module->OpenFn(QFile::encodeName(folder).constData(), dataNames.toUtf8().constData(), error,
                                    sizeof error);
    if (!Module->Handle) return QString::fromUtf8(error);
    OpenLanguages = dataNames;
    return QString();
}

TOcrResult TOcrEngine::ReadPrepared(const TOcrPicture &picture, const QString &languages) {
    TOcrResult result;
    // Checked first, so an unusable picture never loads the module.
    if (!picture.Error.isEmpty()) {
        result.Error = picture.Error;
        return result;
    }
    QString why;
    const std::optional<QString> names = ParseOcrLanguages(languages, &why);
    if (!names) {
        result.Error = why;
        return result;
    }
    result.Error = Open(*names);
    if (!result.Error.isEmpty()) return result;
    // Vertical Japanese needs the layout analysis that finds columns.
    const bool vertical = names->split(QLatin1Char('+')).contains(QStringLiteral("jpn_vert"));
    const QImage &g = picture.Grey;
    // QImage pads rows to four bytes: a grey row 101 pixels wide takes 104, hence the separate
    // stride.
    char *answer = Module->ReadFn(Module->Handle, g.constBits(), g.width(), g.height(), int(g.bytesPerLine()), vertical);
    // Null means only a failed allocation; failed recognition gives an empty string.
    if (!answer) {
        result.Error = QStringLiteral("Tesseract ran out of memory.");
        return result;
    }
    result.Text = AssembleOcrText(ParseOcrLines(QString::fromUtf8(answer)));
    Module->FreeTextFn(answer);
    return result;
}

TOcrResult TOcrEngine::Read(const QImage &image, const QString &languages) {
    return ReadPrepared(PrepareOcrPicture(image), languages);
}

TOcrResult TOcrEngine::ReadFile(const QString &path, const QString &languages) {
    return ReadPrepared(ReadOcrPictureFile(path), languages);
}
