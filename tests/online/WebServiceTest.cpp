// The web request worker against real HTTP servers on 127.0.0.1.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "online/WebService.h"
#include "tests/support/LocalHttpServer.h"

using namespace std::chrono_literals;
using Reply = LocalHttpServer::Reply;

namespace {

struct Outcome {
    // For a download, "1" means the body arrived, "0" that the request failed, and an empty text
    // that the target could not be opened. An upload or post gives the response text instead.
    QString result;
    // Says why a request failed. It stays empty when a local file could not be opened, so result
    // and error have to be read together.
    QString error;
};

// Runs one worker to its end, polling its completion flag like DownloadFile.
Outcome RunWorker(const std::string &url, const QString &file, TWebServiceMode mode) {
    // This thread only sleeps and handles no events, so the worker must get to its end by itself.
    // The result and error are read after Terminated() turns true and copied out before the worker
    // goes out of scope.
    TWebServiceEx worker(QString::fromStdString(url), file, mode);
    worker.Start();
    while (!worker.Terminated()) std::this_thread::sleep_for(5ms);
    return {worker.Result(), worker.ErrorMsg()};
}

// A file that cannot be opened gives "<missing>" and not an empty array, so comparing with
// QByteArray() passes only for a file that exists and is empty.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// gtest builds a new fixture for each test, so every test starts with an empty folder and a server
// whose Requests() holds nothing from earlier tests.
class WebServiceTest : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    LocalHttpServer server;
};

TEST_F(WebServiceTest, SuccessfulDownloadWritesTheBodyAndReturnsOne) {
    // The explicit length keeps the zero byte after "binary" from ending the string. 15 is the 14
    // written bytes plus the literal's own closing NUL, so the body has zero bytes in the middle
    // and at the end, next to 0xff and a CR LF that must arrive unchanged.
    const std::string body("binary\0\xff\r\nbody", 15);
    server.Serve("/file.bin", Reply::Ok(body));
    const QString target = Path("file.bin");
    ASSERT_EQ(DownloadFile(QString::fromStdString(server.Url("/file.bin")), target), "1");
    EXPECT_EQ(ReadAll(target), QByteArray(body.data(), qsizetype(body.size())));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // check.
    EXPECT_EQ(requests[0].rfind("GET /file.bin HTTP/1.1\r\n", 0), 0u) << requests[0];
}

TEST_F(WebServiceTest, FollowsARedirectToTheFile) {
    // The Location is relative and has to be resolved against the first address. The redirect
    // carries a body of its own, "moved", so storing the wrong response would show in the file.
    server.Serve("/old", Reply::Status(302, "Found", "moved").Header("Location", "/new"));
    server.Serve("/new", Reply::Ok("the file"));
    const QString target = Path("r.txt");
    EXPECT_EQ(DownloadFile(QString::fromStdString(server.Url("/old")), target), "1");
    EXPECT_EQ(ReadAll(target), "the file");
}

// A failed request answers "0", keeps the file (emptied, never holding an
// error page) and records why.
TEST_F(WebServiceTest, FailedDownloadsReturnZeroAndLeaveTheFile) {
    server.Serve("/gone", Reply::Status(404, "Not Found", "error page"));
    server.Serve("/broken", Reply::Status(500, "Internal Server Error", "oops"));
    const struct {
        const char *name;
        std::string url;
    } cases[] = {
        {"404", server.Url("/gone")},
        {"500", server.Url("/broken")},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(LocalHttpServer::UnusedPort()) + "/x"},
        {"not a web address", "file:///etc/hostname"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = Path("out.txt");
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is what gives the later check its meaning: an empty file afterwards
        // proves that the worker emptied it, not merely that nothing was written.
        old.write("previous content");
        old.close();
        const Outcome o = RunWorker(c.url, target, TWebServiceMode::wmDownload);
        EXPECT_EQ(o.result, "0");
        EXPECT_FALSE(o.error.isEmpty());
        EXPECT_TRUE(QFile::exists(target));
        EXPECT_EQ(ReadAll(target), QByteArray());
    }
    EXPECT_EQ(DownloadFile(QString::fromStdString(server.Url("/gone")), Path("via-download-file")), "0");
}

