// The query history survives a restart: the built program is run from a
// temporary program folder, three words are typed into its query box, the
// window is closed with its close button, and the program is started again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/ProgramRun.h"
#include "tests/support/QtPrinters.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

class TRunningProgram {
public:
    TRunningProgram(const QString &folder, const QProcessEnvironment &env) {
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        FProcess.start(folder + QStringLiteral("pellora"), {});
    }
    ~TRunningProgram() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }

    // Waits for the main window and remembers where it is.
    bool FindWindow() {
        if (!FProcess.waitForStarted(20000)) return false;
        const QString pid = QString::number(FProcess.processId());
        return QTest::qWaitFor(
                   [&] {
                       const QStringList ids =
                           Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid,
                                QStringLiteral("--name"), QStringLiteral("^Pellora$")})
                               .split(u'\n', Qt::SkipEmptyParts);
                       if (ids.isEmpty()) return false;
                       FWindow = ids.first();
                       const QString shell =
                           Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), FWindow});
                       for (const QString &line : shell.split(u'\n')) {
                           if (line.startsWith(QStringLiteral("X="))) FX = line.mid(2).toInt();
                           if (line.startsWith(QStringLiteral("Y="))) FY = line.mid(2).toInt();
                       }
                       return !shell.isEmpty();
                   },
                   30000) &&
               WaitShown();
    }

    // The window takes input before its show handler has run (the update
    // check keeps the loop going); the title appears in white only at the
    // end of that handler's first steps, when Enter starts queries.
    bool WaitShown() {
        return QTest::qWaitFor(
            [&] {
                const QImage strip = QGuiApplication::primaryScreen()->grabWindow(0, FX + 30, FY + 4, 70, 18).toImage();
                int white = 0;
                for (int y = 0; y < strip.height(); ++y)
                    for (int x = 0; x < strip.width(); ++x)
                        if (QColor(strip.pixel(x, y)).lightness() > 240) ++white;
                return white > 10;
            },
            30000);
    }

    // Clicks at a point of the window (window coordinates).
    void ClickAt(int x, int y) {
        Xdo({QStringLiteral("mousemove"), QString::number(FX + x), QString::number(FY + y)});
        Xdo({QStringLiteral("click"), QStringLiteral("1")});
    }
    // The query box lies at 43, 8 in the query bar, which starts at 0, 60
    // inside the 1-pixel frame.
    void FocusQueryBox() {
        Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), FWindow});
        ClickAt(1 + 43 + 60, 1 + 60 + 8 + 13);
    }
    void Key(const QString &keys) {
        Xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys});
    }
    void Type(const QString &text) {
        Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
    }
    // The close button of the title strip.
    void ClickClose() { ClickAt(1 + 381 + 11, 1 + 2 + 8); }

    bool WaitExit(int &exitCode) {
        if (!FProcess.waitForFinished(30000)) return false;
        exitCode = FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
        return true;
    }

private:
    QProcess FProcess;
    QString FWindow;
    int FX = 0, FY = 0;
};

QByteArray HistoryBytes(const QStringList &entries) {
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString &entry : entries) {
        const QString line = entry + QStringLiteral("\r\n");
        bytes += QByteArray(reinterpret_cast<const char *>(line.utf16()), line.size() * 2);
    }
    return bytes;
}

TEST(QueryBarRestart, HistoryComesBackMostRecentFirst) {
    TTestProgramFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const QString dir = folder.Path();
    ASSERT_TRUE(InstallProgram(dir));
    {
        QFile ini(dir + QStringLiteral("files/cnfg.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Every address is a closed local port: nothing leaves the machine.
        ini.write("[url]\nNimbraHost=http://127.0.0.1:9\nUpdate=http://127.0.0.1:9/update.ini\n");
    }
    // A runtime folder of our own, so that no other running Pellora takes
    // these starts for second instances.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QProcessEnvironment env = WithRuntimeFolder(runtime.path());
    const QString history = dir + QStringLiteral("files/history.dat");
    const QStringList words = {QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("cherry")};

    {
        TRunningProgram program(dir, env);
        ASSERT_TRUE(program.FindWindow());
        program.FocusQueryBox();
        for (const QString &word : words) {
            program.Key(QStringLiteral("ctrl+a"));
            program.Type(word);
            program.Key(QStringLiteral("Return"));
        }
        program.ClickClose();
        int exitCode = -1;
        ASSERT_TRUE(program.WaitExit(exitCode));
        EXPECT_EQ(exitCode, 0);
    }
    QFile file(history);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), HistoryBytes({words[2], words[1], words[0]}));
    file.close();

    {
        TRunningProgram program(dir, env);
        ASSERT_TRUE(program.FindWindow());
        program.FocusQueryBox();
        // Choose each row of the drop-down list in turn and copy what the box
        // then shows.
        QClipboard *clipboard = QGuiApplication::clipboard();
        QStringList rows;
        for (int row = 0; row < 3; ++row) {
            clipboard->setText(QStringLiteral("-"));
            QTest::qWait(100);
            program.Key(QStringLiteral("alt+Down"));
            program.Key(QStringLiteral("Home"));
            for (int i = 0; i < row; ++i) program.Key(QStringLiteral("Down"));
            program.Key(QStringLiteral("Return"));
            program.Key(QStringLiteral("ctrl+a"));
            program.Key(QStringLiteral("ctrl+c"));
            // The text comes over from the program's process; a read while
            // the hand-over is under way can come back empty.
            QString copied;
            (void)QTest::qWaitFor(
                [&] {
                    copied = clipboard->text();
                    return !copied.isEmpty() && copied != QStringLiteral("-");
                },
                10000);
            rows << copied;
        }
        EXPECT_EQ(rows, (QStringList{words[2], words[1], words[0]}));
        program.ClickClose();
        int exitCode = -1;
        ASSERT_TRUE(program.WaitExit(exitCode));
        EXPECT_EQ(exitCode, 0);
    }
    // Choosing entries reorders nothing.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), HistoryBytes({words[2], words[1], words[0]}));
}

}  // namespace
