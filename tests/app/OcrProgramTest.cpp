// 截图翻译 in the built program: a copy of the program folder with the test
// engine and the recognition module, a display of its own with openbox, a
// picture of text on screen, `pellora --ocr` handed to the running program,
// and xdotool dragging the rectangle as the user does.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/EngineDocs.h"
#include "tests/support/ProgramRun.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

// Drives the built program from outside, reading window titles and the test engine's log instead
// of calling its code. Start launches the first process into P and waits for its main window;
// OpenPicker needs that process running, because it looks for the picker among P's windows. The
// drag test then waits for a popup titled with the recognised text, while the Escape test checks
// that no query was logged. Folder and Runtime are shared by both starts within a test.
QStringList WindowsNamed(qint64 pid, const QString &name) {
    QStringList out;
    for (const QString &id : VisibleWindows(pid))
        if (WindowName(id) == name) out << id;
    return out;
}

class OcrProgramTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but still runs TearDown, so P may be null there.
    void SetUp() override {
        ASSERT_TRUE(Display.Start()) << Display.Why().toStdString();
        ASSERT_TRUE(Folder.IsValid());
        ASSERT_TRUE(Runtime.isValid());
        Program = Folder.Path() + "pellora";
        ASSERT_TRUE(InstallProgram(Folder.Path()));
        ASSERT_TRUE(QFile::copy(PELLORA_OCR_MODULE, Folder.Path() + "libPelloraOcr.so"));
        ASSERT_TRUE(WriteAll(Folder.Path() + "files/cnfg.ini",
                             "[cfg]\nlangsrc=1033\nlangtar=2052\n[url]\nNimbraHost=http://127.0.0.1:9\n"
                             "ManualTranslate=portal\nUpdate=http://127.0.0.1:9/u.ini\n"));
        ASSERT_TRUE(WriteTestEngineScript(Folder.Path(), "libDictTranslate.so",
                                          {{"log", true}, {"documents", {DictDoc("Echo", "n.", {"meaning ${text}"})}}}));
    }

    // P is null when SetUp failed or the drag test has ended its own process. The program is
    // stopped before the display it draws on.
    void TearDown() override {
        if (P && P->state() != QProcess::NotRunning) {
            P->kill();
            P->waitForFinished(5000);
        }
        delete P;
        Display.Stop();
    }

    // A picture of `text` as the desktop's background, repeated from the top
    // left corner (ImageMagick).
    void ShowText(const QString &text, const QString &font = "DejaVu-Sans") {
        const QString file = Pictures.filePath("text.png");
        // Any output from the tool counts as failure. The tile is 520 by 70 pixels, which the drag
        // coordinates in the test depend on.
        ASSERT_EQ(Tool("convert", {"-size", "520x70", "xc:white", "-font", font, "-pointsize", "28", "-fill",
                                   "black", "-annotate", "+20+45", text, file})
                      .trimmed(),
                  QString());
        // The path travels as $0, so the shell never has to parse it.
        Tool("sh", {"-c", "display -window root \"$0\" </dev/null", file});
    }

    // Overwrites P, so an earlier process must be ended and deleted first.
    void Start() {
        P = new QProcess;
        P->setProcessEnvironment(WithRuntimeFolder(Runtime.path()));
        P->setStandardOutputFile(QProcess::nullDevice());
        P->setStandardErrorFile(Folder.Path() + "stderr.txt");
        P->setWorkingDirectory(QDir::tempPath());
        P->start(Program, {});
        ASSERT_TRUE(P->waitForStarted());
        ASSERT_TRUE(PollUntil([&] { return !WindowsNamed(P->processId(), "Pellora").isEmpty(); }));
        // Out of the way of the text.
        Xdo({"windowmove", WindowsNamed(P->processId(), "Pellora").first(), "600", "500"});
    }

    // `pellora --ocr` as a desktop shortcut starts it: handed to the running
    // program, which opens the picker.
    QString OpenPicker() {
        QProcess second;
        second.setProcessEnvironment(WithRuntimeFolder(Runtime.path()));
        second.start(Program, {"--ocr"});
        EXPECT_TRUE(second.waitForFinished(30000));
        const QByteArray said = second.readAllStandardError();
        QString picker;
        // EXPECT is used because ASSERT cannot return from a function with a result; callers check
        // for an empty id instead.
        EXPECT_TRUE(PollUntil([&] {
            const QStringList found = WindowsNamed(P->processId(), QStringLiteral("截图翻译"));
            if (!found.isEmpty()) picker = found.first();
            return !picker.isEmpty();
        }, 90000)) << Describe(P->processId()) << "\nsecond start: " << second.exitCode() << " " << said.toStdString()
           << "\nfirst: " << StdErr().right(600).toStdString();
        return picker;
    }

    QByteArray StdErr() {
        QFile f(Folder.Path() + "stderr.txt");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Takes the library name without its ending. A log that does not exist yet reads as empty, so
    // polling simply goes on.
    QByteArray EngineLog(const char *lib) {
        QFile log(Folder.Path() + "testengine-" + lib + ".log");
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // Does nothing unless PELLORA_SHOT_DIR is set.
    void Shot(const QString &name) {
        const QByteArray dir = qgetenv("PELLORA_SHOT_DIR");
        if (!dir.isEmpty()) Tool("import", {"-window", "root", QString::fromLocal8Bit(dir) + '/' + name});
    }

    TOwnDisplay Display;
    TTestProgramFolder Folder;
    QTemporaryDir Runtime;
    QTemporaryDir Pictures;
    QString Program;
    QProcess *P = nullptr;
};

TEST_F(OcrProgramTest, DraggedRegionIsReadAndItsTextQueriedInThePopup) {
    const struct {
        const char *Text;
        const char *Font;
        const char *Shot;
    } cases[] = {
        {"Pellora reads screens", "DejaVu-Sans", "popup-en.png"},
        {"屏幕上的文字", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "popup-zh.png"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        ShowText(text, c.Font);
        Start();
        const QString picker = OpenPicker();
        ASSERT_FALSE(picker.isEmpty());
        // The button stays down across the separate calls. From 2,2 to 518,68 the rectangle lies
        // two pixels inside one 520 by 70 tile, so neighbouring copies of the text stay out.
        Xdo({"mousemove", "2", "2", "mousedown", "1"});
        Xdo({"mousemove", "300", "40"});
        Xdo({"mousemove", "518", "68"});
        // Taken before the button is released, while the drag is still in progress.
        if (c.Shot == QStringLiteral("popup-en.png")) Shot("overlay.png");
        Xdo({"mouseup", "1"});
        // The dictionary answers in the popup, which shows the text read.
        QString popup;
        ASSERT_TRUE(PollUntil(
            [&] {
                // The whole title must match, so a single misread character keeps the popup from
                // being found.
                const QStringList found = WindowsNamed(P->processId(), text + QStringLiteral(" - 划词翻译"));
                if (!found.isEmpty()) popup = found.first();
                return !popup.isEmpty();
            },
            60000))
            << Describe(P->processId());
        // The log carries over between rounds, but each case has its own text, so an earlier entry
        // cannot satisfy this.
        EXPECT_TRUE(PollUntil([&] { return EngineLog("libDictTranslate").contains(c.Text); })) << c.Text;
        Shot(c.Shot);
        PressKeyIn(popup, "Escape");
        ASSERT_TRUE(PollUntil([&] { return WindowsNamed(P->processId(), text + QStringLiteral(" - 划词翻译")).isEmpty(); }));
        // Ends this round's process and clears P, so the next round's Start begins afresh and
        // TearDown does not delete it twice.
        P->kill();
        P->waitForFinished(5000);
        delete P;
        P = nullptr;
    }
}

TEST_F(OcrProgramTest, EscCancelsThePickerAndNothingIsRead) {
    Start();
    const QString picker = OpenPicker();
    ASSERT_FALSE(picker.isEmpty());
    Xdo({"key", "Escape"});
    EXPECT_TRUE(PollUntil([&] { return WindowsNamed(P->processId(), QStringLiteral("截图翻译")).isEmpty(); }));
    // Checked only after the picker has gone; a missing log also counts as zero.
    EXPECT_EQ(EngineLog("libDictTranslate").count("\"Translate\""), 0);
    // Still there and answering: the picker opens again.
    EXPECT_FALSE(OpenPicker().isEmpty());
}

}  // namespace
