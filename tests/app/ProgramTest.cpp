// The built program, run like a user runs it: from a temporary copy of the
// program folder (test engine in place of the engine libraries), on a display
// of its own with openbox as window manager, driven with xdotool.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "tests/testengine/TestEngineSupport.h"

namespace {

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Output of a short helper command such as xdotool.
QString Tool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

template <class F>
bool WaitUntil(F condition, int timeoutMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

// Visible top-level windows of a process.
QStringList VisibleWindows(qint64 pid) {
    return Tool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
        .split('\n', Qt::SkipEmptyParts);
}

QString WindowSize(const QString &id) {
    const QString info = Tool("xdotool", {"getwindowgeometry", id});
    const qsizetype at = info.indexOf("Geometry: ");
    return at < 0 ? QString() : info.mid(at + 10).trimmed();
}

// The main window of a process: its visible window of the design size.
QString MainWindow(qint64 pid) {
    for (const QString &id : VisibleWindows(pid))
        if (WindowSize(id) == "408x570") return id;
    return {};
}

// The main window once it has settled: the window system's window behind it
// is made anew once, when the browsers start, so an early id can go stale.
QString SettledMainWindow(qint64 pid) {
    QString w;
    WaitUntil([&] {
        const QString first = MainWindow(pid);
        if (first.isEmpty()) return false;
        QThread::msleep(1500);
        w = MainWindow(pid);
        return w == first;
    }, 40000);
    return w;
}

// What a process shows, for failure messages.
std::string Describe(qint64 pid) {
    QString out;
    for (const QString &id : VisibleWindows(pid)) out += id + u' ' + WindowSize(id) + QStringLiteral("; ");
    return out.toStdString();
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test gets a display and a window manager of its own, so that
        // nothing one test leaves behind (focus, stacking, window states)
        // reaches the next one.
        // Helpers' chatter goes nowhere: an unread pipe that fills up would
        // stop the process writing to it.
        Display = new QProcess;
        Display->setStandardErrorFile(QProcess::nullDevice());
        Display->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        ASSERT_TRUE(Display->waitForStarted());
        ASSERT_TRUE(WaitUntil([this] { Display->waitForReadyRead(50); return Display->canReadLine(); }));
        const QByteArray number = Display->readLine().trimmed();
        OldDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":" + number);
        WindowManager = new QProcess;
        WindowManager->setStandardOutputFile(QProcess::nullDevice());
        WindowManager->setStandardErrorFile(QProcess::nullDevice());
        WindowManager->start("openbox", {"--sm-disable"});
        ASSERT_TRUE(WindowManager->waitForStarted());
        ASSERT_TRUE(WaitUntil([] { return !Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("not found"); }));
        ASSERT_TRUE(Folder.IsValid());
        ASSERT_TRUE(Runtime.isValid());
        QFile::setPermissions(Runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Program = Folder.Path() + "pellora";
        ASSERT_TRUE(QFile::copy(PELLORA_EXECUTABLE, Program));
        ASSERT_TRUE(QFile::copy(PELLORA_SOURCE_DIR "/files/model.html", Folder.Path() + "files/model.html"));
        Cnfg = "; settings of the test\r\n[cfg]\r\nlangsrc=1033\r\nlangtar=2052\r\n\r\n[url]\r\n"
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
        for (QProcess *p : {WindowManager, Display}) {
            if (!p) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        qputenv("DISPLAY", OldDisplay);
    }

    QProcess *Start(const QString &program, QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
        env.insert("XDG_RUNTIME_DIR", Runtime.path());
        auto *p = new QProcess;
        p->setProcessEnvironment(env);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(ErrorFile(p));
        p->setWorkingDirectory(QDir::tempPath());  // not the program folder
        p->start(program, {});
        Started << p;
        return p;
    }

    // Where a started program's error output goes.
    QString ErrorFile(QProcess *p) {
        const qsizetype n = Started.indexOf(p);
        return Folder.Path() + QStringLiteral("stderr-%1.txt").arg(n < 0 ? Started.size() : n);
    }
    QByteArray ErrorOutput(QProcess *p) { return ReadAll(ErrorFile(p)); }

    QProcess *Display = nullptr;
    QProcess *WindowManager = nullptr;
    QByteArray OldDisplay;
    TTestProgramFolder Folder;
    QTemporaryDir Runtime;
    QString Program;
    QByteArray Cnfg;
    QList<QProcess *> Started;
};


TEST_F(ProgramTest, CloseWritesTheHistoryAndLeavesTheSettingsAlone) {
    QProcess *p = Start(Program);
    const QString w = SettledMainWindow(p->processId());
    ASSERT_FALSE(w.isEmpty());
    EXPECT_EQ(Tool("xdotool", {"getwindowname", w}), "Pellora");
    // The close button sits at the right end of the title strip.
    Tool("xdotool", {"mousemove", "--window", w, "392", "10", "click", "1"});
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(ReadAll(Folder.Path() + "files/history.dat"), QByteArray("\xFF\xFE", 2));
    EXPECT_EQ(ReadAll(Folder.Path() + "files/cnfg.ini"), Cnfg);
}

TEST_F(ProgramTest, MaximiseFillsTheWorkAreaAndComesBack) {
    QProcess *p = Start(Program);
    const QString w = SettledMainWindow(p->processId());
    ASSERT_FALSE(w.isEmpty());
    // Xvfb has no task bar: the work area is the whole screen.
    const QString screen = Tool("xdotool", {"getdisplaygeometry"}).replace(' ', 'x');
    // The maximise button, then a double-click on the title strip.
    Tool("xdotool", {"mousemove", "--window", w, "372", "10", "click", "1"});
    EXPECT_TRUE(WaitUntil([&] { return WindowSize(w) == screen; })) << WindowSize(w).toStdString();
    QThread::msleep(300);
    Tool("xdotool", {"mousemove", "--window", w, "150", "10", "click", "--repeat", "2", "1"});
    EXPECT_TRUE(WaitUntil([&] { return WindowSize(w) == "408x570"; })) << WindowSize(w).toStdString();
}

TEST_F(ProgramTest, SecondStartBringsBackTheFirstAndShowsNothing) {
    QProcess *first = Start(Program);
    const QString w = SettledMainWindow(first->processId());
    ASSERT_FALSE(w.isEmpty());
    Tool("xdotool", {"windowminimize", w});
    ASSERT_TRUE(WaitUntil([&] { return MainWindow(first->processId()).isEmpty(); }));

    QProcess *second = Start(Program);
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(VisibleWindows(second->processId()).isEmpty());
    // The second start leaves through the ordinary end, which writes the
    // settings back; nothing in them changes.
    EXPECT_TRUE(QFile::exists(Folder.Path() + "files/cnfg.ini"));
    EXPECT_TRUE(WaitUntil([&] { return MainWindow(first->processId()) == w; }));
    EXPECT_EQ(Tool("xdotool", {"getactivewindow"}), w);
}

TEST_F(ProgramTest, MissingEngineLibraryStopsTheStartNamingIt) {
    ASSERT_TRUE(QFile::remove(Folder.Path() + "libExamTranslate.so"));
    QProcess *p = Start(Program);
    // The message goes to stderr first; then a box says it too.
    ASSERT_TRUE(WaitUntil([&] {
        return p->state() == QProcess::NotRunning || !VisibleWindows(p->processId()).isEmpty();
    }));
    const QStringList boxes = VisibleWindows(p->processId());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_NE(WindowSize(boxes[0]), "408x570");
    Tool("xdotool", {"key", "--window", boxes[0], "Return"});
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_NE(p->exitCode(), 0);
    EXPECT_TRUE(ErrorOutput(p).contains("libExamTranslate.so"));
    EXPECT_FALSE(QFile::exists(Folder.Path() + "files/history.dat"));
}

TEST_F(ProgramTest, MissingTemplateIsReportedAndTheHistoryKept) {
    ASSERT_TRUE(QFile::remove(Folder.Path() + "files/model.html"));
    const QByteArray history("\xFF\xFE" "o\0l\0d\0\r\0\n\0", 12);
    ASSERT_TRUE(WriteAll(Folder.Path() + "files/history.dat", history));
    QProcess *p = Start(Program);
    // The window opens and a box over it names the missing file.
    QString box;
    ASSERT_TRUE(WaitUntil([&] {
        box.clear();
        for (const QString &id : VisibleWindows(p->processId()))
            if (WindowSize(id) != "408x570") box = id;
        return !MainWindow(p->processId()).isEmpty() && !box.isEmpty();
    }, 40000)) << Describe(p->processId()) << " running: " << (p->state() == QProcess::Running) << " exit "
               << p->exitCode();
    Tool("xdotool", {"key", "--window", box, "Return"});
    ASSERT_TRUE(WaitUntil([&] { return !VisibleWindows(p->processId()).contains(box); }));
    const QString w = SettledMainWindow(p->processId());
    ASSERT_FALSE(w.isEmpty());
    Tool("xdotool", {"mousemove", "--window", w, "392", "10", "click", "1"});
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(ReadAll(Folder.Path() + "files/history.dat"), history);
}

// A history that cannot be written is reported; the program still ends with
// 0 and, as on a normal close, leaves the settings file byte for byte as it
// was (no keys added, line ends kept).
TEST_F(ProgramTest, FailedHistoryWriteAtCloseLeavesTheSettingsAlone) {
    const QString historyFile = Folder.Path() + "files/history.dat";
    const QByteArray history("\xFF\xFE" "o\0l\0d\0\r\0\n\0", 12);
    ASSERT_TRUE(WriteAll(historyFile, history));
    ASSERT_TRUE(QFile::setPermissions(historyFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QProcess *p = Start(Program);
    const QString w = SettledMainWindow(p->processId());
    ASSERT_FALSE(w.isEmpty());
    Tool("xdotool", {"mousemove", "--window", w, "392", "10", "click", "1"});
    // The failed write is reported in a box of its own.
    QString box;
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList windows = VisibleWindows(p->processId());
        box = windows.isEmpty() ? QString() : windows.first();
        return windows.size() == 1 && WindowSize(box) != "408x570";
    }, 40000)) << Describe(p->processId()) << " running: " << (p->state() == QProcess::Running);
    Tool("xdotool", {"key", "--window", box, "Return"});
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

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
