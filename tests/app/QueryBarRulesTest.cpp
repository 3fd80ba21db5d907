// The query bar's rules that need no window, as tables of cases.
#include <gtest/gtest.h>

#include <QString>

#include "app/QueryBarRules.h"
#include "app/uHuaci.h"
#include "tests/support/QtPrinters.h"

namespace {

// The cut-off is the character code, not Unicode's idea of white space: codes 0 to 32 go from both
// ends, so NUL, 1 and 31 vanish like blanks, while U+3000, U+00A0 and U+007F stay. Blanks between
// words are kept, and a text of blanks alone comes back empty.
TEST(TrimQueryText, RemovesCodes32AndBelowAtBothEndsOnly) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("apple"), QStringLiteral("apple")},
        {QStringLiteral("  apple \t\r\n"), QStringLiteral("apple")},
        {QString(QChar(0)) + QStringLiteral("a b") + QChar(31) + QChar(1), QStringLiteral("a b")},
        {QStringLiteral(" \t \r\n "), QString()},
        {QString(), QString()},
        // Ideographic space, no-break space and DEL are not blanks here.
        {QStringLiteral("\u3000苹果\u3000"), QStringLiteral("\u3000苹果\u3000")},
        {QStringLiteral(" \u00A0x\u00A0 "), QStringLiteral("\u00A0x\u00A0")},
        {QStringLiteral("\u007Fx "), QStringLiteral("\u007Fx")},
        {QStringLiteral("  a  b  "), QStringLiteral("a  b")},
    };
    // QString compares null and empty as equal, so the rows expecting QString() accept either.
    for (const auto &c : cases) EXPECT_EQ(TrimQueryText(c.in), c.out) << c.in.toStdString();
}

// Case folding has to reach beyond ASCII, as the German and Cyrillic rows show. A trailing blank
// already makes a different text, so trimming must come before the comparison.
TEST(SameHistoryText, IgnoresLetterCaseOnly) {
    const struct {
        QString a, b;
        bool same;
    } cases[] = {
        {QStringLiteral("apple"), QStringLiteral("Apple"), true},
        {QStringLiteral("APPLE"), QStringLiteral("apple"), true},
        {QStringLiteral("Ärger"), QStringLiteral("äRGER"), true},
        {QStringLiteral("Привет"), QStringLiteral("пРИВЕТ"), true},
        {QStringLiteral("苹果"), QStringLiteral("苹果"), true},
        {QStringLiteral("apple"), QStringLiteral("apple "), false},
        {QStringLiteral("apple"), QStringLiteral("appel"), false},
        // Width and accents make different queries.
        {QStringLiteral("ａｐｐｌｅ"), QStringLiteral("apple"), false},
        {QStringLiteral("résumé"), QStringLiteral("resume"), false},
        {QString(), QString(), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SameHistoryText(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
}

// Index 0 is the most recent entry, so next raises the index towards older entries and prior
// lowers it. Neither wraps round: with 3 entries, next stays at 2 and prior stays at 0.
TEST(HistoryStepping, PriorAndNextStayInsideTheList) {
    const struct {
        int selected, count, prior, next;
    } cases[] = {
        {-1, 3, -1, 0},  // nothing selected: next picks the most recent entry
        {0, 3, 0, 1},   {1, 3, 0, 2}, {2, 3, 1, 2}, {-1, 0, -1, -1},  // empty list: nothing to select
        {0, 1, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PriorHistoryIndex(c.selected, c.count), c.prior) << c.selected << "/" << c.count;
        // An upper bound of count - 1 fits every row: from -1 in an empty list, the step to 0 is
        // held back to -1.
        EXPECT_EQ(NextHistoryIndex(c.selected, c.count), c.next) << c.selected << "/" << c.count;
    }
}

// The pages do not follow the order of the flags: the second flag gives page 3 and the third gives
// page 2.
TEST(SettingsPageForMode, FollowsThePressedButton) {
    EXPECT_EQ(SettingsPageForMode(true, false, false), 1);
    EXPECT_EQ(SettingsPageForMode(false, true, false), 3);
    EXPECT_EQ(SettingsPageForMode(false, false, true), 2);
    // No flag set is a valid state; the window tests reach it by pressing btnOrder.
    EXPECT_EQ(SettingsPageForMode(false, false, false), 0);
}

// Each side is looked up on its own, so an unknown code leaves the other side's name intact.
// Unknown codes appear as signed decimals, zero and negative ones included.
TEST(DirectionText, NamesFromTheLanguageTable) {
    const struct {
        std::int32_t src, tar;
        QString text;
    } cases[] = {
        {1033, 2052, QStringLiteral("翻译方向: 英文->中文")},
        {2052, 1041, QStringLiteral("翻译方向: 中文->日文")},
        {1042, 2052, QStringLiteral("翻译方向: 韩文->中文")},
        // Codes outside the table (a hand-edited settings file) stay readable.
        {1036, 2052, QStringLiteral("翻译方向: 未知(1036)->中文")},
        {2052, 0, QStringLiteral("翻译方向: 中文->未知(0)")},
        {-1, -2052, QStringLiteral("翻译方向: 未知(-1)->未知(-2052)")},
    };
    for (const auto &c : cases) EXPECT_EQ(DirectionText(c.src, c.tar), c.text);
}

TEST(PortalUrl, HostSlashPageTakenLiterally) {
    EXPECT_EQ(PortalUrl(QStringLiteral("https://portal.example"), QStringLiteral("dialog.php?do=x&v=1")),
              QStringLiteral("https://portal.example/dialog.php?do=x&v=1"));
    // Placeholders inside the parts are not expanded again.
    EXPECT_EQ(PortalUrl(QStringLiteral("http://h/%1"), QStringLiteral("p%2")), QStringLiteral("http://h/%1/p%2"));
    // The slash is added even between two empty parts.
    EXPECT_EQ(PortalUrl(QString(), QString()), QStringLiteral("/"));
}

}  // namespace

namespace {

TEST(THuaciObj, StartsOffWithoutCallbacksAndNeverCallsBack) {
    THuaciObj huaci;
    EXPECT_FALSE(huaci.OnHuaciText);
    EXPECT_FALSE(huaci.OnQuciText);
    EXPECT_FALSE(huaci.Huaci());
    EXPECT_FALSE(huaci.Quci());
    // Both callbacks share one counter, so a call from either switch would show.
    int calls = 0;
    huaci.OnHuaciText = [&](const char16_t *) { ++calls; };
    huaci.OnQuciText = [&](const char16_t *) { ++calls; };
    // No capture mechanism is built in: the switches only record their state.
    huaci.SetHuaci(true);
    huaci.SetQuci(true);
    EXPECT_TRUE(huaci.Huaci());
    EXPECT_TRUE(huaci.Quci());
    // Switching one off must leave the other on, since the two states are independent.
    huaci.SetHuaci(false);
    EXPECT_FALSE(huaci.Huaci());
    EXPECT_TRUE(huaci.Quci());
    // Checked last, to cover switching off as well as on.
    EXPECT_EQ(calls, 0);
}

}  // namespace
