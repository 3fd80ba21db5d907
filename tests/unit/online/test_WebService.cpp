// The web request worker against real HTTP servers on 127.0.0.1.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/LocalHttpServer.h"
#include "online/WebService.h"

using namespace std::chrono_literals;
using Reply = LocalHttpServer::Reply;

namespace {

// What a worker leaves behind. In the download tests, "0" comes with an error text, while two
// empty strings mean that no request was sent.
struct Outcome {
    QString result;
    QString error;
};

// Runs one worker to its end, polling its completion flag like DownloadFile.
Outcome RunWorker(const std::string &url, const QString &file, TWebServiceMode mode) {
    TWebServiceEx worker(QString::fromStdString(url), file, mode);
    worker.Start();
    while (!worker.Terminated()) std::this_thread::sleep_for(5ms);
    // Read only after the loop has seen Terminated(). Failed requests set that flag as well, so
    // this is reached on failure too.
    return {worker.Result(), worker.ErrorMsg()};
}

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    // The marker separates a file that cannot be opened from an empty one, which gives an empty
    // array. The failure tests depend on that difference.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Google Test builds a new fixture for each test, so folder, server and recorded requests start
// fresh. A test's own locals are destroyed before the fixture's server, which matters to tests
// whose server callbacks refer to them.
class WebServiceTest : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    LocalHttpServer server;
};

TEST_F(WebServiceTest, SuccessfulDownloadWritesTheBodyAndReturnsOne) {
    // The length must be given, or the string would end at the first zero byte. It counts 6 for
    // "binary", 1 for the zero, 1 for 0xff, 2 for the line break and 4 for "body", which makes 14,
    // plus the literal's closing zero as the 15th byte.
    const std::string body("binary\0\xff\r\nbody", 15);
    server.Serve("/file.bin", Reply::Ok(body));
    const QString target = Path("file.bin");
    ASSERT_EQ(DownloadFile(QString::fromStdString(server.Url("/file.bin")), target), "1");
    EXPECT_EQ(ReadAll(target), QByteArray(body.data(), qsizetype(body.size())));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // With a start position of 0, rfind can match only at the very beginning, so this is a "starts
    // with" test. The same form is used for the other request lines.
    EXPECT_EQ(requests[0].rfind("GET /file.bin HTTP/1.1\r\n", 0), 0u) << requests[0];
}

TEST_F(WebServiceTest, FollowsARedirectToTheFile) {
    // The Location is only a path, so the client has to resolve it against the address it first
    // asked.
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
        // Without old content, an emptied file could not be told from one that was newly created.
        old.write("previous content");
        old.close();
        const Outcome o = RunWorker(c.url, target, TWebServiceMode::wmDownload);
        EXPECT_EQ(o.result, "0");
        EXPECT_FALSE(o.error.isEmpty());
        EXPECT_TRUE(QFile::exists(target));
        // An unreadable file would give "<missing>" here, so this proves that the file is there
        // and empty. It also shows that neither the old text nor the body of the 404 or 500 answer
        // is left in it.
        EXPECT_EQ(ReadAll(target), QByteArray());
    }
    // The same failure through DownloadFile, this time with a target that did not exist before.
    EXPECT_EQ(DownloadFile(QString::fromStdString(server.Url("/gone")), Path("via-download-file")), "0");
}

