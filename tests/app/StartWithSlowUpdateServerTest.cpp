// The built program, started from a temporary program folder against an
// update server on 127.0.0.1 that trickles its files one byte a second and
// never ends. The window must take queries while the check waits, and
// closing it must end the program at once, download or not.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <string>

#include "tests/support/EngineDocs.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramRun.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

using Reply = LocalHttpServer::Reply;

// A message box of the update check, by its caption (the window system may
// add the program's name to it).
QString UpdateBox(qint64 pid) {
    for (const QString &id : VisibleWindows(pid))
        if (WindowName(id).startsWith(QStringLiteral("提示"))) return id;
    return {};
}

// Ends a program that a failed step left running.
struct KillOnExit {
    QProcess &program;
    ~KillOnExit() {
        if (program.state() == QProcess::NotRunning) return;
        program.kill();
        program.waitForFinished(10000);
    }
};

// Window-relative click; xdotool moves the pointer there first.
void ClickAt(const QString &window, int x, int y) {
    Xdo({"windowfocus", "--sync", window});
    Xdo({"mousemove", "--window", window, QString::number(x), QString::number(y)});
    Xdo({"click", "1"});
}

std::string UpdateIni(const LocalHttpServer &server, bool mandatory) {
    return "[update]\r\nversion=9.0.0\r\nupdateurl=" + server.Url("/update.exe") +
           "\r\nbixushengji=" + (mandatory ? "1" : "0") + "\r\n";
}

// Endless for the life of a test: 100,000 bytes at one a second.
Reply Drip(const std::string &start) {
    return Reply::Ok(start + std::string(100000, ';')).Slowly(1, std::chrono::milliseconds(1000));
}

TEST(StartWithSlowUpdateServer, QueriesWorkWhileTheCheckWaitsAndCloseEndsTheProgram) {
    const struct {
        const char *name;
        bool descriptionDrips;  // otherwise the description comes at once, and the updater drips
    } cases[] = {
        {"the description trickles in", true},
        {"a mandatory update whose updater trickles in", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        if (c.descriptionDrips) {
            server.Serve("/velto.ini", Drip(UpdateIni(server, false)));
        } else {
            server.Serve("/velto.ini", Reply::Ok(UpdateIni(server, true)));
            server.Serve("/update.exe", Drip("#!/bin/sh\n"));
        }

        TTestProgramFolder folder;
        ASSERT_TRUE(folder.IsValid());
        const QString dir = folder.Path();
        ASSERT_TRUE(InstallProgram(dir));
        ASSERT_TRUE(WriteAll(dir + "files/cnfg.ini",
                             "[cfg]\r\nver=0.1.0\r\nlangsrc=1033\r\nlangtar=2052\r\n[url]\r\n"
                             "NimbraHost=http://127.0.0.1:9\r\nManualTranslate=portal\r\nUpdate=" +
                                 QByteArray::fromStdString(server.Url("/velto.ini")) + "\r\n"));
        ASSERT_TRUE(
            WriteTestEngineScript(dir, QString(), {{"log", true}, {"documents", {TextDoc("Echo", "${text}")}}}));

        QTemporaryDir runtime;  // so that no other running Pellora takes this start for a second one
        ASSERT_TRUE(runtime.isValid());
        QProcess program;
        program.setProcessEnvironment(WithRuntimeFolder(runtime.path()));
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(dir + "stderr.txt");
        program.start(dir + "pellora", {});
        KillOnExit killOnExit{program};
        ASSERT_TRUE(program.waitForStarted(20000));
        const qint64 pid = program.processId();

        // The check has started its download when the server hears from it.
        ASSERT_TRUE(PollUntil([&] { return !server.Requests().empty(); }));
        if (!c.descriptionDrips) {
            // The mandatory notice; its OK starts the updater's download.
            QString box;
            ASSERT_TRUE(PollUntil([&] { return !(box = UpdateBox(pid)).isEmpty(); })) << Describe(pid);
            Xdo({"windowfocus", "--sync", box});
            Xdo({"key", "Return"});
            ASSERT_TRUE(PollUntil([&] { return server.Requests().size() >= 2; }));
        }

        // A query typed now reaches the engine.
        QString w;
        ASSERT_TRUE(PollUntil([&] { return !(w = MainWindow(pid)).isEmpty(); }));
        const QString log = dir + "testengine-libDictTranslate.log";
        ASSERT_TRUE(PollUntil([&] {
            // The window behind the main window is made anew once, when the
            // browsers start; find it again and retry until the query lands.
            w = MainWindow(pid);
            if (w.isEmpty()) return false;
            ClickAt(w, 1 + 43 + 60, 1 + 60 + 8 + 13);  // the query box
            Xdo({"key", "ctrl+a"});
            Xdo({"type", "--delay", "60", "apple"});
            Xdo({"key", "Return"});
            return PollUntil([&] { return ReadAll(log).contains("apple"); }, 5000);
        })) << ReadAll(dir + "stderr.txt").toStdString();

        // The close button ends the program while the download goes on.
        ClickAt(w, 1 + 381 + 11, 1 + 2 + 8);
        ASSERT_TRUE(program.waitForFinished(30000)) << "the program outlived its window";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QByteArray history = ReadAll(dir + "files/history.dat");
        EXPECT_TRUE(
            history.size() > 2 &&
            QString::fromUtf16(reinterpret_cast<const char16_t *>(history.constData() + 2), (history.size() - 2) / 2)
                .startsWith("apple\r\n"))
            << history.toHex().toStdString();
        // No updater, and nothing half-downloaded, in the program folder.
        const QStringList leftovers = QDir(dir).entryList({"update.exe*"}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(", ").toStdString();
        server.Stop();
    }
}

}  // namespace
