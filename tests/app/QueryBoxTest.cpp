// The query box driven like a user: real key presses, the real drop-down
// list and the real inline completion.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "app/QueryBox.h"
#include "tests/app/QueryBarTestUtil.h"
#include "tests/support/Wait.h"

namespace {

// Drives a real TQueryBox with key presses, mouse clicks and focus changes, and checks the three
// things a user can see of it: the entry list, the selected index and the text. The fixture builds
// a fresh window for each test and hands over only once the box has the focus. The tests then fill
// the list with SetEntries, act through Type, Key or PromoteEntry, and compare. Index and text are
// checked separately, because the box lets them disagree.
class QueryBoxTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test types into a box that
    // never got the focus.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        box = new TQueryBox(window.get());
        other = new QPushButton(QStringLiteral("elsewhere"), window.get());
        layout->addWidget(box);
        layout->addWidget(other);
        window->resize(300, 100);
        window->show();
        ASSERT_TRUE(WaitExposed(window.get()));
        window->activateWindow();
        box->setFocus();
        // The focus arrives through the event loop after activation, hence a wait instead of a
        // single check.
        ASSERT_TRUE(WaitUntil([&] { return box->lineEdit()->hasFocus(); }));
    }
    // Inserts at the cursor and does not replace what is there, so a test that needs fresh text
    // clears the line edit first.
    void Type(const QString &text) { QTest::keyClicks(box, text); }
    void Key(Qt::Key key) { QTest::keyClick(box, key); }

    // Owns both widgets below as their Qt parent; the raw pointers are good only as long as it
    // lives.
    std::unique_ptr<QWidget> window;
    TQueryBox *box = nullptr;
    QPushButton *other = nullptr;
};

TEST_F(QueryBoxTest, PromoteMovesToFrontKeepingTheEntrysCase) {
    // The search ignores case but the stored spelling wins: "Apple" finds "apple" at index 3 and
    // moves it to 0, still in lower case.
    const struct {
        QStringList before;
        const char *query;
        QStringList after;
    } cases[] = {
        {L({"x", "y", "z", "apple"}), "Apple", L({"apple", "x", "y", "z"})},
        {L({"apple", "x"}), "APPLE", L({"apple", "x"})},  // already first: unchanged
        {L({"x", "y"}), "new", L({"new", "x", "y"})},     // absent: inserted
        {QStringList(), "first", L({"first"})},
        {L({"a", "B", "b"}), "b", L({"B", "a", "b"})},  // the first match moves
        {L({"a", "", "c"}), "c", L({"c", "a", ""})},    // empty entries are entries
        {L({"Ärger", "x"}), "x", L({"x", "Ärger"})},
    };
    for (const auto &c : cases) {
        box->SetEntries(c.before);
        box->PromoteEntry(QString::fromUtf8(c.query));
        EXPECT_EQ(box->Entries(), c.after) << c.query;
    }
}

TEST_F(QueryBoxTest, PromoteLeavesTheTextAndTheSelectedIndexAlone) {
    box->SetEntries(L({"c", "b", "a"}));
    box->SelectIndex(2);
    ASSERT_EQ(box->currentText(), QStringLiteral("a"));
    // Moving the selected entry, or inserting before it, does not move the
    // selection with it.
    box->PromoteEntry(QStringLiteral("a"));
    // Index 2 now holds "b" while the text still says "a".
    EXPECT_EQ(box->Entries(), L({"a", "c", "b"}));
    EXPECT_EQ(box->SelectedIndex(), 2);
    EXPECT_EQ(box->currentText(), QStringLiteral("a"));
    box->lineEdit()->clear();
    Type(QStringLiteral("  New one "));
    box->PromoteEntry(QStringLiteral("New one"));
    EXPECT_EQ(box->Entries(), L({"New one", "a", "c", "b"}));
    // The typed text with its spaces equals no entry, and inserting the trimmed form does not
    // select it.
    EXPECT_EQ(box->SelectedIndex(), -1);
    EXPECT_EQ(box->currentText(), QStringLiteral("  New one "));
    // The first entry of an empty box does not replace the text either.
    box->SetEntries({});
    box->lineEdit()->setText(QStringLiteral(" x "));
    box->PromoteEntry(QStringLiteral("x"));
    // A plain QComboBox makes the first item added to an empty list current, which would show "x"
    // without its spaces.
    EXPECT_EQ(box->currentText(), QStringLiteral(" x "));
}

TEST_F(QueryBoxTest, TypingSetsTheIndexOfTheTypedText) {
    box->SetEntries(L({"pear", "apple", "Plum"}));
    EXPECT_EQ(box->SelectedIndex(), -1);
    // The whole text is compared without regard to case, so "plum" finds "Plum" at index 2.
    Type(QStringLiteral("plum"));
    EXPECT_EQ(box->SelectedIndex(), 2);
    Type(QStringLiteral("s"));
    EXPECT_EQ(box->SelectedIndex(), -1);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(box->SelectedIndex(), 2);
    // Typing never changes the text the user typed.
    EXPECT_EQ(box->currentText(), QStringLiteral("plum"));
}

