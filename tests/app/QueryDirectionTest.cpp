// The direction a query runs in, decided from its text's script and the set
// direction, as tables of cases; and the [cfg] AutoDirection switch.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "app/QueryDirection.h"
#include "app/WordButtons.h"
#include "platform/core/FileError.h"
#include "settings/DirectionSettings.h"
#include "tests/support/QtPrinters.h"

namespace {

constexpr std::int32_t zh = 2052, en = 1033, ja = 1041, ko = 1042;

QString U(const char *utf8) { return QString::fromUtf8(utf8); }

TEST(ScriptLanguage, NamesALanguageOnlyWhenTheScriptPlainlyDoes) {
    const struct {
        const char *text;
        std::int32_t lang;
    } cases[] = {
        {"学习", zh},
        {"我今天很忙。", zh},             // Chinese punctuation is no letter
        {"學習", zh},                     // traditional characters
        {"二〇二四年", zh},               // the ideographic zero
        {"\xF0\xA0\x80\x80", zh},         // U+20000, beyond the 16-bit range
        {"食べる", ja},                   // kanji with kana
        {"すし", ja},                     // kana alone
        {"ｽｼ", ja},                       // half-width katakana
        {"Tシャツを買った", ja},          // Latin letters inside Japanese
        {"학교", ko},                     // hangul
        {"Samsung 갤럭시", ko},           // Latin letters inside Korean
        {"run", en},                      //
        {"Hello, world! 42", en},         // digits and punctuation beside letters
        {"café", en},                     // accented Latin letters
        {"ＡＢＣ", en},                   // full-width Latin letters
        {"我用iPhone", 0},                // Chinese characters mixed with Latin letters
        {"2024", 0},                      // digits only
        {"?!…，。", 0},                   // punctuation only
        {"", 0},                          //
        {"привет", 0},                    // another script
        {"apple яблоко", 0},              // Latin mixed with another script
        {"かな 한글", 0},                 // kana mixed with hangul
    };
    for (const auto &c : cases) EXPECT_EQ(ScriptLanguage(U(c.text)), c.lang) << c.text;
    // Lone surrogates are no letter; a pair at the very end is read whole.
    EXPECT_EQ(ScriptLanguage(QChar(0xD800) + QStringLiteral("run") + QChar(0xDC00)), en);
    EXPECT_EQ(ScriptLanguage(QStringLiteral("x") + QChar(0xD840)), en);
    EXPECT_EQ(ScriptLanguage(QString(QChar(0xD840)) + QChar(0xDC00)), zh);
}

TEST(ChooseQueryDirection, SwitchesOnlyWhenTheScriptContradictsTheSetSource) {
    const struct {
        const char *text;
        std::int32_t setSrc, setTar;  // the set direction
        std::int32_t src, tar;        // the direction the query runs in
    } cases[] = {
        // The script agrees with the set source, or names no language.
        {"run", en, zh, en, zh},
        {"学习", zh, en, zh, en},
        {"食べる", ja, zh, ja, zh},
        {"학교", ko, zh, ko, zh},
        {"2024", en, zh, en, zh},
        {"...", zh, en, zh, en},
        {"我用iPhone", en, zh, en, zh},
        {"привет", en, zh, en, zh},
        // Kanji alone are Japanese too: Japanese set stays.
        {"経済", ja, zh, ja, zh},
        {"勉強", ja, en, ja, en},
        {"学习", ja, zh, ja, zh},  // even in simplified forms: the script alone cannot tell
        {"学习です", zh, ja, ja, zh},
        // The script names the set target: the direction turns round.
        {"学习", en, zh, zh, en},
        {"我今天很忙", en, zh, zh, en},
        {"学校", ko, zh, zh, ko},  // Korean is written in hangul; hanja alone are Chinese
        {"apple", zh, en, en, zh},
        {"食べる", zh, ja, ja, zh},
        {"학교", zh, ko, ko, zh},
        // A third language: from it into Chinese, Chinese staying on one side.
        {"食べる", en, zh, ja, zh},
        {"학교", zh, en, ko, zh},
        {"apple", zh, ja, en, zh},
        {"apple", ja, zh, en, zh},
        {"すし", ko, zh, ja, zh},
        // A set pair without Chinese (a hand-edited file): Chinese typed
        // finds no direction that keeps one of its sides.
        {"学习", en, ja, en, ja},
        {"학교", en, ja, ko, zh},
        // Codes outside the table are no language the script can name.
        {"学习", 1036, zh, zh, 1036},
    };
    for (const auto &c : cases) {
        const TQueryDirection d = ChooseQueryDirection(U(c.text), c.setSrc, c.setTar);
        EXPECT_EQ(d.Src, c.src) << c.text << " " << c.setSrc << "->" << c.setTar;
        EXPECT_EQ(d.Tar, c.tar) << c.text << " " << c.setSrc << "->" << c.setTar;
        EXPECT_EQ(d.Switched, c.src != c.setSrc || c.tar != c.setTar) << c.text;
    }
}

TEST(DirectionNote, NamesTheDirectionUsedOnlyWhenSwitched) {
    EXPECT_EQ(DirectionNote({zh, en, true}), QStringLiteral("已自动改为中文→英文"));
    EXPECT_EQ(DirectionNote({ja, zh, true}), QStringLiteral("已自动改为日文→中文"));
    EXPECT_TRUE(DirectionNote({en, zh, false}).isEmpty());
    EXPECT_TRUE(DirectionNoteDetail({en, zh, false}).isEmpty());
    EXPECT_TRUE(DirectionNoteDetail({zh, en, true}).contains(QStringLiteral("中文→英文")));
}

TEST(AutoDirectionSetting, OnUnlessZeroAndWrittenAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("cnfg.ini"));
    EXPECT_TRUE(ReadAutoDirection(file));  // no file
    const struct {
        const char *content;
        bool on;
    } cases[] = {{"[cfg]\nlangsrc=1033\n", true},
                 {"[cfg]\nAutoDirection=0\n", false},
                 {"[CFG]\nautodirection = 0\n", false},
                 {"[cfg]\nAutoDirection=1\n", true},
                 {"[cfg]\nAutoDirection=\n", true},
                 {"[cfg]\nAutoDirection=off\n", true},
                 {"[other]\nAutoDirection=0\n", true}};
    for (const auto &c : cases) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        EXPECT_EQ(ReadAutoDirection(file), c.on) << c.content;
    }
    // Written in place; the rest of the file stays.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[cfg]\r\nlangsrc=1033\r\n; mine\r\n\r\n[url]\r\nA=b\r\n");
    f.close();
    WriteAutoDirection(file, false);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[cfg]\r\nlangsrc=1033\r\n; mine\r\nAutoDirection=0\r\n\r\n[url]\r\nA=b\r\n"));
    f.close();
    EXPECT_FALSE(ReadAutoDirection(file));
    // A folder that does not exist: the error names the file.
    EXPECT_THROW(WriteAutoDirection(dir.filePath(QStringLiteral("none/cnfg.ini")), true), EFileError);
}

}  // namespace

