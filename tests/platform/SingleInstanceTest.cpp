#include "platform/ui/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/TestMain.h"

// The test binary doubles as a second program: "--probe <mode> <folder>",
// or "--probe send <folder> <payload>", which hands the payload over as a
// query and ends with 0 when it was taken.
namespace {
int RunProbe(const QString &mode, const QString &folder, const QByteArray &payload) {
    TSingleInstance instance(folder);
    const bool first = instance.TryBecomeFirst();
    if (mode == "send") return first ? 3 : instance.SendQueryRequest(payload) ? 0 : 1;
    std::printf("%s\n", first ? "first" : "second");
    std::fflush(stdout);
    if (mode == "crash") _exit(first ? 0 : 1);  // leaves lock and socket behind
    if (mode == "wait" && first) {
        QObject::connect(&instance, &TSingleInstance::restoreRequested, [] {
            std::printf("restored\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        return QCoreApplication::exec();
    }
    return 2;
}

// Run as the second program, the test program answers the probe and ends.
const TTestStartup Probe([](int argc, char **argv) {
    if ((argc != 4 && argc != 5) || std::strcmp(argv[1], "--probe") != 0) return -1;
    QCoreApplication app(argc, argv);
    return RunProbe(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), argc == 5 ? argv[4] : "");
});

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    QString Folder() const { return FDir.path(); }

    // Starts this binary as a probe and waits for its verdict line.
    QString StartProbe(QProcess &process, const QString &mode) {
        process.start(QCoreApplication::applicationFilePath(), {"--probe", mode, Folder()});
        if (!process.waitForStarted(10000)) return "not started";
        while (!process.canReadLine())
            if (!process.waitForReadyRead(10000)) return "no answer";
        return QString::fromUtf8(process.readLine()).trimmed();
    }
};

TEST_F(SingleInstanceTest, SecondStartRestoresTheFirst) {
    TSingleInstance first(Folder());
    ASSERT_TRUE(first.TryBecomeFirst());
    QSignalSpy restored(&first, &TSingleInstance::restoreRequested);

    TSingleInstance second(Folder());
    EXPECT_FALSE(second.TryBecomeFirst());
    EXPECT_TRUE(second.SendRestoreRequest());
    EXPECT_TRUE(restored.wait(10000));
    EXPECT_EQ(restored.count(), 1);
    EXPECT_TRUE(first.SocketPath().startsWith(Folder() + "/"));
}

TEST_F(SingleInstanceTest, SecondStartInAnotherProcess) {
    QProcess firstProcess;
    ASSERT_EQ(StartProbe(firstProcess, "wait"), "first");

    TSingleInstance second(Folder());
    EXPECT_FALSE(second.TryBecomeFirst());
    EXPECT_TRUE(second.SendRestoreRequest());
    ASSERT_TRUE(firstProcess.waitForFinished(10000));
    EXPECT_EQ(firstProcess.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(firstProcess.readAll()).trimmed(), "restored");
}

TEST_F(SingleInstanceTest, AfterReleaseANewStartIsFirst) {
    TSingleInstance first(Folder());
    ASSERT_TRUE(first.TryBecomeFirst());
    first.Release();

    TSingleInstance probe(Folder());
    EXPECT_FALSE(probe.SendRestoreRequest());  // nobody listens any more

    TSingleInstance next(Folder());
    EXPECT_TRUE(next.TryBecomeFirst());
    QSignalSpy restored(&next, &TSingleInstance::restoreRequested);
    TSingleInstance second(Folder());
    EXPECT_FALSE(second.TryBecomeFirst());
    EXPECT_TRUE(second.SendRestoreRequest());
    EXPECT_TRUE(restored.wait(10000));
}

TEST_F(SingleInstanceTest, OnlyTheExactRequestCounts) {
    TSingleInstance first(Folder());
    ASSERT_TRUE(first.TryBecomeFirst());
    QSignalSpy restored(&first, &TSingleInstance::restoreRequested);

    const QByteArray wrong[] = {
        "HELLO\n",
        TSingleInstance::RestoreRequest.left(5),  // a prefix, then the peer leaves
        TSingleInstance::RestoreRequest + "x",
        QByteArray(4096, 'A'),
    };
    for (const QByteArray &bytes : wrong) {
        QLocalSocket socket;
        socket.connectToServer(first.SocketPath());
        ASSERT_TRUE(socket.waitForConnected(10000));
        socket.write(bytes);
        socket.waitForBytesWritten(10000);
        socket.disconnectFromServer();
    }
    // A proper request after the wrong ones is still served, and only it.
    TSingleInstance second(Folder());
    ASSERT_TRUE(second.SendRestoreRequest());
    ASSERT_TRUE(restored.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(restored.count(), 1);
}

TEST_F(SingleInstanceTest, QueryRequestCarriesItsPayload) {
    TSingleInstance first(Folder());
    ASSERT_TRUE(first.TryBecomeFirst());
    QSignalSpy queried(&first, &TSingleInstance::queryRequested);
    QSignalSpy restored(&first, &TSingleInstance::restoreRequested);

    // Broken or oversized query requests are dropped without a signal.
    const QByteArray wrong[] = {
        TSingleInstance::QueryRequestPrefix + "not base64!\n",
        TSingleInstance::QueryRequestPrefix + "YWJj",  // no line end, then the peer leaves
        TSingleInstance::QueryRequestPrefix + QByteArray(TSingleInstance::MaxPayload * 2, 'A') + "\n",
    };
    for (const QByteArray &bytes : wrong) {
        QLocalSocket socket;
        socket.connectToServer(first.SocketPath());
        ASSERT_TRUE(socket.waitForConnected(10000));
        socket.write(bytes);
        socket.waitForBytesWritten(10000);
        socket.disconnectFromServer();
    }
    TSingleInstance second(Folder());
    EXPECT_FALSE(second.SendQueryRequest(QByteArray(TSingleInstance::MaxPayload + 1, 'x')));
    const QByteArray payload = QStringLiteral("{\"text\":\"学校 apple\"}").toUtf8();
    ASSERT_TRUE(second.SendQueryRequest(payload));
    ASSERT_TRUE(queried.wait(10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(queried.count(), 1);
    EXPECT_EQ(queried.first().first().toByteArray(), payload);
    EXPECT_EQ(restored.count(), 0);
}

TEST_F(SingleInstanceTest, RequestsFromAnotherUserAreDropped) {
    TSingleInstance first(Folder());
    ASSERT_TRUE(first.TryBecomeFirst());
    QSignalSpy restored(&first, &TSingleInstance::restoreRequested);

    // Pretend the instance belongs to someone else: our request is now a
    // stranger's, and the instance hangs up on it without acting.
    first.SetRequestUser(getuid() + 1);
    QLocalSocket stranger;
    QSignalSpy hungUp(&stranger, &QLocalSocket::disconnected);
    stranger.connectToServer(first.SocketPath());
    ASSERT_TRUE(stranger.waitForConnected(10000));
    stranger.write(TSingleInstance::RestoreRequest);
    ASSERT_TRUE(hungUp.wait(10000));
    EXPECT_EQ(restored.count(), 0);

    first.SetRequestUser(getuid());
    TSingleInstance second(Folder());
    ASSERT_TRUE(second.SendRestoreRequest());
    EXPECT_TRUE(restored.wait(10000));
}

TEST_F(SingleInstanceTest, StaleLockOfADeadProcessDoesNotBlock) {
    QProcess crashed;
    ASSERT_EQ(StartProbe(crashed, "crash"), "first");
    ASSERT_TRUE(crashed.waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(Folder() + "/TOOLS_CORVANE"));

    TSingleInstance first(Folder());
    ASSERT_TRUE(first.TryBecomeFirst());
    QSignalSpy restored(&first, &TSingleInstance::restoreRequested);
    TSingleInstance second(Folder());
    EXPECT_FALSE(second.TryBecomeFirst());
    EXPECT_TRUE(second.SendRestoreRequest());
    EXPECT_TRUE(restored.wait(10000));
}

// A folder where no lock can be made (full, not writable, not a folder) is
// passed over for the next one; both starts agree on it. Where none works,
// the start is refused rather than taken for the first.
TEST_F(SingleInstanceTest, UnusableFolderFallsBackAndNoneRefuses) {
    QFile blocker(Folder() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QStringList folders{blocker.fileName(), Folder() + "/cache/pellora", Folder() + "/config/pellora"};
    TSingleInstance first(folders);
    ASSERT_TRUE(first.TryBecomeFirst()) << first.NoLockError().toStdString();
    EXPECT_EQ(first.LockPath(), folders[1] + "/TOOLS_CORVANE");
    QSignalSpy restored(&first, &TSingleInstance::restoreRequested);
    TSingleInstance second(folders);
    EXPECT_FALSE(second.TryBecomeFirst());
    EXPECT_TRUE(second.NoLockError().isEmpty());
    EXPECT_TRUE(second.SendRestoreRequest());
    EXPECT_TRUE(restored.wait(10000));

    TSingleInstance nowhere(QStringList{blocker.fileName(), blocker.fileName() + "/sub"});
    EXPECT_FALSE(nowhere.TryBecomeFirst());
    EXPECT_TRUE(nowhere.NoLockError().contains(blocker.fileName())) << nowhere.NoLockError().toStdString();
    EXPECT_FALSE(nowhere.SendRestoreRequest());
}

// Two hundred starts at once while the running instance is slow to take
// each request: every one arrives, and every sender knows it did.
TEST_F(SingleInstanceTest, ManyStartsAtOnceAllArrive) {
    constexpr int kStarts = 200;
    TSingleInstance first(Folder());
    ASSERT_TRUE(first.TryBecomeFirst());
    QSet<QByteArray> arrived;
    QObject::connect(&first, &TSingleInstance::queryRequested, [&](const QByteArray &payload) {
        arrived.insert(payload);
        QThread::msleep(10);  // a window busy with each query
    });
    std::vector<std::unique_ptr<QProcess>> senders;
    for (int i = 0; i < kStarts; ++i) {
        auto p = std::make_unique<QProcess>();
        // No pipes: two hundred children at once stay within the open-file limit.
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->setStandardInputFile(QProcess::nullDevice());
        p->start(QCoreApplication::applicationFilePath(), {"--probe", "send", Folder(), QStringLiteral("word%1").arg(i)});
        senders.push_back(std::move(p));
        QCoreApplication::processEvents();
    }
    QElapsedTimer t;
    t.start();
    const auto allEnded = [&] {
        return std::all_of(senders.begin(), senders.end(),
                           [](const auto &p) { return p->state() == QProcess::NotRunning; });
    };
    while ((!allEnded() || arrived.size() < kStarts) && t.elapsed() < 180000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    int failed = 0;
    for (const auto &p : senders) failed += p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(arrived.size(), kStarts);
}

TEST_F(SingleInstanceTest, SocketIsPrivateToTheUser) {
    TSingleInstance first(Folder());
    ASSERT_TRUE(first.TryBecomeFirst());
    const QFile::Permissions perms = QFile::permissions(first.SocketPath());
    EXPECT_TRUE(perms & QFile::WriteOwner);
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}
}  // namespace
