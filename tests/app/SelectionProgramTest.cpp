// The selection popup of the built program: a copy of the program folder with
// the test engine, a display of its own with openbox, xclip selecting text
// as another program would, xdotool as the user.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/EngineDocs.h"
#include "tests/support/ProgramRun.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

// Visible windows of a process with exactly this title as the window system
// shows it.
QStringList WindowsNamed(qint64 pid, const QString &name) {
    QStringList out;
    for (const QString &id : VisibleWindows(pid)) {
        const QString shown = WindowName(id);
        if (shown == name) out << id;
    }
    return out;
}

// "x,y" of a window's position.
QPoint WindowPosition(const QString &id) {
    const QString info = Xdo({"getwindowgeometry", id});
    const qsizetype at = info.indexOf("Position: ");
    if (at < 0) return {};
    const QStringList xy = info.mid(at + 10).section(' ', 0, 0).split(',');
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
}

class SelectionProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "xclip is missing";
        ASSERT_TRUE(Display.Start()) << Display.Why().toStdString();
        ASSERT_TRUE(Folder.IsValid());
        ASSERT_TRUE(Runtime.isValid());
        Program = Folder.Path() + "pellora";
        ASSERT_TRUE(InstallProgram(Folder.Path()));
        ASSERT_TRUE(WriteAll(Folder.Path() + "files/cnfg.ini",
                             "[cfg]\nlangsrc=1033\nlangtar=2052\n[url]\nNimbraHost=http://127.0.0.1:9\n"
                             "ManualTranslate=portal\nUpdate=http://127.0.0.1:9/u.ini\n[capture]\nSelection=1\n"));
        ASSERT_TRUE(
            WriteTestEngineScript(Folder.Path(), "libDictTranslate.so",
                                  {{"log", true}, {"documents", {DictDoc("Echo", "n.", {"meaning ${text}"})}}}));
    }

    void TearDown() override {
        if (P && P->state() != QProcess::NotRunning) {
            P->kill();
            P->waitForFinished(5000);
        }
        delete P;
        // Takes the selection from the last xclip, which then ends.
        Tool("sh", {"-c",
                    "printf x | timeout 5 xclip -i -selection primary -loops 1 >/dev/null 2>&1 & "
                    "sleep 0.2; timeout 2 xclip -o -selection primary >/dev/null 2>&1; true"});
        if (Tray) {
            Tray->terminate();
            if (!Tray->waitForFinished(5000)) Tray->kill();
            Tray->waitForFinished(5000);
            delete Tray;
        }
        Display.Stop();
    }

    void Start() {
        P = new QProcess;
        P->setProcessEnvironment(WithRuntimeFolder(Runtime.path()));
        P->setStandardOutputFile(QProcess::nullDevice());
        P->setStandardErrorFile(Folder.Path() + "stderr.txt");
        P->setWorkingDirectory(QDir::tempPath());
        P->start(Program, {});
        ASSERT_TRUE(P->waitForStarted());
        ASSERT_TRUE(PollUntil([&] { return !WindowsNamed(P->processId(), "Pellora").isEmpty(); }));
    }

    // Another program selects the text and keeps it.
    static void SelectElsewhere(const QString &text) {
        const QString script =
            QStringLiteral(
                "printf %s '%1' | xclip -quiet -i -selection primary >/dev/null 2>&1 &\n"
                "until [ \"$(timeout 2 xclip -o -selection primary 2>/dev/null)\" = '%1' ]; do sleep 0.05; done\n")
                .arg(text);
        QProcess sh;
        sh.start("sh", {"-c", script});
        ASSERT_TRUE(sh.waitForFinished(30000));
    }

    // A panel with a system tray along the bottom edge, its first icon in the
    // bottom-left corner.
    void StartTray() {
        Tray = new QProcess;
        Tray->setStandardOutputFile(QProcess::nullDevice());
        Tray->setStandardErrorFile(QProcess::nullDevice());
        Tray->start("trayer", {"--edge", "bottom", "--align", "left", "--widthtype", "request", "--heighttype", "pixel",
                               "--height", QString::number(TrayHeight), "--SetDockType", "true"});
        ASSERT_TRUE(Tray->waitForStarted());
    }

    // Clicks the tray icon until the main window shows or hides as wanted:
    // the icon is docked a moment after the program starts, and until then a
    // click meets the empty panel.
    bool ClickTrayUntilMainWindow(bool visible) {
        const QString y = QString::number(1024 - TrayHeight / 2), x = QString::number(TrayHeight / 2);
        auto shown = [&] { return !WindowsNamed(P->processId(), "Pellora").isEmpty(); };
        return PollUntil([&] {
            if (shown() == visible) return true;
            Tool("xdotool", {"mousemove", x, y, "click", "1"});
            return PollUntil([&] { return shown() == visible; }, 2000);
        });
    }

    // Opens the tray icon's menu and picks an entry with the keyboard.
    void PickFromTrayMenu(const QStringList &keys) {
        const QString y = QString::number(1024 - TrayHeight / 2), x = QString::number(TrayHeight / 2);
        const QStringList before = VisibleWindows(P->processId());
        Tool("xdotool", {"mousemove", x, y, "click", "3"});
        ASSERT_TRUE(PollUntil([&] { return VisibleWindows(P->processId()) != before; })) << "no menu opened";
        Tool("xdotool", QStringList{"key", "--delay", "100"} + keys);
    }

    static constexpr int TrayHeight = 24;
    QProcess *Tray = nullptr;
    TOwnDisplay Display;
    TTestProgramFolder Folder;
    QTemporaryDir Runtime;
    QString Program;
    QProcess *P = nullptr;
};