// The program's own links carry any text through percent-encoding whole:
// delimiters inside a value never split it.
TEST(ProgramLinks, ValuesComeBackAsTheyWent) {
    const QString texts[] = {QStringLiteral("go"),          QStringLiteral("a&b=c#d?e"),   QStringLiteral("100% + 1"),
                             QStringLiteral("食べる 학교"), QStringLiteral("line\nnext"), QStringLiteral("")};
    for (const QString &text : texts) {
        const QString link = ProgramLink(QStringLiteral("speak"), {{QStringLiteral("lang"), QStringLiteral("en")},
                                                                   {QStringLiteral("text"), text}});
        const QUrl url(link + QStringLiteral("&id=pelloraBtn3"));
        EXPECT_EQ(url.scheme(), QStringLiteral("pellora")) << link.toStdString();
        EXPECT_EQ(url.path(), QStringLiteral("speak"));
        EXPECT_EQ(ProgramLinkValue(url, QStringLiteral("text")), text) << link.toStdString();
        EXPECT_EQ(ProgramLinkValue(url, QStringLiteral("lang")), QStringLiteral("en"));
        EXPECT_EQ(ProgramLinkValue(url, QStringLiteral("id")), QStringLiteral("pelloraBtn3"));
        EXPECT_EQ(ProgramLinkValue(url, QStringLiteral("tab")), QString());
    }
}