TEST_F(WebServiceTest, DownloadIntoAMissingFolderReturnsEmptyWithoutRequest) {
    // The address would answer, so an empty request list below shows that the target is opened
    // before the server is contacted. The empty result sets this case apart from the "0" of a
    // failed request.
    server.Serve("/a", Reply::Ok("a"));
    const QString target = Path("no-such-folder/a.txt");
    const Outcome o = RunWorker(server.Url("/a"), target, TWebServiceMode::wmDownload);
    EXPECT_EQ(o.result, "");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(DownloadFile(QString::fromStdString(server.Url("/a")), target), "");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WebServiceTest, UploadSendsTheExactMultipartBody) {
    // The header names no charset. A post response with the same header is decoded as Latin-1 (see
    // PostDecodesByTheNamedCharset), while an upload response is not.
    server.Serve("/up", Reply::Ok("收到").Header("Content-Type", "text/plain"));
    const QString file = Path("abc.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();

    const Outcome o = RunWorker(server.Url("/up"), file, TWebServiceMode::wmUpload);
    EXPECT_EQ(o.result, QStringLiteral("收到"));  // the system encoding (UTF-8), whatever the header says
    EXPECT_EQ(o.error, "");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto [head, body] = LocalHttpServer::SplitRequest(requests[0]);
    // Each delimiter is the boundary from the Content-Type header with two dashes in front; two
    // more behind it close the body, with no line break after them. The file name is sent with its
    // full path, as the caller gave it.
    const std::string expected =
        "-----------------------------7d732c1a073a\r\n"
        "Content-Disposition:form-data;name=\"upfile_name\";filename=\"" +
        file.toStdString() +
        "\"\r\n"
        "Content-Type:application/octet-stream\r\n"
        "\r\n"
        "abc\r\n"
        "-----------------------------7d732c1a073a--";
    EXPECT_EQ(body, expected);
    EXPECT_EQ(head.rfind("POST /up HTTP/1.1\r\n", 0), 0u) << head;
    // The length counts bytes of the whole multipart body, delimiters and part headers included,
    // not just the three bytes of the file.
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Content-Type"),
              "multipart/form-data; boundary=---------------------------7d732c1a073a");
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Connection"), "Keep-Alive");
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Accept"), "*/*");
}

TEST_F(WebServiceTest, UploadOfAMissingFileSendsNothing) {
    const Outcome o = RunWorker(server.Url("/up"), Path("missing.txt"), TWebServiceMode::wmUpload);
    EXPECT_EQ(o.result, "");
    EXPECT_EQ(o.error, "");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WebServiceTest, PostDecodesByTheNamedCharset) {
    // Without a charset each byte becomes one character, so C4 E3 gives U+00C4 U+00E3. As UTF-8
    // this pair would be malformed, so the two decodings cannot be confused.
    server.Serve("/latin", Reply::Ok("\xC4\xE3").Header("Content-Type", "text/plain"));
    // The charset is accepted quoted and without its hyphen here, and in the next response with a
    // capital C and no blank after the semicolon.
    server.Serve("/utf8", Reply::Ok("你好").Header("Content-Type", "text/plain; charset=\"utf8\""));
    server.Serve("/utf-8", Reply::Ok("你好").Header("Content-Type", "text/html;Charset=UTF-8"));

    const Outcome latin = RunWorker(server.Url("/latin"), QString(), TWebServiceMode::wmPost);
    EXPECT_EQ(latin.result, QString(QChar(0xC4)) + QChar(0xE3));
    EXPECT_EQ(RunWorker(server.Url("/utf8"), QString(), TWebServiceMode::wmPost).result, QStringLiteral("你好"));
    EXPECT_EQ(RunWorker(server.Url("/utf-8"), QString(), TWebServiceMode::wmPost).result, QStringLiteral("你好"));

    // The first recorded request is the one to /latin, since the three workers ran one after the
    // other.
    const auto [head, body] = LocalHttpServer::SplitRequest(server.Requests().at(0));
    EXPECT_EQ(head.rfind("POST /latin HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Cache-Control"), "no-cache");
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Content-Length"), "0");
    EXPECT_EQ(body, "");
}

TEST_F(WebServiceTest, FailedPostReturnsEmptyWithTheStatus) {
    server.Serve("/missing", Reply::Status(404, "Not Found", "no"));
    const Outcome o = RunWorker(server.Url("/missing"), QString(), TWebServiceMode::wmPost);
    // A failed post gives an empty text, not the "0" of a failed download. An empty response body
    // could look the same, so the status in the error text is what tells them apart.
    EXPECT_EQ(o.result, "");
    EXPECT_TRUE(o.error.contains("404")) << o.error.toStdString();
}

// While DownloadFile waits, events posted to the main thread are handled:
// the server holds back the second half of the body until the event handler
// has run, so the download can only finish if events flow during the wait.
TEST_F(WebServiceTest, EventsAreHandledWhileADownloadRuns) {
    std::atomic<bool> handled{false};
    std::atomic<bool> heldUntilHandled{false};
    // The 4000 bytes go out in pieces of 500, 20 ms apart, and the callback holds the server's
    // thread after 2000 of them.
    server.Serve("/slow", Reply::Ok(std::string(4000, 'x')).Slowly(500, 20ms).AtHalfWay([&] {
        // The wait is bounded at 1000 times 10 ms, about ten seconds, so a download that blocks
        // events makes the test fail instead of hang.
        for (int i = 0; i < 1000 && !handled; ++i) std::this_thread::sleep_for(10ms);
        // `handled` alone could still be set after the wait ran out; this records whether it was
        // set by the time the server went on.
        heldUntilHandled = handled.load();
    }));

    class Receiver : public QObject {
    public:
        // The flag is atomic because the main thread sets it in event() while the server's thread
        // reads it.
        explicit Receiver(std::atomic<bool> &flag) : FFlag(flag) {}
        bool event(QEvent *e) override {
            if (e->type() != QEvent::User + 0x401) return QObject::event(e);
            FFlag = true;
            return true;
        }

    private:
        std::atomic<bool> &FFlag;
    } receiver(handled);
    // Posting only queues the event, so it is delivered once DownloadFile lets events through. Qt
    // owns the event from here and deletes it.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(QEvent::User + 0x401)));

    const QString target = Path("slow.txt");
    EXPECT_EQ(DownloadFile(QString::fromStdString(server.Url("/slow")), target), "1");
    EXPECT_TRUE(handled);
    EXPECT_TRUE(heldUntilHandled);
    EXPECT_EQ(ReadAll(target).size(), 4000);
}

// The time-outs are static and so shared by all workers. They are shortened before each test and
// put back in TearDown, which gtest also runs after a failed assertion, so other tests keep the
// defaults.
class ShortTimeouts : public WebServiceTest {
protected:
    void SetUp() override { TWebServiceEx::SetTimeouts(2000ms, 500ms); }
    void TearDown() override {
        TWebServiceEx::SetTimeouts(TWebServiceEx::DefaultConnectTimeout, TWebServiceEx::DefaultStallTimeout);
    }
};

TEST_F(ShortTimeouts, ASilentServerIsAbandoned) {
    server.Serve("/silent", Reply::Silent());
    const QString target = Path("silent.txt");
    const Outcome o = RunWorker(server.Url("/silent"), target, TWebServiceMode::wmDownload);
    EXPECT_EQ(o.result, "0");
    // This wording belongs to the stall watch. The single request recorded below shows that the
    // connection itself succeeded and that the worker did not try again.
    EXPECT_TRUE(o.error.startsWith("No data moved")) << o.error.toStdString();
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A listener that never accepts, its queue already full: the system drops
// further connection attempts, so connecting never completes.
TEST_F(ShortTimeouts, AConnectionThatNeverCompletesIsAbandoned) {
    TWebServiceEx::SetTimeouts(500ms, 30s);  // the connect time-out, not the stall watch, must end it
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one at bind; getsockname reads it back for the
    // address used below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so that connect returns at once even for the attempts that never complete.
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fillers.push_back(c);
    }
    const Outcome o = RunWorker("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x", Path("c.txt"),
                                TWebServiceMode::wmDownload);
    EXPECT_EQ(o.result, "0");
    EXPECT_TRUE(o.error.contains("timeout", Qt::CaseInsensitive)) << o.error.toStdString();
    // The fillers stay open until the worker has ended, because they are what keeps the queue
    // full.
    for (int c : fillers) ::close(c);
    ::close(listener);
}

TEST_F(ShortTimeouts, ABodyThatStopsHalfWayIsAbandoned) {
    std::atomic<bool> release{false};
    server.Serve("/stuck", Reply::Ok(std::string(1000, 'y')).AtHalfWay([&] {
        while (!release) std::this_thread::sleep_for(10ms);
    }));
    const QString target = Path("stuck.txt");
    const Outcome o = RunWorker(server.Url("/stuck"), target, TWebServiceMode::wmDownload);
    // Releasing the server only after the worker has ended keeps the second half from arriving in
    // time to complete the download.
    release = true;
    server.Stop();  // the server's thread is done with `release` before it goes
    EXPECT_EQ(o.result, "0");
    // Half of the 1000 bytes had been sent. A stalled transfer keeps its partial file, unlike a
    // body over the size bound, whose file is emptied.
    EXPECT_EQ(ReadAll(target), QByteArray(500, 'y'));  // what arrived stays
}

// Answers every connection with the same raw bytes and then closes it: a
// body of undeclared length, as an HTTP/1.0 server sends it.
class RawServer {
public:
    explicit RawServer(std::string response) : FResponse(std::move(response)) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(FListen, 4);
        socklen_t len = sizeof addr;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        // The thread starts last: the socket already listens and the port is known, so Url() is
        // valid once the constructor returns, and a client that connects before the first accept
        // waits in the queue.
        FThread = std::thread([this] {
            for (int fd; (fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                std::string request;
                char buf[1024];
                // The request head is read up to its blank line before answering. Closing a socket
                // with unread input can reset the connection and cost the client part of the
                // response.
                for (ssize_t n;
                     request.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                    request.append(buf, std::size_t(n));
                // send may take only part of the data, hence the loop. A client that refuses the
                // body hangs up early; MSG_NOSIGNAL turns that into an error return instead of a
                // SIGPIPE that would end the test program.
                for (std::size_t sent = 0; sent < FResponse.size();) {
                    const ssize_t n = ::send(fd, FResponse.data() + sent, FResponse.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += std::size_t(n);
                }
                ::close(fd);
            }
        });
    }
    // Shutting the listener down makes the blocked accept fail, which ends the thread's loop. The
    // descriptor is closed only after the join, so the thread never uses a number that may have
    // been given out again.
    ~RawServer() {
        ::shutdown(FListen, SHUT_RDWR);
        FThread.join();
        ::close(FListen);
    }
    std::string Url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }

private:
    std::string FResponse;
    int FListen = -1;
    std::uint16_t FPort = 0;
    std::thread FThread;
};

Outcome RunBoundedWorker(const std::string &url, const QString &file, std::int64_t maxBytes,
                         std::chrono::milliseconds deadline) {
    TWebServiceEx worker(QString::fromStdString(url), file, TWebServiceMode::wmDownload);
    // Limits are set before Start, so they hold for the whole transfer. A value of 0 sets no
    // limit, for the size as for the deadline.
    worker.SetLimits(maxBytes, deadline);
    worker.Start();
    while (!worker.Terminated()) std::this_thread::sleep_for(5ms);
    return {worker.Result(), worker.ErrorMsg()};
}

// A body over the bound is refused whether its length is declared or not,
// and nothing of it stays in the file; one of exactly the bound is taken.
TEST_F(WebServiceTest, ABodyOverTheBoundIsRefusedAndNotKept) {
    const std::string big(100000, 'z');
    server.Serve("/declared", Reply::Ok(big));
    RawServer undeclared("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + big);
    const struct {
        const char *name;
        std::string url;
        std::int64_t bound;
        bool taken;
    } cases[] = {
        {"declared length over the bound", server.Url("/declared"), 1000, false},
        {"undeclared length over the bound", undeclared.Url("/x"), 1000, false},
        {"declared length at the bound", server.Url("/declared"), std::int64_t(big.size()), true},
        {"undeclared length at the bound", undeclared.Url("/x"), std::int64_t(big.size()), true},
        {"no bound", undeclared.Url("/x"), 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = Path("bounded.bin");
        // A declared length can be refused from the headers alone; an undeclared one shows only as
        // the bytes arrive, so the two take different ways to the same result.
        const Outcome o = RunBoundedWorker(c.url, target, c.bound, 0ms);
        if (c.taken) {
            EXPECT_EQ(o.result, "1");
            EXPECT_EQ(ReadAll(target).size(), qsizetype(big.size()));
        } else {
            EXPECT_EQ(o.result, "0");
            EXPECT_TRUE(o.error.contains("larger than 1000 bytes")) << o.error.toStdString();
            EXPECT_EQ(ReadAll(target), QByteArray());
        }
    }
}

// A response kept in memory as the result text is bounded even when the
// caller set no bound.
TEST_F(WebServiceTest, APostResponseOverTheDefaultBoundIsRefused) {
    // One byte more than the default bound, the smallest body that must be refused.
    server.Serve("/huge", Reply::Ok(std::string(std::size_t(TWebServiceEx::DefaultMaxResponseBytes) + 1, 'h')));
    const Outcome o = RunWorker(server.Url("/huge"), QString(), TWebServiceMode::wmPost);
    EXPECT_EQ(o.result, "");
    EXPECT_TRUE(o.error.contains(QString::number(TWebServiceEx::DefaultMaxResponseBytes))) << o.error.toStdString();
}

// One byte every 100 ms keeps the stall watch content for ever; the
// deadline ends the request all the same.
TEST_F(WebServiceTest, ATricklingBodyEndsAtTheDeadline) {
    // At this pace the whole body would take 100000 times 0.1 s, close to three hours, so only the
    // deadline of one second can end the request in reasonable time.
    server.Serve("/drip", Reply::Ok(std::string(100000, 'd')).Slowly(1, 100ms));
    const Outcome o = RunBoundedWorker(server.Url("/drip"), Path("drip.txt"), 0, 1000ms);
    EXPECT_EQ(o.result, "0");
    EXPECT_TRUE(o.error.contains("timed out", Qt::CaseInsensitive)) << o.error.toStdString();
}

// A download nobody wants any more stops: the worker on request, and
// DownloadFile once its abort question answers true.
TEST_F(WebServiceTest, AnAbandonedDownloadStops) {
    server.Serve("/drip", Reply::Ok(std::string(100000, 'd')).Slowly(1, 100ms));
    {
        TWebServiceEx worker(QString::fromStdString(server.Url("/drip")), Path("w.txt"), TWebServiceMode::wmDownload);
        worker.Start();
        while (server.Requests().empty()) std::this_thread::sleep_for(5ms);
        // Abort comes only after the server has recorded the request, so it meets a transfer under
        // way and not one that has yet to start.
        worker.Abort();
        while (!worker.Terminated()) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(worker.Result(), "0");
        EXPECT_EQ(worker.ErrorMsg(), "The transfer was cancelled");
    }
    // The deadline only guards the test: without the abort the download
    // would run into it, which the elapsed time tells apart.
    TDownloadLimits limits;
    limits.Deadline = 120s;
    int polls = 0;
    // The first four calls answer false and the fifth true, so the download must keep asking while
    // it waits; one question at the start would not stop it.
    limits.Abort = [&] { return ++polls >= 5; };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DownloadFile(QString::fromStdString(server.Url("/drip")), Path("d.txt"), limits), "0");
    // A download that ran into its deadline would take 120 s, twice what is allowed here, so the
    // check passes only if the abort ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_GE(polls, 5);
}

}  // namespace