TEST_F(SelectionProgramTest, SelectedTextOpensThePopupAtThePointerAndEscClosesIt) {
    Start();
    Xdo({"mousemove", "700", "500"});
    SelectElsewhere("apple");
    QString popup;
    ASSERT_TRUE(PollUntil([&] {
        const QStringList found = WindowsNamed(P->processId(), QStringLiteral("apple - 划词翻译"));
        if (found.isEmpty()) return false;
        popup = found.first();
        return true;
    })) << QFile(Folder.Path() + "stderr.txt").fileName().toStdString();
    // Right of the pointer and above its line, so the selected line stays
    // readable (there is room above y 500 on this screen).
    const QPoint at = WindowPosition(popup);
    EXPECT_LE(std::abs(at.x() - 712), 40) << at.x() << "," << at.y();
    EXPECT_LT(at.y(), 500 - 100) << at.x() << "," << at.y();
    // The query reached the dictionary engine, once.
    EXPECT_TRUE(PollUntil([&] {
        QFile log(Folder.Path() + "testengine-libDictTranslate.log");
        if (!log.open(QIODevice::ReadOnly)) return false;
        const QByteArray lines = log.readAll();
        return lines.count("\"Translate\"") == 1 && lines.contains("apple");
    }));

    PressKeyIn(popup, "Escape");
    EXPECT_TRUE(PollUntil([&] { return WindowsNamed(P->processId(), QStringLiteral("apple - 划词翻译")).isEmpty(); }));

    // Closing the main window still ends the program.
    // Looked for until found: the window system's window behind the main
    // window is made anew once, when the browsers start.
    QStringList main;
    ASSERT_TRUE(PollUntil([&] { return !(main = WindowsNamed(P->processId(), "Pellora")).isEmpty(); }))
        << Describe(P->processId());
    Xdo({"mousemove", "--window", main.first(), "392", "10", "click", "1"});
    ASSERT_TRUE(P->waitForFinished(30000));
    EXPECT_EQ(P->exitCode(), 0);
}

TEST_F(SelectionProgramTest, TrayIconShowsAndHidesTheWindowKeepsTheProgramAndItsMenuWorks) {
    QFile ini(Folder.Path() + "files/cnfg.ini");
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("CloseToTray=1\n");
    ini.close();
    StartTray();
    Start();
    // A left click hides the window, the next one brings it back.
    ASSERT_TRUE(ClickTrayUntilMainWindow(false));
    ASSERT_TRUE(ClickTrayUntilMainWindow(true));

    // Closed with capture on and CloseToTray=1: the window goes, the program stays.
    const QStringList main = WindowsNamed(P->processId(), "Pellora");
    ASSERT_FALSE(main.isEmpty());
    Tool("xdotool", {"mousemove", "--window", main.first(), "392", "10", "click", "1"});
    ASSERT_TRUE(PollUntil([&] { return WindowsNamed(P->processId(), "Pellora").isEmpty(); }));
    EXPECT_FALSE(P->waitForFinished(1500));
    ASSERT_EQ(P->state(), QProcess::Running);

    // The menu's second entry switches selection capture; the file follows.
    PickFromTrayMenu({"Down", "Down", "Return"});
    EXPECT_TRUE(PollUntil([&] {
        QFile f(Folder.Path() + "files/cnfg.ini");
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("Selection=0");
    }));
    // Its last entry ends the program.
    PickFromTrayMenu({"Up", "Return"});
    ASSERT_TRUE(P->waitForFinished(30000));
    EXPECT_EQ(P->exitCode(), 0);
}

}  // namespace
