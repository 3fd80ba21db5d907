#include "platform/ui/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>
#include <cstdio>
#include <cstring>

#include "tests/support/TestMain.h"

// The test binary doubles as a second program: "--probe <mode> <folder>".
namespace {
int RunProbe(const QString &mode, const QString &folder) {
    TSingleInstance instance(folder);
    const bool first = instance.TryBecomeFirst();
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
    if (argc != 4 || std::strcmp(argv[1], "--probe") != 0) return -1;
    QCoreApplication app(argc, argv);
    return RunProbe(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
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

TEST_F(SingleInstanceTest, UnusableFolderStillStartsAsFirst) {
    QFile blocker(Folder() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TSingleInstance instance(blocker.fileName());
    EXPECT_TRUE(instance.TryBecomeFirst());
}

TEST_F(SingleInstanceTest, SocketIsPrivateToTheUser) {
    TSingleInstance first(Folder());
    ASSERT_TRUE(first.TryBecomeFirst());
    const QFile::Permissions perms = QFile::permissions(first.SocketPath());
    EXPECT_TRUE(perms & QFile::WriteOwner);
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}
}  // namespace