TEST_F(WebServiceTest, DownloadIntoAMissingFolderReturnsEmptyWithoutRequest) {
    server.Serve("/a", Reply::Ok("a"));
    // The folder is never created, so the target cannot be opened for writing. The empty result
    // sets this case apart from a failed request, which answers "0".
    const QString target = Path("no-such-folder/a.txt");
    const Outcome o = RunWorker(server.Url("/a"), target, TWebServiceMode::wmDownload);
    EXPECT_EQ(o.result, "");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(DownloadFile(QString::fromStdString(server.Url("/a")), target), "");
    // Covers both attempts above, through the worker and through DownloadFile.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WebServiceTest, UploadSendsTheExactMultipartBody) {
    server.Serve("/up", Reply::Ok("收到").Header("Content-Type", "text/plain"));
    const QString file = Path("abc.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    // Closed before the upload so that the buffered bytes are on disk when the worker reads the
    // file.
    f.close();

    const Outcome o = RunWorker(server.Url("/up"), file, TWebServiceMode::wmUpload);
    EXPECT_EQ(o.result, QStringLiteral("收到"));  // the system encoding (UTF-8), whatever the header says
    EXPECT_EQ(o.error, "");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto [head, body] = LocalHttpServer::SplitRequest(requests[0]);
    // Each delimiter line is two dashes followed by the boundary named in the Content-Type header,
    // and the last one ends with two more dashes. The file name is the full path as passed in, and
    // no line break follows the closing delimiter.
    const std::string expected = "-----------------------------7d732c1a073a\r\n"
                                 "Content-Disposition:form-data;name=\"upfile_name\";filename=\"" +
                                 file.toStdString() +
                                 "\"\r\n"
                                 "Content-Type:application/octet-stream\r\n"
                                 "\r\n"
                                 "abc\r\n"
                                 "-----------------------------7d732c1a073a--";
    EXPECT_EQ(body, expected);
    EXPECT_EQ(head.rfind("POST /up HTTP/1.1\r\n", 0), 0u) << head;
    // The size is in bytes, so it would stay right for a path with characters that take several
    // bytes in UTF-8.
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Content-Type"),
              "multipart/form-data; boundary=---------------------------7d732c1a073a");
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Connection"), "Keep-Alive");
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Accept"), "*/*");
}

TEST_F(WebServiceTest, UploadOfAMissingFileSendsNothing) {
    // Nothing is served at this address, and it does not matter: the worker must give up before it
    // connects.
    const Outcome o = RunWorker(server.Url("/up"), Path("missing.txt"), TWebServiceMode::wmUpload);
    EXPECT_EQ(o.result, "");
    EXPECT_EQ(o.error, "");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WebServiceTest, PostDecodesByTheNamedCharset) {
    // C4 E3 is not valid UTF-8, because E3 cannot follow C4 there. Getting exactly U+00C4 and
    // U+00E3 back shows that a text answer without a charset is decoded one byte to one character.
    server.Serve("/latin", Reply::Ok("\xC4\xE3").Header("Content-Type", "text/plain"));
    // This pair covers spellings a strict parser would miss: a quoted name without its hyphen
    // here, and below a capitalised parameter with no space before it.
    server.Serve("/utf8", Reply::Ok("你好").Header("Content-Type", "text/plain; charset=\"utf8\""));
    server.Serve("/utf-8", Reply::Ok("你好").Header("Content-Type", "text/html;Charset=UTF-8"));

    const Outcome latin = RunWorker(server.Url("/latin"), QString(), TWebServiceMode::wmPost);
    EXPECT_EQ(latin.result, QString(QChar(0xC4)) + QChar(0xE3));
    EXPECT_EQ(RunWorker(server.Url("/utf8"), QString(), TWebServiceMode::wmPost).result, QStringLiteral("你好"));
    EXPECT_EQ(RunWorker(server.Url("/utf-8"), QString(), TWebServiceMode::wmPost).result, QStringLiteral("你好"));

    // The workers ran one after another, so the first recorded request belongs to /latin.
    const auto [head, body] = LocalHttpServer::SplitRequest(server.Requests().at(0));
    EXPECT_EQ(head.rfind("POST /latin HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Cache-Control"), "no-cache");
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Content-Type"), "application/x-www-form-urlencoded");
    // With no file name given the body is empty, yet the length must still be stated as 0.
    EXPECT_EQ(LocalHttpServer::HeaderValue(head, "Content-Length"), "0");
    EXPECT_EQ(body, "");
}

TEST_F(WebServiceTest, FailedPostReturnsEmptyWithTheStatus) {
    server.Serve("/missing", Reply::Status(404, "Not Found", "no"));
    const Outcome o = RunWorker(server.Url("/missing"), QString(), TWebServiceMode::wmPost);
    // Unlike a failed download, a failed post does not answer "0", so only the error text
    // separates it from an empty answer.
    EXPECT_EQ(o.result, "");
    EXPECT_TRUE(o.error.contains("404")) << o.error.toStdString();
}

// While DownloadFile waits, events posted to the main thread are handled:
// the server holds back the second half of the body until the event handler
// has run, so the download can only finish if events flow during the wait.
TEST_F(WebServiceTest, EventsAreHandledWhileADownloadRuns) {
    // Both flags are atomic because the server's thread and the test's thread share them.
    std::atomic<bool> handled{false};
    std::atomic<bool> heldUntilHandled{false};
    server.Serve("/slow", Reply::Ok(std::string(4000, 'x')).Slowly(500, 20ms).AtHalfWay([&] {
        // The wait is bounded at 1000 rounds of 10 ms, about 10 seconds, so the test fails instead
        // of hanging if no event is handled.
        for (int i = 0; i < 1000 && !handled; ++i) std::this_thread::sleep_for(10ms);
        // Notes whether the event had been handled when the wait ended. If the rounds simply ran
        // out this stays false, even if the event is delivered later.
        heldUntilHandled = handled.load();
    }));

    class Receiver : public QObject {
    public:
        explicit Receiver(std::atomic<bool> &flag) : FFlag(flag) {}
        bool event(QEvent *e) override {
            // Other events go to the base class, so only the posted one can set the flag.
            if (e->type() != QEvent::User + 0x401) return QObject::event(e);
            FFlag = true;
            return true;
        }

    private:
        std::atomic<bool> &FFlag;
    } receiver(handled);
    // postEvent only queues the event and takes ownership of it, hence the new. It is delivered
    // once this thread processes events, which must then happen inside DownloadFile.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(QEvent::User + 0x401)));

    const QString target = Path("slow.txt");
    EXPECT_EQ(DownloadFile(QString::fromStdString(server.Url("/slow")), target), "1");
    EXPECT_TRUE(handled);
    EXPECT_TRUE(heldUntilHandled);
    EXPECT_EQ(ReadAll(target).size(), 4000);
}

// The time-outs are set through static functions and so outlast a single worker. They are
// shortened for each test here and put back afterwards; TearDown runs even when an ASSERT ends the
// test early.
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
    // The text names the cause, so an end by the connect time-out would not pass.
    EXPECT_TRUE(o.error.startsWith("No data moved")) << o.error.toStdString();
    EXPECT_TRUE(QFile::exists(target));
    // The request did arrive, so the worker gave up while waiting for the answer and not while
    // connecting.
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A listener that never accepts, its queue already full: the system drops
// further connection attempts, so connecting never completes.
TEST_F(ShortTimeouts, AConnectionThatNeverCompletesIsAbandoned) {
    TWebServiceEx::SetTimeouts(500ms, 30s);  // the connect time-out, not the stall watch, must end it
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system choose a free one at bind. getsockname then writes
    // the chosen port back into addr for the connections below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::vector<int> fillers;
    // These connections take up the queue and are never accepted. They are non-blocking, so
    // connect returns at once even for those that cannot complete, and they stay open until the
    // worker has ended.
    for (int i = 0; i < 4; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fillers.push_back(c);
    }
    const Outcome o = RunWorker("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x", Path("c.txt"),
                                TWebServiceMode::wmDownload);
    EXPECT_EQ(o.result, "0");
    EXPECT_TRUE(o.error.contains("timeout", Qt::CaseInsensitive)) << o.error.toStdString();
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
    // Must come before Stop(): the server's callback loops until it sees this flag, and it refers
    // to a local variable of this test.
    release = true;
    server.Stop();  // the server's thread is done with `release` before it goes
    EXPECT_EQ(o.result, "0");
    // Half of the 1000 bytes were sent before the callback held the rest back, hence 500.
    EXPECT_EQ(ReadAll(target), QByteArray(500, 'y'));  // what arrived stays
}

}  // namespace
