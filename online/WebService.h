// One HTTP request on a thread of its own, so the main thread can keep its
// window responsive while it waits; DownloadFile wraps it for the main thread.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

enum class TWebServiceMode : std::uint8_t {
    wmPost = 0,      // POST of an empty form; result: the response body as text
    wmUpload = 1,    // multipart upload of FFileName; result: the response body as text
    wmDownload = 2,  // GET into FFileName; result "1", "0", or "" when the file cannot be created
};

class TWebServiceEx {
public:
    // Stores copies of the request's values; nothing runs until Start.
    TWebServiceEx(const QString &url, const QString &fileName, TWebServiceMode mode);
    // Waits for a running request to end.
    ~TWebServiceEx();
    TWebServiceEx(const TWebServiceEx &) = delete;
    TWebServiceEx &operator=(const TWebServiceEx &) = delete;

    void Start();
    // Set (with release ordering) once Execute is over, whichever way it ended;
    // FResult and FErrorMsg may be read once this returns true.
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    const QString &Result() const { return FResult; }
    const QString &ErrorMsg() const { return FErrorMsg; }

    // A server that accepts and then stays silent must not hold the program
    // forever: connecting has to succeed within `connect`, and a transfer
    // that moves no bytes for `stall` is abandoned. Applies to workers
    // created afterwards.
    static void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds stall);
    static constexpr std::chrono::milliseconds DefaultConnectTimeout{15000};
    static constexpr std::chrono::milliseconds DefaultStallTimeout{60000};

    // Bounds of this request, set before Start: a body larger than maxBytes
    // is refused (0: no bound for a download into a file, and
    // DefaultMaxResponseBytes for a response kept as the result text), and
    // the whole request, connecting included, must be over within deadline
    // (0: none). A server that trickles one byte at a time never trips the
    // stall watch; only the deadline ends it.
    void SetLimits(std::int64_t maxBytes, std::chrono::milliseconds deadline);
    static constexpr std::int64_t DefaultMaxResponseBytes = 16 * 1024 * 1024;
    // Any thread: abandons the request at curl's next call-back (within
    // about a second); the result is then that of a failed request.
    void Abort() { FAbort.store(true, std::memory_order_relaxed); }

protected:
    void Execute();
    QString HttpPost(const QString &url);
    QString HttpUpload(const QString &url, const QString &fileName);
    QString HttpDownload(const QString &url, const QString &fileName);

private:
    void *FHttp = nullptr;  // the curl easy handle, owned
    TWebServiceMode FMode;
    QString FUrl;
    QString FFileName;
    QString FResult;
    QString FErrorMsg;
    std::atomic<bool> FTerminated{false};
    std::chrono::milliseconds FConnectTimeout;
    std::chrono::milliseconds FStallTimeout;
    std::int64_t FMaxBytes = 0;
    std::chrono::milliseconds FDeadline{0};
    std::atomic<bool> FAbort{false};
    std::thread FThread;
};

// Downloads url into fileName on a worker while the calling (main) thread
// keeps handling its events, polling every 100 ms. Returns "1" on success,
// "0" when the request failed (the file stays, empty or partial), "" when
// the file could not be created.
QString DownloadFile(const QString &url, const QString &fileName);

// What one download may cost, beyond the worker's own time-outs.
struct TDownloadLimits {
    // The largest body taken, in bytes; a larger one is refused and the file
    // left empty, with the result "0". Zero: no bound.
    std::int64_t MaxBytes = 0;
    // Time for the whole request. Zero: none.
    std::chrono::milliseconds Deadline{0};
    // Asked on the calling thread at every poll; once it answers true the
    // download is abandoned (result "0") and DownloadFile returns as soon as
    // the worker has stopped.
    std::function<bool()> Abort;
};

// DownloadFile within limits.
QString DownloadFile(const QString &url, const QString &fileName, const TDownloadLimits &limits);