TEST_F(QueryBoxTest, ArrowKeysStepLikePreviousAndNext) {
    box->SetEntries(L({"c", "b", "a"}));
    // The steps build on each other, each starting at the index the last one left. Neither end
    // wraps: Down at 2 stays at 2, Up at 0 stays at 0, and Up with nothing selected stays at -1.
    const struct {
        Qt::Key key;
        int index;
        const char *text;
    } steps[] = {
        {Qt::Key_Up, -1, ""},   {Qt::Key_Down, 0, "c"}, {Qt::Key_Down, 1, "b"},   {Qt::Key_Down, 2, "a"},
        {Qt::Key_Down, 2, "a"}, {Qt::Key_Up, 1, "b"},   {Qt::Key_PageUp, 0, "c"}, {Qt::Key_Up, 0, "c"},
    };
    for (const auto &s : steps) {
        Key(s.key);
        EXPECT_EQ(box->SelectedIndex(), s.index);
        EXPECT_EQ(box->currentText(), QString::fromUtf8(s.text));
    }
}

TEST_F(QueryBoxTest, EnterTakesTheEntrysCaseAndReportsTheKey) {
    box->SetEntries(L({"x", "y", "z", "apple"}));
    QStringList textAtKey;
    QList<QChar> keys;
    QObject::connect(box, &TQueryBox::KeyPress, [&](QChar key) {
        keys << key;
        // Reading the text inside the signal proves that the entry's case is already in place when
        // the key is reported. Return and Enter both arrive as 13.
        if (key.unicode() == 13) textAtKey << box->currentText();
    });
    Type(QStringLiteral("Zz"));
    Key(Qt::Key_Return);
    box->lineEdit()->clear();
    Type(QStringLiteral("Z"));
    Key(Qt::Key_Enter);
    // Text that only starts like an entry is completed inline; Enter then
    // takes the entry's own letter case.
    box->lineEdit()->clear();
    Type(QStringLiteral("APP"));
    EXPECT_EQ(box->currentText(), QStringLiteral("APPle"));
    Key(Qt::Key_Return);
    EXPECT_EQ(textAtKey, L({"Zz", "z", "apple"}));
    EXPECT_EQ(keys.count(QChar(13)), 3);
    EXPECT_TRUE(keys.contains(QChar(u'Z')));
    // Enter added nothing.
    EXPECT_EQ(box->Entries(), L({"x", "y", "z", "apple"}));
}

TEST_F(QueryBoxTest, CompletesFromTheMostRecentMatchingEntry) {
    box->SetEntries(L({"banana", "apricot", "apple", "Apex"}));
    const struct {
        // List order decides, front first: "ap" fits three entries and takes "apricot" at index 1.
        // Only the missing rest is added, so "APE" becomes "APEx", and a letter that fits no entry
        // replaces the proposed rest, as in "apz".
        const char *typed, *shown;
    } cases[] = {
        {"ap", "apricot"}, {"app", "apple"}, {"APE", "APEx"}, {"apz", "apz"}, {"b", "banana"},
    };
    for (const auto &c : cases) {
        box->lineEdit()->clear();
        Type(QString::fromUtf8(c.typed));
        EXPECT_EQ(box->currentText(), QString::fromUtf8(c.shown)) << c.typed;
    }
}

TEST_F(QueryBoxTest, LosingTheFocusKeepsTheTypedText) {
    box->SetEntries(L({"x", "apple"}));
    Type(QStringLiteral("Apple"));
    other->setFocus();
    EXPECT_TRUE(WaitUntil([&] { return other->hasFocus(); }));
    // Unlike Enter, leaving the box does not take over the entry's spelling "apple".
    EXPECT_EQ(box->currentText(), QStringLiteral("Apple"));
    EXPECT_EQ(box->SelectedIndex(), 1);
    EXPECT_EQ(box->Entries(), L({"x", "apple"}));
}

TEST_F(QueryBoxTest, ChoosingFromTheDropDownListSelectsThatEntry) {
    box->SetEntries(L({"c", "b", "b", "a"}));
    // Matches no entry, so the index checked later can only come from the click.
    Type(QStringLiteral("zzz"));
    box->showPopup();
    QAbstractItemView *view = box->view();
    ASSERT_TRUE(WaitUntil([&] { return view->isVisible(); }));
    // The second "b": the index is the chosen row, not the first equal entry.
    const QRect row = view->visualRect(view->model()->index(2, 0));
    // visualRect gives viewport coordinates, so the click must go to the viewport and not to the
    // view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(WaitUntil([&] { return !view->isVisible(); }));
    EXPECT_EQ(box->SelectedIndex(), 2);
    EXPECT_EQ(box->currentText(), QStringLiteral("b"));
    // A new query goes in front; the selected index stays a number.
    box->PromoteEntry(QStringLiteral("new"));
    // The list is now new, c, b, b, a: index 2 has passed from the second "b" to the first, and
    // Down reaches the second at 3.
    EXPECT_EQ(box->SelectedIndex(), 2);
    Key(Qt::Key_Down);
    EXPECT_EQ(box->SelectedIndex(), 3);
    EXPECT_EQ(box->currentText(), QStringLiteral("b"));
}

}  // namespace
