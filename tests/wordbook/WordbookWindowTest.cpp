// The wordbook window on the display: search, both orders, a note kept,
// a word removed, a word looked up again.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "wordbook/ui/WordbookWindow.h"

using namespace pellora::wordbook;

namespace {

// The first column of the rows from top to bottom, which is the word in the order the user sees.
QStringList Shown(QTreeWidget *list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
    return out;
}

// Finds a button by its exact label, so a changed label needs a change here too.
QPushButton *Button(QWidget *w, const QString &text) {
    for (auto *b : w->findChildren<QPushButton *>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

TEST(WordbookWindow, SearchesSortsKeepsNotesRemovesAndLooksUp) {
    QTemporaryDir dir;
    auto book = std::make_shared<Wordbook>(dir.filePath("w.sqlite"));
    struct {
        const char *word, *reading, *sense, *from, *to;
        // An age in seconds, not a date: a larger number means an older word.
        qint64 added;
    } words[] = {{"go", "gəʊ", "vi. 去；走", "en", "zh", 3000},
                 {"apple", "'æpl", "n. 苹果", "en", "zh", 2000},
                 {"学习", "xué xí", "to learn；to study", "zh", "en", 4000},
                 {"行く", "いく", "去", "ja", "zh", 1000}};
    for (const auto &w : words) {
        Entry e;
        e.Word = w.word;
        e.Reading = w.reading;
        e.Senses = {w.sense};
        e.From = w.from;
        e.To = w.to;
        // Turns the age into a date in milliseconds. 行く was added 1000 s ago and is the newest, 学习
        // with 4000 s the oldest, which gives the first order expected below.
        e.Added = QDateTime::currentMSecsSinceEpoch() - w.added * 1000;
        book->Add(e);
    }
    TWordbookWindow window(book, AnkiSettings{});
    window.show();
    // Typed keys are sent to the widgets only once the window is really on the display.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *list = window.findChild<QTreeWidget *>("WordbookList");
    auto *search = window.findChild<QLineEdit *>("WordbookSearch");
    auto *order = window.findChild<QComboBox *>("WordbookOrder");
    auto *note = window.findChild<QPlainTextEdit *>("WordbookNote");
    ASSERT_TRUE(list && search && order && note);
    EXPECT_EQ(Shown(list), QStringList({"行く", "apple", "go", "学习"}));
    order->setCurrentIndex(1);  // by word: letters, then characters by code point
    // 学 is U+5B66 and 行 is U+884C, so 学习 comes first.
    EXPECT_EQ(Shown(list), QStringList({"apple", "go", "学习", "行く"}));

    // Row 1 is "go" in the order by word; the row numbers below also depend on that order.
    list->setCurrentItem(list->topLevelItem(1));
    QTest::keyClicks(note, "irregular: went, gone");
    Button(&window, "保存笔记")->click();
    // Read from the shared book, so the note was stored and not just shown.
    EXPECT_EQ(book->Find("go", "en", "zh")->Note, "irregular: went, gone");
    QTest::keyClicks(search, "GONE");  // notes are searched too
    EXPECT_EQ(Shown(list), QStringList({"go"}));
    // Brings all four rows back, which the selection of row 3 needs.
    search->clear();

    // A picture is saved only when this variable names a folder.
    const QString shots = qEnvironmentVariable("PELLORA_SHOTS");
    if (!shots.isEmpty()) window.grab().save(shots + "/wordbook-window.png");

    // Must exist before the click, since a spy records only later signals.
    QSignalSpy lookUp(&window, &TWordbookWindow::LookUpRequested);
    list->setCurrentItem(list->topLevelItem(3));
    Button(&window, "再查")->click();
    ASSERT_EQ(lookUp.size(), 1);
    // The signal carries the word and its own direction, here ja to zh.
    EXPECT_EQ(lookUp[0], QVariantList({"行く", "ja", "zh"}));

    list->setCurrentItem(list->topLevelItem(0));
    Button(&window, "删除")->click();
    EXPECT_EQ(Shown(list), QStringList({"go", "学习", "行く"}));
    // Gone from the store as well as from the list.
    EXPECT_FALSE(book->Find("apple", "en", "zh"));
}
