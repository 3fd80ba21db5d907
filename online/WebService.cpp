#include "online/WebService.h"

#include <QCoreApplication>
#include <QFile>

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "platform/core/FileError.h"

namespace {

std::atomic<std::int64_t> gConnectTimeoutMs{TWebServiceEx::DefaultConnectTimeout.count()};
std::atomic<std::int64_t> gStallTimeoutMs{TWebServiceEx::DefaultStallTimeout.count()};

// curl's global set-up is not safe to race with the first handle; do it once
// on the thread that makes the first worker.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const QByteArray kBoundary = "---------------------------7d732c1a073a";

// What one request brings back, collected by curl's callbacks.
struct Transfer {
    CURL *curl = nullptr;
    QFile *file = nullptr;  // download target; otherwise the body goes to `body`
    QByteArray body;
    QByteArray statusLine;  // of the last response, e.g. "HTTP/1.1 404 Not Found"
    QString writeError;
    // Stall watch: when bytes last moved, and whether we gave up on them.
    std::chrono::milliseconds stallTimeout{0};
    std::chrono::steady_clock::time_point lastProgress;
    curl_off_t lastBytes = -1;
    bool stalled = false;
    // The size bound of the body (0: none) and what has been taken so far.
    std::int64_t maxBytes = 0;
    std::int64_t received = 0;
    bool tooLarge = false;
    // Set by another thread to give the request up.
    const std::atomic<bool> *abort = nullptr;
    bool aborted = false;
};

// A body kept in memory as the result text is bounded even when the caller
// set no bound.
std::int64_t InMemoryBound(std::int64_t maxBytes) {
    return maxBytes > 0 ? maxBytes : TWebServiceEx::DefaultMaxResponseBytes;
}

// The bounds one request runs under.
struct Bounds {
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds stallTimeout;
    std::chrono::milliseconds deadline;
    std::int64_t maxBytes;
    const std::atomic<bool> *abort;
};

bool IsSuccess(long code) { return code >= 200 && code < 300; }

size_t OnHeader(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) t->statusLine = line;
    return size * count;
}

size_t OnBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (!IsSuccess(code)) return n;  // an error page never lands in the caller's file
    if (t->abort && t->abort->load(std::memory_order_relaxed)) {
        t->aborted = true;
        return 0;
    }
    if (t->maxBytes > 0 && std::int64_t(n) > t->maxBytes - t->received) {
        t->tooLarge = true;
        return 0;  // nothing of a body that is too large is taken
    }
    t->received += std::int64_t(n);
    if (!t->file) {
        t->body.append(data, qsizetype(n));
        return n;
    }
    if (t->file->write(data, qint64(n)) != qint64(n)) {
        t->writeError = t->file->errorString();
        return 0;  // makes curl stop with a write error
    }
    return n;
}

