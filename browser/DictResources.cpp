#include "browser/DictResources.h"

#include <dlfcn.h>
#include <link.h>

#include <QBuffer>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "enginelibs/dict/UserDictResources.h"

namespace {

const QString kScheme = QString::fromLatin1(pellora::dict::kResourceScheme);

using TResourceProc = int (*)(const char *key, const char *path, size_t limit, TPelloraResourceSink sink,
                              void *context);

// The types the pages are given, by extension; anything else is served as
// bytes of no known type (which a page cannot run or show as a document).
QByteArray MimeType(const QString &path) {
    static const QList<std::pair<QLatin1String, QLatin1String>> types = {
        {QLatin1String("css"), QLatin1String("text/css")},
        {QLatin1String("png"), QLatin1String("image/png")},
        {QLatin1String("jpg"), QLatin1String("image/jpeg")},
        {QLatin1String("jpeg"), QLatin1String("image/jpeg")},
        {QLatin1String("gif"), QLatin1String("image/gif")},
        {QLatin1String("bmp"), QLatin1String("image/bmp")},
        {QLatin1String("webp"), QLatin1String("image/webp")},
        {QLatin1String("ico"), QLatin1String("image/x-icon")},
        {QLatin1String("svg"), QLatin1String("image/svg+xml")},
        {QLatin1String("wav"), QLatin1String("audio/wav")},
        {QLatin1String("mp3"), QLatin1String("audio/mpeg")},
        {QLatin1String("ogg"), QLatin1String("audio/ogg")},
        {QLatin1String("oga"), QLatin1String("audio/ogg")},
        {QLatin1String("spx"), QLatin1String("audio/ogg")},
        {QLatin1String("opus"), QLatin1String("audio/ogg")},
        {QLatin1String("flac"), QLatin1String("audio/flac")},
        {QLatin1String("m4a"), QLatin1String("audio/mp4")},
        {QLatin1String("aac"), QLatin1String("audio/aac")},
        {QLatin1String("woff"), QLatin1String("font/woff")},
        {QLatin1String("woff2"), QLatin1String("font/woff2")},
        {QLatin1String("ttf"), QLatin1String("font/ttf")},
        {QLatin1String("otf"), QLatin1String("font/otf")},
    };
    const QString ext = QFileInfo(path).suffix().toLower();
    for (const auto &[e, type] : types)
        if (ext == e) return QByteArray(type.data(), type.size());
    return QByteArrayLiteral("application/octet-stream");
}

// The dictionary libraries in the process, the one loaded last first: the
// program's loader may have loaded more than one (from another program
// folder), and each serves the dictionaries it found.
std::vector<std::string> DictLibraries() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *context) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            const auto slash = name.rfind('/');
            if (slash != std::string_view::npos && name.substr(slash + 1) == "libDictTranslate.so")
                static_cast<std::vector<std::string> *>(context)->emplace(
                    static_cast<std::vector<std::string> *>(context)->begin(), name);
            return 0;
        },
        &paths);
    return paths;
}

// Reads a file of a dictionary through the dictionary libraries the program
// has loaded (none is ever loaded for this); nothing when none has it.
std::optional<QByteArray> ReadDictFile(const QString &key, const QString &path) {
    const QByteArray k = key.toUtf8(), p = path.toUtf8();
    for (const std::string &file : DictLibraries()) {
        void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!library) continue;
        QByteArray bytes;
        auto read = reinterpret_cast<TResourceProc>(dlsym(library, "PelloraDictResource"));
        const bool found = read && read(k.constData(), p.constData(), pellora::dict::kMaxServedResource,
                                        [](void *context, const char *data, size_t size) {
                                            static_cast<QByteArray *>(context)->append(data, qsizetype(size));
                                        },
                                        &bytes);
        dlclose(library);
        if (found) return bytes;
    }
    return std::nullopt;
}

class TDictResourceHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override {
        // Only the program's own pages (files, and the dictionaries' own
        // style sheets) read a dictionary's files; a web page shown in a
        // browser of the program cannot.
        const QString from = job->initiator().scheme();
        if (from != QLatin1String("file") && from != kScheme) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QUrl url = job->requestUrl();
        if (job->requestMethod() != QByteArrayLiteral("GET") || IsDictEntryLink(url)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QString path = url.path(QUrl::FullyDecoded);
        auto bytes = ReadDictFile(url.host(), path);
        if (!bytes) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(std::move(*bytes));
        job->reply(MimeType(path), buffer);
    }
};

}  // namespace

void RegisterDictResourceScheme() {
    if (QWebEngineUrlScheme::schemeByName(kScheme.toLatin1()).name() == kScheme.toLatin1()) return;
    QWebEngineUrlScheme scheme(kScheme.toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Local: the program's pages (files) may load it, a web page may not.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void InstallDictResourceHandler(QWebEngineProfile *profile) {
    profile->installUrlSchemeHandler(kScheme.toLatin1(), new TDictResourceHandler(profile));
}

bool IsDictResourceUrl(const QUrl &url) { return url.scheme() == kScheme; }

bool IsDictEntryLink(const QUrl &url) {
    return IsDictResourceUrl(url) && url.host() == QLatin1String(pellora::dict::kEntryHost);
}

bool IsDictSound(const QUrl &url) {
    return IsDictResourceUrl(url) && !IsDictEntryLink(url) && MimeType(url.path()).startsWith("audio/");
}

QString PlaySoundScript(const QUrl &url) {
    // The address as a script string: every character but letters and
    // digits written as an escape.
    QString literal = QStringLiteral("'");
    for (const QChar c : url.toString(QUrl::FullyEncoded)) {
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            literal += c;
        else
            literal += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    literal += u'\'';
    return QStringLiteral(
               "(function (u) { var a = document.pelloraSound; if (a) a.pause();"
               " a = document.pelloraSound = new Audio(u); a.play().catch(function () {}); })(%1);")
        .arg(literal);
}
