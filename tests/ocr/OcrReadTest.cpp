// Screen text read with the real recognition module and Debian's language
// data, from pictures drawn here with real fonts.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

#include "ocr/OcrEngine.h"
#include "ocr/OcrImage.h"
#include "ocr/OcrService.h"
#include "ocr/OcrText.h"
#include "tests/ocr/OcrRender.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

namespace {

const TTestStartup Offscreen([](int, char **) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return -1;
});

struct TSample {
    const char *Language;   // as the user gives it
    const char *Family;     // the font
    QStringList Lines;      // as drawn
    QString Expected;       // as read: one paragraph
};

const std::vector<TSample> &Samples() {
    static const std::vector<TSample> samples = {
        {"en", "DejaVu Sans",
         {"Pictures, videos and games show text that", "cannot be selected, so we read it from the screen."},
         "Pictures, videos and games show text that cannot be selected, so we read it from the screen."},
        {"zh", "Noto Sans CJK SC",
         {"图片、视频和游戏里的文字不能选中，", "所以我们从屏幕上把它读出来。"},
         "图片、视频和游戏里的文字不能选中，所以我们从屏幕上把它读出来。"},
        {"ja", "Noto Sans CJK JP",
         {"画像や動画の文字は選択できないので、", "画面から読み取って翻訳します。"},
         "画像や動画の文字は選択できないので、画面から読み取って翻訳します。"},
        {"ko", "Noto Sans CJK KR",
         {"그림과 동영상의 글자는 선택할 수 없으니", "화면에서 읽어서 번역합니다."},
         "그림과 동영상의 글자는 선택할 수 없으니 화면에서 읽어서 번역합니다."},
    };
    return samples;
}

// Tesseract's data name for the command line.
QString DataNames(const char *language) { return ParseOcrLanguages(language, nullptr).value(); }

// The `tesseract` command on the same picture as it is, for comparison.
QString TesseractCommand(const QString &file, const QString &names) {
    QProcess p;
    p.start("tesseract", {file, "-", "-l", names, "--psm", "6"});
    if (!p.waitForFinished(120000)) return QString();
    // Its lines joined as a paragraph, its spaces between CJK characters
    // dropped, so that only what it read differs.
    QString text = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    QList<TOcrLine> lines;
    int top = 0;
    for (const QString &l : text.split('\n', Qt::SkipEmptyParts)) lines.append({QRect(0, top += 20, 1000, 18), l});
    return AssembleOcrText(lines);
}

TOcrEngine &Engine() {
    static TOcrEngine engine(PELLORA_APP_DIR);
    return engine;
}

}  // namespace

// Whether the running process has `library` mapped.
bool Mapped(const char *library) {
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// First in this program: nothing of Tesseract is loaded before a reading.
TEST(OcrService, LoadsOnFirstUseReadsOffTheMainThreadAndLetsGo) {
    ASSERT_FALSE(Mapped("libtesseract")) << "Tesseract loaded before any reading";
    TOcrService service(PELLORA_APP_DIR, /*idleMs*/ 400);
    EXPECT_FALSE(Mapped("libPelloraOcr"));
    QSignalSpy done(&service, &TOcrService::Finished);
    const QImage image = RenderScreenText({"Read me off the main thread."}, 16, false, "DejaVu Sans");
    const int request = service.Read(image, "en");
    // The event loop runs while the reading goes on elsewhere.
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(done[0][0].toInt(), request);
    EXPECT_EQ(done[0][1].toString(), "Read me off the main thread.");
    EXPECT_EQ(done[0][2].toString(), QString());
    EXPECT_TRUE(Mapped("libtesseract"));
    EXPECT_TRUE(service.EngineLoaded());
    // Unused for a while, the language data go; a later reading loads them.
    EXPECT_TRUE(WaitUntil([&] { return !service.EngineLoaded(); }, 10000));
    service.Read(image, "en");
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(done[1][1].toString(), "Read me off the main thread.");
}

TEST(OcrRead, BadInputIsSaidPlainly) {
    QTemporaryDir dir;
    const QString notAPicture = dir.filePath("notes.png");
    QFile f(notAPicture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is text, not a picture\n");
    f.close();
    QImage eightK(7680, 4320, QImage::Format_Grayscale8);
    eightK.fill(255);
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::white);
    const struct {
        const char *Name;
        TOcrResult Result;
        const char *Says;
    } cases[] = {
        {"empty region", Engine().Read(QImage(), "en"), "empty"},
        {"one pixel", Engine().Read(one, "en"), "too small"},
        {"8K screen", Engine().Read(eightK, "en"), "too large"},
        {"no picture", Engine().ReadFile(notAPicture, "en"), "no picture"},
        {"no file", Engine().ReadFile(dir.filePath("gone.png"), "en"), "Cannot open"},
        {"unknown language", Engine().Read(RenderScreenText({"x"}, 16, false, "DejaVu Sans"), "fr"), "unknown OCR language"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(c.Result.Error.contains(c.Says)) << c.Name << ": " << c.Result.Error.toStdString();
        EXPECT_EQ(c.Result.Text, QString()) << c.Name;
    }
}

TEST(OcrRead, MissingLanguageDataNamesThePackage) {
    QTemporaryDir data;
    ASSERT_TRUE(QFile::link(QDir(OcrDataFolder()).filePath("eng.traineddata"), data.filePath("eng.traineddata")));
    const QByteArray before = qgetenv("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", data.path().toUtf8());
    TOcrEngine engine(PELLORA_APP_DIR);
    const QImage image = RenderScreenText({"Only English here."}, 16, false, "DejaVu Sans");
    const TOcrResult missing = engine.Read(image, "en+ko");
    const TOcrResult english = engine.Read(image, "en");
    if (before.isEmpty())
        qunsetenv("TESSDATA_PREFIX");
    else
        qputenv("TESSDATA_PREFIX", before);
    EXPECT_TRUE(missing.Error.contains("tesseract-ocr-kor")) << missing.Error.toStdString();
    EXPECT_EQ(english.Text, "Only English here.") << english.Error.toStdString();
}

// Every language at 12, 16 and 20 px, dark on light and light on dark,
// scored over the three sizes; the table beside the `tesseract` command's
// readings of the same pictures goes to the test's output.
TEST(OcrRead, ScreenTextOfEachLanguageAndPolarity) {
    QTemporaryDir dir;
    std::printf("%-4s %-5s %4s %10s %10s\n", "lang", "light", "px", "CER ours", "CER cmd");
    for (const TSample &s : Samples()) {
        for (bool lightOnDark : {false, true}) {
            double errors = 0;
            double length = 0;
            for (int px : {12, 16, 20}) {
                const QImage image = RenderScreenText(s.Lines, px, lightOnDark, s.Family);
                const TOcrResult r = Engine().Read(image, s.Language);
                ASSERT_EQ(r.Error, QString());
                const double ours = CharacterErrorRate(s.Expected, r.Text);
                const QString file = dir.filePath(QStringLiteral("%1-%2-%3.png").arg(s.Language).arg(lightOnDark).arg(px));
                image.save(file);
                const double command = CharacterErrorRate(s.Expected, TesseractCommand(file, DataNames(s.Language)));
                std::printf("%-4s %-5s %4d %9.1f%% %9.1f%%  %s\n", s.Language, lightOnDark ? "yes" : "no", px,
                            ours * 100, command * 100, ours > 0 ? qPrintable(r.Text) : "");
                errors += ours * s.Expected.size();
                length += s.Expected.size();
            }
            EXPECT_LE(errors / length, 0.02) << s.Language << ", light on dark " << lightOnDark;
        }
    }
}