// Abandons a transfer in which no byte has moved, either way, for the stall
// period; curl calls this at least once a second, also while nothing arrives.
int OnProgress(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto *t = static_cast<Transfer *>(user);
    if (t->abort && t->abort->load(std::memory_order_relaxed)) {
        t->aborted = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (dlnow + ulnow != t->lastBytes) {
        t->lastBytes = dlnow + ulnow;
        t->lastProgress = now;
        return 0;
    }
    if (now - t->lastProgress < t->stallTimeout) return 0;
    t->stalled = true;
    return 1;
}

class CurlHeaders {
public:
    explicit CurlHeaders(std::initializer_list<const char *> lines) {
        for (const char *l : lines) FList = curl_slist_append(FList, l);
    }
    ~CurlHeaders() { curl_slist_free_all(FList); }
    CurlHeaders(const CurlHeaders &) = delete;
    CurlHeaders &operator=(const CurlHeaders &) = delete;
    curl_slist *get() const { return FList; }

private:
    curl_slist *FList = nullptr;
};

// Runs the prepared request. Returns an empty string on success, otherwise
// the message of the failure (transport error or an unsuccessful status).
QString Perform(Transfer &t, const QString &url, const Bounds &bounds) {
    CURL *c = t.curl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // Only web addresses: a URL from a server must not read local files or
    // reach other kinds of services.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; Pellora)");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(bounds.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(bounds.deadline.count()));
    // A declared length over the bound is refused before any byte arrives;
    // OnBody holds the bound for bodies of undeclared length.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(bounds.maxBytes));
    t.maxBytes = bounds.maxBytes;
    t.abort = bounds.abort;
    t.stallTimeout = bounds.stallTimeout;
    t.lastProgress = std::chrono::steady_clock::now();
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (rc == CURLE_OK && IsSuccess(code)) return QString();
    if (t.aborted) return QStringLiteral("The transfer was cancelled");
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        t.tooLarge = true;
        return QStringLiteral("The file is larger than %1 bytes; it was refused").arg(bounds.maxBytes);
    }
    if (rc == CURLE_WRITE_ERROR && !t.writeError.isEmpty()) return t.writeError;
    if (rc == CURLE_ABORTED_BY_CALLBACK && t.stalled)
        return QStringLiteral("No data moved for %1 seconds; the transfer was abandoned")
            .arg(double(bounds.stallTimeout.count()) / 1000.0);
    if (rc == CURLE_OK) {
        if (!t.statusLine.isEmpty()) return QString::fromLatin1(t.statusLine);
        return QStringLiteral("HTTP status %1").arg(code);
    }
    const QString detail = QString::fromUtf8(errorBuffer);
    return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(rc)) : detail;
}

// True when a Content-Type value names UTF-8 as its character set.
bool NamesUtf8(const QByteArray &contentType) {
    for (const QByteArray &param : contentType.split(';')) {
        const QByteArray p = param.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().toLower() != "charset") continue;
        QByteArray value = p.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
        value = value.toUpper();
        return value == "UTF-8" || value == "UTF8";
    }
    return false;
}

}  // namespace

TWebServiceEx::TWebServiceEx(const QString &url, const QString &fileName, TWebServiceMode mode)
    : FMode(mode),
      FUrl(url),
      FFileName(fileName),
      FConnectTimeout(gConnectTimeoutMs.load()),
      FStallTimeout(gStallTimeoutMs.load()) {
    InitCurlOnce();
    FHttp = curl_easy_init();
}

TWebServiceEx::~TWebServiceEx() {
    if (FThread.joinable()) FThread.join();
    CURL *http = static_cast<CURL *>(FHttp);
    FHttp = nullptr;
    if (http) curl_easy_cleanup(http);
}

void TWebServiceEx::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds stall) {
    gConnectTimeoutMs = connect.count();
    gStallTimeoutMs = stall.count();
}

void TWebServiceEx::SetLimits(std::int64_t maxBytes, std::chrono::milliseconds deadline) {
    if (FThread.joinable()) return;  // a running request keeps its bounds
    FMaxBytes = std::max<std::int64_t>(maxBytes, 0);
    FDeadline = std::max(deadline, std::chrono::milliseconds(0));
}

void TWebServiceEx::Start() {
    if (!FThread.joinable()) FThread = std::thread([this] { Execute(); });  // a worker runs once
}

void TWebServiceEx::Execute() {
    try {
        switch (FMode) {
            case TWebServiceMode::wmPost:
                FResult = HttpPost(FUrl);
                break;
            case TWebServiceMode::wmUpload:
                FResult = HttpUpload(FUrl, FFileName);
                break;
            case TWebServiceMode::wmDownload:
                FResult = HttpDownload(FUrl, FFileName);
                break;
        }
    } catch (...) {
        // A step outside the request's own guard failed (the local file):
        // the result stays empty, which is how callers learn of it.
    }
    FTerminated.store(true, std::memory_order_release);
}

