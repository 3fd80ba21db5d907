// The selection popup of the built program: a copy of the program folder with
// the test engine, a display of its own with openbox, xclip selecting text
// as another program would, xdotool as the user.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include "tests/testengine/TestEngineSupport.h"

namespace {

bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString Tool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

template <class F>
bool WaitUntil(F condition, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

// Visible windows of a process with this title (Qt adds " — <application
// name>" to the window system's title of every window not already ending so).
QStringList WindowsNamed(qint64 pid, const QString &name) {
    QStringList out;
    for (const QString &id : Tool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                 .split('\n', Qt::SkipEmptyParts)) {
        const QString shown = Tool("xdotool", {"getwindowname", id});
        if (shown == name || shown == name + QStringLiteral(" \u2014 Pellora")) out << id;
    }
    return out;
}

// "x,y" of a window's position.
QPoint WindowPosition(const QString &id) {
    const QString info = Tool("xdotool", {"getwindowgeometry", id});
    const qsizetype at = info.indexOf("Position: ");
    if (at < 0) return {};
    const QStringList xy = info.mid(at + 10).section(' ', 0, 0).split(',');
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
}

class SelectionProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "xclip is missing";
        Display = new QProcess;
        Display->setStandardErrorFile(QProcess::nullDevice());
        Display->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        ASSERT_TRUE(Display->waitForStarted());
        ASSERT_TRUE(WaitUntil([this] { Display->waitForReadyRead(50); return Display->canReadLine(); }));
        OldDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":" + Display->readLine().trimmed());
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
        ASSERT_TRUE(WriteAll(Folder.Path() + "files/cnfg.ini",
                             "[cfg]\nlangsrc=1033\nlangtar=2052\n[url]\nNimbraHost=http://127.0.0.1:9\n"
                             "ManualTranslate=portal\nUpdate=http://127.0.0.1:9/u.ini\n[capture]\nSelection=1\n"));
        ASSERT_TRUE(WriteTestEngineScript(
            Folder.Path(), "libDictTranslate.so",
            {{"log", true},
             {"documents",
              {{{"Successed", true},
                {"EngineName", "Echo"},
                {"result",
                 nlohmann::json::array({{{"Cixing", "n."}, {"Explain", nlohmann::json::array({"meaning ${text}"})}}})}}}}}));
    }

    void TearDown() override {
        if (P && P->state() != QProcess::NotRunning) {
            P->kill();
            P->waitForFinished(5000);
        }
        delete P;
        // Takes the selection from the last xclip, which then ends.
        Tool("sh", {"-c", "printf x | timeout 5 xclip -i -selection primary -loops 1 >/dev/null 2>&1 & "
                          "sleep 0.2; timeout 2 xclip -o -selection primary >/dev/null 2>&1; true"});
        for (QProcess *p : {WindowManager, Display}) {
            if (!p) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        qputenv("DISPLAY", OldDisplay);
    }

    void Start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Runtime.path());
        P = new QProcess;
        P->setProcessEnvironment(env);
        P->setStandardOutputFile(QProcess::nullDevice());
        P->setStandardErrorFile(Folder.Path() + "stderr.txt");
        P->setWorkingDirectory(QDir::tempPath());
        P->start(Program, {});
        ASSERT_TRUE(P->waitForStarted());
        ASSERT_TRUE(WaitUntil([&] { return !WindowsNamed(P->processId(), "Pellora").isEmpty(); }));
    }

    // Another program selects the text and keeps it.
    static void SelectElsewhere(const QString &text) {
        const QString script = QStringLiteral(
                                   "printf %s '%1' | xclip -quiet -i -selection primary >/dev/null 2>&1 &\n"
                                   "until [ \"$(timeout 2 xclip -o -selection primary 2>/dev/null)\" = '%1' ]; do sleep 0.05; done\n")
                                   .arg(text);
        QProcess sh;
        sh.start("sh", {"-c", script});
        ASSERT_TRUE(sh.waitForFinished(30000));
    }

    QProcess *Display = nullptr;
    QProcess *WindowManager = nullptr;
    QByteArray OldDisplay;
    TTestProgramFolder Folder;
    QTemporaryDir Runtime;
    QString Program;
    QProcess *P = nullptr;
};

TEST_F(SelectionProgramTest, SelectedTextOpensThePopupAtThePointerAndEscClosesIt) {
    Start();
    Tool("xdotool", {"mousemove", "700", "500"});
    SelectElsewhere("apple");
    QString popup;
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList found = WindowsNamed(P->processId(), QStringLiteral("apple - 划词翻译"));
        if (found.isEmpty()) return false;
        popup = found.first();
        return true;
    })) << QFile(Folder.Path() + "stderr.txt").fileName().toStdString();
    const QPoint at = WindowPosition(popup);
    EXPECT_LE((at - QPoint(700, 500)).manhattanLength(), 100) << at.x() << "," << at.y();
    // The query reached the dictionary engine, once.
    EXPECT_TRUE(WaitUntil([&] {
        QFile log(Folder.Path() + "testengine-libDictTranslate.log");
        if (!log.open(QIODevice::ReadOnly)) return false;
        const QByteArray lines = log.readAll();
        return lines.count("\"Translate\"") == 1 && lines.contains("apple");
    }));

    Tool("xdotool", {"windowactivate", "--sync", popup});
    Tool("xdotool", {"key", "--window", popup, "Escape"});
    EXPECT_TRUE(WaitUntil([&] { return WindowsNamed(P->processId(), QStringLiteral("apple - 划词翻译")).isEmpty(); }));

    // Closing the main window still ends the program.
    const QStringList main = WindowsNamed(P->processId(), "Pellora");
    ASSERT_FALSE(main.isEmpty());
    Tool("xdotool", {"mousemove", "--window", main.first(), "392", "10", "click", "1"});
    ASSERT_TRUE(P->waitForFinished(30000));
    EXPECT_EQ(P->exitCode(), 0);
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
