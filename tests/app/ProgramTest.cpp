// The built program, run like a user runs it: from a temporary copy of the
// program folder (test engine in place of the engine libraries), on a display
// of its own with openbox as window manager, driven with xdotool.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>

#include "tests/support/FileSizeLimit.h"
#include "tests/support/ProgramRun.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

// The main window once it has settled: the window system's window behind it
// is made anew once, when the browsers start, so an early id can go stale.
QString SettledMainWindow(qint64 pid) {
    QString w;
    PollUntil(
        [&] {
            const QString first = MainWindow(pid);
            if (first.isEmpty()) return false;
            QThread::msleep(1500);
            w = MainWindow(pid);
            return w == first;
        },
        40000);
    return w;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test gets a display and a window manager of its own, so that
        // nothing one test leaves behind reaches the next one.
        ASSERT_TRUE(Display.Start()) << Display.Why().toStdString();
        ASSERT_TRUE(Folder.IsValid());
        ASSERT_TRUE(Runtime.isValid());
        Program = Folder.Path() + "pellora";
        ASSERT_TRUE(InstallProgram(Folder.Path()));
        Cnfg =
            "; settings of the test\r\n[cfg]\r\nlangsrc=1033\r\nlangtar=2052\r\n\r\n[url]\r\n"
            "NimbraHost=http://127.0.0.1:9\r\nManualTranslate=portal\r\nUpdate=http://127.0.0.1:9/u.ini\r\n";
        ASSERT_TRUE(WriteAll(Folder.Path() + "files/cnfg.ini", Cnfg));
    }

    void TearDown() override {
        for (QProcess *p : Started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        Display.Stop();
    }

    QProcess *Start(const QString &program, QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
                    const QStringList &args = {}, std::function<void()> childSetup = {}) {
        auto *p = new QProcess;
        if (childSetup) p->setChildProcessModifier(childSetup);
        p->setProcessEnvironment(WithRuntimeFolder(Runtime.path(), env));
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(ErrorFile(p));
        p->setWorkingDirectory(QDir::tempPath());  // not the program folder
        p->start(program, args);
        Started << p;
        return p;
    }

    // Where a started program's error output goes.
    QString ErrorFile(QProcess *p) {
        const qsizetype n = Started.indexOf(p);
        return Folder.Path() + QStringLiteral("stderr-%1.txt").arg(n < 0 ? Started.size() : n);
    }
    QByteArray ErrorOutput(QProcess *p) { return ReadAll(ErrorFile(p)); }

    // What a program shows and said, for a test that did not find its window.
    std::string Why(QProcess *p) {
        const QString state = p->state() == QProcess::NotRunning ? QStringLiteral("ended with %1").arg(p->exitCode())
                                                                 : QStringLiteral("running");
        return state.toStdString() + "; windows: " + Describe(p->processId()) +
               "; stderr: " + ErrorOutput(p).toStdString() +
               (p->state() == QProcess::NotRunning ? std::string() : "; " + HiddenState(p->processId()));
    }

    TOwnDisplay Display;
    TTestProgramFolder Folder;
    QTemporaryDir Runtime;
    QString Program;
    QByteArray Cnfg;
    QList<QProcess *> Started;

    // A second start with a text, ended: its exit code.
    int HandOver(const QStringList &args) {
        QProcess *p = Start(Program, QProcessEnvironment::systemEnvironment(), args);
        if (!p->waitForFinished(30000)) return -1;
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
    }
    QByteArray HistoryOf(const QStringList &entries) {
        QString text;
        for (const QString &e : entries) text += e + "\r\n";
        return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
};

TEST_F(ProgramTest, CloseWritesTheHistoryAndLeavesTheSettingsAlone) {
    QProcess *p = Start(Program);
    const QString w = SettledMainWindow(p->processId());
    ASSERT_FALSE(w.isEmpty()) << Why(p);
    EXPECT_EQ(Xdo({"getwindowname", w}), "Pellora");
    // The close button sits at the right end of the title strip.
    Xdo({"mousemove", "--window", w, "392", "10", "click", "1"});
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(ReadAll(Folder.Path() + "files/history.dat"), QByteArray("\xFF\xFE", 2));
    EXPECT_EQ(ReadAll(Folder.Path() + "files/cnfg.ini"), Cnfg);
}

TEST_F(ProgramTest, MaximiseFillsTheWorkAreaAndComesBack) {
    QProcess *p = Start(Program);
    const QString w = SettledMainWindow(p->processId());
    ASSERT_FALSE(w.isEmpty()) << Why(p);
    // Xvfb has no task bar: the work area is the whole screen.
    const QString screen = Xdo({"getdisplaygeometry"}).replace(' ', 'x');
    // The maximise button, then a double-click on the title strip.
    Xdo({"mousemove", "--window", w, "372", "10", "click", "1"});
    EXPECT_TRUE(PollUntil([&] { return WindowSize(w) == screen; })) << WindowSize(w).toStdString();
    QThread::msleep(300);
    Xdo({"mousemove", "--window", w, "150", "10", "click", "--repeat", "2", "1"});
    EXPECT_TRUE(PollUntil([&] { return WindowSize(w) == "408x570"; })) << WindowSize(w).toStdString();
}

// "100,200", where a window is on the screen.
QString WindowPosition(const QString &id) {
    const QString info = Xdo({"getwindowgeometry", id});
    const qsizetype at = info.indexOf("Position: ");
    return at < 0 ? QString() : info.mid(at + 10).section(' ', 0, 0).trimmed();
}

// A real drag with the pointer (XTest) on each strip that moves the window:
// the window follows while the button is down and stays where it was left
// once it is up, however the mouse moves on. A second drag works the same.
TEST_F(ProgramTest, DragMovesTheWindowUntilTheButtonIsReleased) {
    QProcess *p = Start(Program);
    const QString w = SettledMainWindow(p->processId());
    ASSERT_FALSE(w.isEmpty()) << Why(p);
    // Title strip, status strip (between its labels), mode strip (right of
    // the buttons).
    const std::pair<int, int> grips[] = {{230, 24}, {200, 558}, {370, 45}};
    for (const auto &[x, y] : grips) {
        const QString before = WindowPosition(w);
        Xdo({"mousemove", "--window", w, QString::number(x), QString::number(y)});
        QThread::msleep(200);
        Xdo({"mousedown", "1"});
        QThread::msleep(200);
        for (int step = 1; step <= 10; ++step) {
            Xdo({"mousemove_relative", "--", "15", "5"});
            QThread::msleep(40);
        }
        QThread::msleep(300);
        Xdo({"mouseup", "1"});
        QString moved;
        ASSERT_TRUE(PollUntil([&] {
            moved = WindowPosition(w);
            return moved != before;
        }, 10000)) << "the drag at " << x << "," << y << " did not move the window";
        QThread::msleep(300);
        moved = WindowPosition(w);
        // The mouse goes on without a button: the window stays.
        for (int step = 1; step <= 6; ++step) {
            Xdo({"mousemove_relative", "--", "50", "20"});
            QThread::msleep(60);
        }
        QThread::msleep(700);
        EXPECT_EQ(WindowPosition(w), moved) << "after the drag at " << x << "," << y;
        // Back near the middle for the next drag.
        Xdo({"windowmove", w, "300", "200"});
        ASSERT_TRUE(PollUntil([&] { return WindowPosition(w) != moved; }, 10000));
        QThread::msleep(300);
    }
}

TEST_F(ProgramTest, SecondStartBringsBackTheFirstAndShowsNothing) {
    QProcess *first = Start(Program);
    const QString w = SettledMainWindow(first->processId());
    ASSERT_FALSE(w.isEmpty()) << Why(first);
    // Asked again, of the window as it is then, while it has not happened:
    // once, under load, the window manager left a single request unheeded,
    // and the window system's window behind the main window can be made
    // anew while the browsers start.
    QElapsedTimer asked;
    ASSERT_TRUE(PollUntil([&] {
        const QString now = MainWindow(first->processId());
        if (!now.isEmpty() && (!asked.isValid() || asked.elapsed() > 3000)) {
            Xdo({"windowminimize", now});
            asked.start();
        }
        return now.isEmpty();
    })) << Why(first);

    QProcess *second = Start(Program);
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(VisibleWindows(second->processId()).isEmpty());
    // The second start leaves through the ordinary end, which writes the
    // settings back; nothing in them changes.
    EXPECT_TRUE(QFile::exists(Folder.Path() + "files/cnfg.ini"));
    QString back;
    EXPECT_TRUE(PollUntil([&] { return !(back = MainWindow(first->processId())).isEmpty(); }));
    EXPECT_EQ(Xdo({"getactivewindow"}), back);
}

TEST_F(ProgramTest, MissingEngineLibraryStopsTheStartNamingIt) {
    ASSERT_TRUE(QFile::remove(Folder.Path() + "libExamTranslate.so"));
    QProcess *p = Start(Program);
    // The message goes to stderr first; then a box says it too.
    ASSERT_TRUE(PollUntil([&] {
        return p->state() == QProcess::NotRunning || !VisibleWindows(p->processId()).isEmpty();
    })) << Why(p);
    const QStringList boxes = VisibleWindows(p->processId());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_NE(WindowSize(boxes[0]), "408x570");
    PressKeyIn(boxes[0], "Return");
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_NE(p->exitCode(), 0);
    EXPECT_TRUE(ErrorOutput(p).contains("libExamTranslate.so"));
    EXPECT_FALSE(QFile::exists(Folder.Path() + "files/history.dat"));
}

TEST_F(ProgramTest, MissingTemplateIsReportedAndTheHistoryKept) {
    ASSERT_TRUE(QFile::remove(Folder.Path() + "files/model.html"));
    const QByteArray history(
        "\xFF\xFE"
        "o\0l\0d\0\r\0\n\0",
        12);
    ASSERT_TRUE(WriteAll(Folder.Path() + "files/history.dat", history));
    QProcess *p = Start(Program);
    // The window opens and a box over it names the missing file.
    QString box;
    ASSERT_TRUE(PollUntil(
        [&] {
            box.clear();
            for (const QString &id : VisibleWindows(p->processId()))
                if (WindowSize(id) != "408x570") box = id;
            return !MainWindow(p->processId()).isEmpty() && !box.isEmpty();
        },
        40000))
        << Describe(p->processId()) << " running: " << (p->state() == QProcess::Running) << " exit " << p->exitCode();
    PressKeyIn(box, "Return");
    ASSERT_TRUE(PollUntil([&] { return !VisibleWindows(p->processId()).contains(box); }));
    const QString w = SettledMainWindow(p->processId());
    ASSERT_FALSE(w.isEmpty()) << Why(p);
    Xdo({"mousemove", "--window", w, "392", "10", "click", "1"});
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(ReadAll(Folder.Path() + "files/history.dat"), history);
}

// A history that cannot be written is reported; the program still ends with
// 0 and, as on a normal close, leaves the settings file byte for byte as it
// was (no keys added, line ends kept).
TEST_F(ProgramTest, FailedHistoryWriteAtCloseLeavesTheSettingsAlone) {
    const QString historyFile = Folder.Path() + "files/history.dat";
    const QByteArray history(
        "\xFF\xFE"
        "o\0l\0d\0\r\0\n\0",
        12);
    ASSERT_TRUE(WriteAll(historyFile, history));
    ASSERT_TRUE(QFile::setPermissions(historyFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QProcess *p = Start(Program);
    const QString w = SettledMainWindow(p->processId());
    ASSERT_FALSE(w.isEmpty()) << Why(p);
    Xdo({"mousemove", "--window", w, "392", "10", "click", "1"});
    // The failed write is reported in a box of its own.
    QString box;
    ASSERT_TRUE(PollUntil(
        [&] {
            const QStringList windows = VisibleWindows(p->processId());
            box = windows.isEmpty() ? QString() : windows.first();
            return windows.size() == 1 && WindowSize(box) != "408x570";
        },
        40000))
        << Describe(p->processId()) << " running: " << (p->state() == QProcess::Running);
    PressKeyIn(box, "Return");
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(ReadAll(historyFile), history);
    EXPECT_EQ(ReadAll(Folder.Path() + "files/cnfg.ini"), Cnfg);
}

TEST_F(ProgramTest, WithoutADisplayOneClearLine) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    QProcess *p = Start(Program, env);
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_NE(p->exitCode(), 0);
    const QString err = QString::fromLocal8Bit(ErrorOutput(p)).trimmed();
    EXPECT_EQ(err.count('\n'), 0) << err.toStdString();
    EXPECT_TRUE(err.startsWith("pellora: no display")) << err.toStdString();
}

// The desktop's end of the session, a service manager and a terminal end the
// program as a close does, writing the history; a query is in the history
// file soon after it ran, so even a kill loses nothing asked before.
TEST_F(ProgramTest, SignalsEndLikeACloseAndTheHistoryIsWrittenAfterEachQuery) {
    const QString historyFile = Folder.Path() + "files/history.dat";
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        QFile::remove(historyFile);
        QProcess *p = Start(Program);
        ASSERT_FALSE(SettledMainWindow(p->processId()).isEmpty()) << Why(p);
        // Each query is in the file soon after it ran, also after the first
        // write made the file this session started without.
        QStringList asked;
        for (const char *word : {"alpha", "beta", "gamma"}) {
            ASSERT_EQ(HandOver({word}), 0);
            asked.prepend(word);
            ASSERT_TRUE(PollUntil([&] { return ReadAll(historyFile) == HistoryOf(asked); }, 90000))
                << word << ": " << ReadAll(historyFile).toHex().toStdString() << Why(p);
        }
        const QByteArray expected = HistoryOf(asked);
        ::kill(pid_t(p->processId()), signal);
        ASSERT_TRUE(p->waitForFinished(20000));
        if (signal != SIGKILL) {
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << ErrorOutput(p).toStdString();
            EXPECT_EQ(p->exitCode(), 0);
        }
        EXPECT_EQ(ReadAll(historyFile), expected);
    }
}

// A second start that cannot write the settings file back (a full disk)
// keeps the old file, says so naming it, and does not end with 0; its query
// still reaches the running instance.
TEST_F(ProgramTest, SecondStartOnAFullDiskKeepsTheSettingsAndFails) {
    // Settings of some length, so that the disk's last free bytes take the
    // second start's error output but not the file written back (which gains
    // keys).
    Cnfg += "\r\n[LibreTranslate]\r\nUrl=http://127.0.0.1:9/\r\nApiKey=" + QByteArray(1200, 'k') + "\r\n";
    ASSERT_TRUE(WriteAll(Folder.Path() + "files/cnfg.ini", Cnfg));
    QProcess *first = Start(Program);
    ASSERT_FALSE(SettledMainWindow(first->processId()).isEmpty()) << Why(first);
    const QString historyFile = Folder.Path() + "files/history.dat";
    const rlim_t limit = rlim_t(Cnfg.size() + 8);
    QProcess *second =
        Start(Program, QProcessEnvironment::systemEnvironment(), {"banana"}, [limit] { LimitFileSize(limit); });
    // The failed write is reported in a box.
    QString box;
    ASSERT_TRUE(PollUntil([&] {
        const QStringList windows = VisibleWindows(second->processId());
        box = windows.isEmpty() ? QString() : windows.first();
        return !box.isEmpty() || second->state() == QProcess::NotRunning;
    })) << Why(second);
    ASSERT_FALSE(box.isEmpty()) << Why(second);
    PressKeyIn(box, "Return");
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second->exitCode(), 0);
    EXPECT_TRUE(ErrorOutput(second).contains("cnfg.ini")) << ErrorOutput(second).toStdString();
    EXPECT_EQ(ReadAll(Folder.Path() + "files/cnfg.ini"), Cnfg);
    EXPECT_TRUE(PollUntil([&] { return ReadAll(historyFile).startsWith(HistoryOf({"banana"})); }, 20000));
}

}  // namespace