QString TWebServiceEx::HttpPost(const QString &url) {
    try {
        if (!FHttp) throw std::runtime_error("no HTTP client");
        Transfer t;
        t.curl = static_cast<CURL *>(FHttp);
        CurlHeaders headers{"Cache-Control: no-cache"};
        curl_easy_setopt(t.curl, CURLOPT_HTTPHEADER, headers.get());
        // An empty form: no body, and curl supplies the form content type.
        curl_easy_setopt(t.curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(t.curl, CURLOPT_POSTFIELDSIZE, 0L);
        const Bounds bounds{FConnectTimeout, FStallTimeout, FDeadline, InMemoryBound(FMaxBytes), &FAbort};
        const QString error = Perform(t, url, bounds);
        if (!error.isEmpty()) {
            FErrorMsg = error;
            return QString();
        }
        char *contentType = nullptr;
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_TYPE, &contentType);
        if (contentType && NamesUtf8(QByteArray(contentType))) return QString::fromUtf8(t.body);
        return QString::fromLatin1(t.body);  // each byte the character of the same code
    } catch (const std::exception &e) {
        FErrorMsg = QString::fromUtf8(e.what());
        return QString();
    }
}

QString TWebServiceEx::HttpUpload(const QString &url, const QString &fileName) {
    QString result;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) throw EFileError(QStringLiteral("Cannot open file \"%1\"").arg(fileName));
    const QByteArray content = file.readAll();
    file.close();

    QByteArray body;
    body.reserve(content.size() + 256);
    body += "--" + kBoundary + "\r\n";
    body += "Content-Disposition:form-data;name=\"upfile_name\";filename=\"" + fileName.toUtf8() + "\"\r\n";
    body += "Content-Type:application/octet-stream\r\n";
    body += "\r\n";
    body += content;
    body += "\r\n--" + kBoundary + "--";

    try {
        if (!FHttp) throw std::runtime_error("no HTTP client");
        Transfer t;
        t.curl = static_cast<CURL *>(FHttp);
        const QByteArray contentType = "Content-Type: multipart/form-data; boundary=" + kBoundary;
        // "Expect:" keeps curl from waiting for a 100 Continue before the body.
        CurlHeaders headers{"Connection: Keep-Alive", contentType.constData(), "Accept: */*", "Expect:"};
        curl_easy_setopt(t.curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(t.curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(t.curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        const Bounds bounds{FConnectTimeout, FStallTimeout, FDeadline, InMemoryBound(FMaxBytes), &FAbort};
        const QString error = Perform(t, url, bounds);
        if (!error.isEmpty()) {
            FErrorMsg = error;
            return result;
        }
        result = QString::fromUtf8(t.body);  // the system encoding here is UTF-8
    } catch (const std::exception &e) {
        FErrorMsg = QString::fromUtf8(e.what());
    }
    return result;
}

QString TWebServiceEx::HttpDownload(const QString &url, const QString &fileName) {
    QString result = QStringLiteral("0");
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFileError(QStringLiteral("Cannot create file \"%1\"").arg(fileName));
    try {
        if (!FHttp) throw std::runtime_error("no HTTP client");
        Transfer t;
        t.curl = static_cast<CURL *>(FHttp);
        t.file = &file;
        curl_easy_setopt(t.curl, CURLOPT_HTTPGET, 1L);
        const Bounds bounds{FConnectTimeout, FStallTimeout, FDeadline, FMaxBytes, &FAbort};
        QString error = Perform(t, url, bounds);
        if (error.isEmpty() && !file.flush()) error = file.errorString();
        if (error.isEmpty())
            result = QStringLiteral("1");
        else
            FErrorMsg = error;
        if (t.tooLarge) file.resize(0);  // nothing of a refused body is kept
    } catch (const std::exception &e) {
        FErrorMsg = QString::fromUtf8(e.what());
    }
    file.close();  // what arrived stays on disk, also after a failure
    return result;
}

QString DownloadFile(const QString &url, const QString &fileName) {
    return DownloadFile(url, fileName, TDownloadLimits());
}

QString DownloadFile(const QString &url, const QString &fileName, const TDownloadLimits &limits) {
    TWebServiceEx worker(url, fileName, TWebServiceMode::wmDownload);
    worker.SetLimits(limits.MaxBytes, limits.Deadline);
    worker.Start();
    bool aborted = false;
    while (!worker.Terminated()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!aborted && limits.Abort && limits.Abort()) {
            worker.Abort();
            aborted = true;
        }
    }
    return worker.Result();
}
