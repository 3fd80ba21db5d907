// The text side of screen reading: languages, and Tesseract's lines made
// into the text a user expects.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ocr/OcrText.h"
#include "tests/support/QtPrinters.h"

// Names are matched after trimming and lowercasing, and both short codes and data names are
// accepted, so " JA + ko " gives "jpn+kor". Order is kept and a repeat is dropped:
// "eng+chi_sim+eng" gives "eng+chi_sim". One bad part refuses the whole list, as in "en+", where
// the part after the plus is empty.
TEST(OcrLanguages, UserCodesAndDataNamesMapToTesseractsList) {
    const struct {
        const char *In;
        const char *Out;  // nullptr: refused
    } cases[] = {
        {"en", "eng"},
        {"zh", "chi_sim"},
        {"en+zh", "eng+chi_sim"},
        {" JA + ko ", "jpn+kor"},
        {"zh-hant+ja-vert", "chi_tra+jpn_vert"},
        {"eng+chi_sim+eng", "eng+chi_sim"},
        {"fr", nullptr},
        {"", nullptr},
        {"en+", nullptr},
        {"../../etc/passwd", nullptr},
    };
    for (const auto &c : cases) {
        QString error;
        // A refusal is an empty optional plus a message, so value_or below turns an unexpected
        // refusal into a readable mismatch.
        const auto r = ParseOcrLanguages(c.In, &error);
        if (c.Out) {
            EXPECT_EQ(r.value_or("<refused>"), QString(c.Out)) << c.In;
        } else {
            EXPECT_FALSE(r) << c.In;
            EXPECT_TRUE(error.contains("unknown OCR language")) << error.toStdString();
        }
    }
}

// Simplified Chinese comes last even when it is the source: 2052 to 1041 gives "jpn+chi_sim". It
// is added when neither side is Chinese, and named once when both are.
TEST(OcrLanguages, FollowTheDirectionWithSimplifiedChinese) {
    EXPECT_EQ(OcrLanguagesForDirection(1033, 2052), "eng+chi_sim");
    EXPECT_EQ(OcrLanguagesForDirection(2052, 1041), "jpn+chi_sim");
    EXPECT_EQ(OcrLanguagesForDirection(1042, 2052), "kor+chi_sim");
    EXPECT_EQ(OcrLanguagesForDirection(2052, 2052), "chi_sim");
    EXPECT_EQ(OcrLanguagesForDirection(1033, 1041), "eng+jpn+chi_sim");
}

TEST(OcrLanguages, MissingDataNamesTheDebianPackage) {
    QTemporaryDir dir;
    QFile eng(QDir(dir.path()).filePath("eng.traineddata"));
    ASSERT_TRUE(eng.open(QIODevice::WriteOnly));
    // The file stays empty: its presence alone counts as having the language.
    eng.close();
    EXPECT_EQ(MissingOcrData("eng", dir.path()), QString());
    const QString m = MissingOcrData("eng+chi_tra+jpn_vert", dir.path());
    EXPECT_TRUE(m.contains("chi_tra, jpn_vert")) << m.toStdString();
    EXPECT_TRUE(m.contains("tesseract-ocr-chi-tra tesseract-ocr-jpn-vert")) << m.toStdString();
    EXPECT_FALSE(m.contains("tesseract-ocr-eng")) << m.toStdString();
}

// Hangul keeps its word spaces, though a run shrinks to one. Spaces beside Latin letters or digits
// stay, so only those between two CJK characters or their punctuation go.
TEST(OcrText, SpacesBetweenCjkCharactersGoOthersStay) {
    const struct {
        const char *In;
        const char *Out;
    } cases[] = {
        {"今 天 天 气 很 好 。", "今天天气很好。"},
        {"こ ん に ち は 、 世 界", "こんにちは、世界"},
        {"오늘은  날씨가 좋습니다", "오늘은 날씨가 좋습니다"},
        {"用 Qt 6 写 的 程 序", "用 Qt 6 写的程序"},
        {"hello   world", "hello world"},
        {"（ 注 ）", "（注）"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(DropCjkSpaces(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(OcrText, LinesOfAParagraphAreJoinedParagraphsKept) {
    // Lines 20 px high; a gap of one line starts a paragraph.
    const auto line = [](int top, int right, const char *text) {
        // QRect counts both corners as inside, so top to top + 19 is 20 px high.
        return TOcrLine{QRect(QPoint(10, top), QPoint(right, top + 19)), QString::fromUtf8(text)};
    };
    // The lines at 25 and 50 follow 5 px gaps and join, "be-" losing its hyphen before "fore". The
    // line at 100 follows a 30 px gap and starts a paragraph. The one at 125 ends at 300 with a
    // full stop, so 150 starts another despite its small gap; 150 also has a full stop but reaches
    // 500, so 175 continues it. The empty last line adds nothing.
    const QList<TOcrLine> lines = {
        line(0, 500, "Screen text is often too small for"),
        line(25, 500, "an OCR engine, so it is scaled be-"),
        line(50, 200, "fore reading."),
        line(100, 500, "屏幕上的文字 通常"),
        line(125, 300, "很 小 。"),
        line(150, 500, "Ends with a full stop."),
        line(175, 500, "but is not short, so it goes on"),
        line(210, 300, ""),
    };
    EXPECT_EQ(AssembleOcrText(lines),
              QString::fromUtf8("Screen text is often too small for an OCR engine, so it is scaled before reading.\n"
                                "屏幕上的文字通常很小。\n"
                                "Ends with a full stop. but is not short, so it goes on"));
    EXPECT_EQ(AssembleOcrText({}), QString());
}

TEST(OcrText, ModuleAnswerIsParsedAndBrokenRowsSkipped) {
    // A row is four numbers, a tab and the text. The right and bottom edges lie outside the box: 1
    // 2 31 22 is 30 wide and 20 high.
    const QList<TOcrLine> lines = ParseOcrLines("1 2 31 22\tfirst line\nno tab here\n1 2 3\tbad box\n5 30 105 50\tsecond\n");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].Box, QRect(1, 2, 30, 20));
    EXPECT_EQ(lines[0].Text, "first line");
    EXPECT_EQ(lines[1].Text, "second");
}
