// The built program, started from a temporary program folder against an
// update server on 127.0.0.1 that trickles its files one byte a second and
// never ends. The window must take queries while the check waits, and
// closing it must end the program at once, download or not.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <string>

#include "tests/support/LocalHttpServer.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

using Reply = LocalHttpServer::Reply;

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString Xdo(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral(XDOTOOL), args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

template <class F>
bool WaitUntil(F condition, int timeoutMs = 40000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

QStringList VisibleWindows(qint64 pid) {
    return Xdo({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n', Qt::SkipEmptyParts);
}

QString WindowSize(const QString &id) {
    const QString info = Xdo({"getwindowgeometry", id});
    const qsizetype at = info.indexOf("Geometry: ");
    return at < 0 ? QString() : info.mid(at + 10).trimmed();
}

// The main window: the visible window of the design size.
QString MainWindow(qint64 pid) {
    for (const QString &id : VisibleWindows(pid))
        if (WindowSize(id) == "408x570") return id;
    return {};
}

// A message box of the update check, by its caption (the window system may
// add the program's name to it).
QString UpdateBox(qint64 pid) {
    for (const QString &id : VisibleWindows(pid))
        if (Xdo({"getwindowname", id}).startsWith(QStringLiteral("提示"))) return id;
    return {};
}

// What a process shows, for failure messages.
std::string Describe(qint64 pid) {
    QString out;
    for (const QString &id : VisibleWindows(pid))
        out += id + u' ' + WindowSize(id) + u' ' + Xdo({"getwindowname", id}) + QStringLiteral("; ");
    return out.toStdString();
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
    return "[update]\r\nversion=9.0.0\r\nupdateurl=" + server.Url("/update.exe") + "\r\nbixushengji=" +
           (mandatory ? "1" : "0") + "\r\n";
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
        ASSERT_TRUE(QFile::copy(PELLORA_EXECUTABLE, dir + "pellora"));
        ASSERT_TRUE(QFile::copy(PELLORA_SOURCE_DIR "/files/model.html", dir + "files/model.html"));
        ASSERT_TRUE(WriteAll(dir + "files/cnfg.ini",
                             "[cfg]\r\nver=0.1.0\r\nlangsrc=1033\r\nlangtar=2052\r\n[url]\r\n"
                             "NimbraHost=http://127.0.0.1:9\r\nManualTranslate=portal\r\nUpdate=" +
                                 QByteArray::fromStdString(server.Url("/velto.ini")) + "\r\n"));
        ASSERT_TRUE(WriteTestEngineScript(
            dir, QString(),
            {{"log", true},
             {"documents", {{{"Successed", true}, {"EngineName", "Echo"}, {"result", {"${text}"}}}}}}));

        QTemporaryDir runtime;  // so that no other running Pellora takes this start for a second one
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(dir + "stderr.txt");
        program.start(dir + "pellora", {});
        KillOnExit killOnExit{program};
        ASSERT_TRUE(program.waitForStarted(20000));
        const qint64 pid = program.processId();

        // The check has started its download when the server hears from it.
        ASSERT_TRUE(WaitUntil([&] { return !server.Requests().empty(); }));
        if (!c.descriptionDrips) {
            // The mandatory notice; its OK starts the updater's download.
            QString box;
            ASSERT_TRUE(WaitUntil([&] { return !(box = UpdateBox(pid)).isEmpty(); })) << Describe(pid);
            Xdo({"windowfocus", "--sync", box});
            Xdo({"key", "Return"});
            ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() >= 2; }));
        }

        // A query typed now reaches the engine.
        QString w;
        ASSERT_TRUE(WaitUntil([&] { return !(w = MainWindow(pid)).isEmpty(); }));
        const QString log = dir + "testengine-libDictTranslate.log";
        ASSERT_TRUE(WaitUntil([&] {
            // The window behind the main window is made anew once, when the
            // browsers start; find it again and retry until the query lands.
            w = MainWindow(pid);
            if (w.isEmpty()) return false;
            ClickAt(w, 1 + 43 + 60, 1 + 60 + 8 + 13);  // the query box
            Xdo({"key", "ctrl+a"});
            Xdo({"type", "--delay", "60", "apple"});
            Xdo({"key", "Return"});
            return WaitUntil([&] { return ReadAll(log).contains("apple"); }, 5000);
        })) << ReadAll(dir + "stderr.txt").toStdString();

        // The close button ends the program while the download goes on.
        ClickAt(w, 1 + 381 + 11, 1 + 2 + 8);
        ASSERT_TRUE(program.waitForFinished(30000)) << "the program outlived its window";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QByteArray history = ReadAll(dir + "files/history.dat");
        EXPECT_TRUE(history.size() > 2 && QString::fromUtf16(reinterpret_cast<const char16_t *>(history.constData() + 2),
                                                             (history.size() - 2) / 2)
                                              .startsWith("apple\r\n"))
            << history.toHex().toStdString();
        // No updater, and nothing half-downloaded, in the program folder.
        const QStringList leftovers = QDir(dir).entryList({"update.exe*"}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(", ").toStdString();
        server.Stop();
    }
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
