// The wordbook's store and how a dictionary answer becomes an entry.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <csignal>

#include "wordbook/DictEntry.h"
#include "wordbook/Wordbook.h"

using namespace pellora::wordbook;

namespace {

// Leaves Added, Note and Example unset, so a test that depends on one of them sets it itself.
Entry Word(const QString &word, const QStringList &senses = {"n. 苹果"}, const QString &from = "en",
           const QString &to = "zh") {
    Entry e;
    e.Word = word;
    e.From = from;
    e.To = to;
    e.Reading = "'æpl";
    e.Senses = senses;
    e.Source = "ECDICT";
    return e;
}

QStringList Words(const QList<Entry> &list) {
    QStringList out;
    for (const auto &e : list) out << e.Word;
    return out;
}

}  // namespace

// The first block fills the book and closes it, so that the checks after it read what reached the
// file and not what an open object remembers.
TEST(Wordbook, KeepsFindsUpdatesAndRemovesWords) {
    QTemporaryDir dir;
    const QString file = dir.filePath("data/wordbook.sqlite");  // its folder is made
    // Declared outside the block because the id must still be valid for the reopened book.
    std::int64_t appleId = 0;
    {
        Wordbook book(file);
        Entry apple = Word("apple");
        apple.Added = 1000;
        apple.Example = "An apple a day.";
        appleId = book.Add(apple);
        Entry zebra = Word("Zebra", {"n. 斑马"});
        zebra.Added = 3000;
        book.Add(zebra);
        Entry go = Word("go", {"v. 去"});
        go.Added = 2000;
        book.Add(go);
        book.Add(Word("apple", {"n. 苹果"}, "en", "ja"));  // another direction is another word
        EXPECT_TRUE(book.SetNote(appleId, "red or green"));
        // Kept again: new senses, the note, date and example stay.
        Entry again = Word("apple", {"n. 苹果", "n. 苹果树"});
        // Word, source language and target language together identify an entry; adding the same
        // three again updates the row and returns its id.
        EXPECT_EQ(book.Add(again), appleId);
    }
    Wordbook book(file);  // everything is still there after reopening
    auto apple = book.Find("apple", "en", "zh");
    ASSERT_TRUE(apple);
    EXPECT_EQ(apple->Senses, QStringList({"n. 苹果", "n. 苹果树"}));
    EXPECT_EQ(apple->Note, "red or green");
    EXPECT_EQ(apple->Example, "An apple a day.");
    EXPECT_EQ(apple->Added, 1000);
    // The direction counts in its order: en to zh is not zh to en.
    EXPECT_FALSE(book.Find("apple", "zh", "en"));

    // Sorting ignores case; by plain character codes "Zebra" would come before "apple". The two
    // apples are the two directions.
    EXPECT_EQ(Words(book.List({}, Order::Word)), QStringList({"apple", "apple", "go", "Zebra"}));
    const QStringList newest = Words(book.List({}, Order::NewestFirst));
    // Only the last three are compared, with dates 3000, 2000 and 1000. The en to ja apple was
    // added without a date, so it is left out of the comparison.
    EXPECT_EQ(newest.mid(newest.size() - 3), QStringList({"Zebra", "go", "apple"}));
    // Search covers the word, senses and note; its text is only ever a value.
    EXPECT_EQ(Words(book.List("斑马")), QStringList({"Zebra"}));
    // The search ignores case and finds this word through its note, "red or green".
    EXPECT_EQ(Words(book.List("GREEN")), QStringList({"apple"}));
    // % and _ are wildcards in an SQL LIKE pattern and would match every row if they were not
    // escaped; the third text would end a quoted string if it were pasted into the statement.
    for (const QString &odd : {"%", "_", "\"); DROP TABLE words; --"})
        EXPECT_TRUE(book.List(odd).isEmpty()) << odd.toStdString();
    // Word() gives all entries the same reading, so this finds the three en to zh words and the en
    // to ja apple.
    EXPECT_EQ(book.List("'æ").size(), 4);  // every reading here

    EXPECT_TRUE(book.Remove(appleId));
    // Removing an id that is gone is no error; it returns false.
    EXPECT_FALSE(book.Remove(appleId));
    EXPECT_FALSE(book.Get(appleId));
    EXPECT_EQ(book.List().size(), 3);
    // A word of spaces alone counts as empty and is refused.
    EXPECT_THROW(book.Add(Word("  ")), WordbookError);
}

TEST(Wordbook, QueuesChangedWordsForAnki) {
    QTemporaryDir dir;
    Wordbook book(dir.filePath("w.sqlite"));
    const auto a = book.Add(Word("apple"));
    book.Add(Word("pear"));
    QList<Entry> pending = book.PendingForAnki();
    EXPECT_EQ(Words(pending), QStringList({"apple", "pear"}));
    // Takes the entry as it was read, not just its id, so that the book can tell which state was
    // sent.
    book.MarkSentToAnki(pending[0]);
    EXPECT_EQ(Words(book.PendingForAnki()), QStringList({"pear"}));
    book.MarkSentToAnki(pending[1]);
    EXPECT_TRUE(book.PendingForAnki().isEmpty());
    book.SetNote(a, "changed");  // a change is sent again
    pending = book.PendingForAnki();
    EXPECT_EQ(Words(pending), QStringList({"apple"}));
    // Changed again while the earlier state was being sent: still waiting.
    book.SetNote(a, "changed twice");
    // pending[0] still carries the note "changed" while the book holds "changed twice". Marking
    // the old state must not take the word off the queue, or the second change would never reach
    // Anki. A sender must therefore pass the entry it really sent.
    book.MarkSentToAnki(pending[0]);
    EXPECT_EQ(Words(book.PendingForAnki()), QStringList({"apple"}));
}

// A disk that fills up in the middle of a write: the write fails with a
// reason, the words kept before stay, and later writes work again.
TEST(Wordbook, FullDiskKeepsEarlierWords) {
    QTemporaryDir dir;
    const QString file = dir.filePath("w.sqlite");
    Wordbook book(file);
    // Kept before the limit is set; these are the words that must survive.
    for (const char *w : {"one", "two", "three"}) book.Add(Word(w));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
    rlimit small = old;
    // 48 KiB is 49,152 bytes, while the senses of the word added below have 200,000 characters, so
    // its write cannot fit.
    small.rlim_cur = 48 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString why;
    try {
        book.Add(Word("huge", QStringList(200, QString(1000, QChar('x')))));
    } catch (const WordbookError &e) {
        why = QString::fromUtf8(e.what());
    }
    // Restored before any check, since the limit would also hit the later writes and the other
    // tests of this process.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(why.startsWith("Cannot keep the word")) << why.toStdString();

    EXPECT_EQ(Words(book.List({}, Order::Word)), QStringList({"one", "three", "two"}));
    // Uses the object whose write has just failed: the failure must not leave it stuck in an open
    // transaction.
    book.Add(Word("four"));
    // A second connection reads the file while the first is still open, which shows that "four"
    // was committed.
    Wordbook reopened(file);
    EXPECT_EQ(Words(reopened.List({}, Order::Word)), QStringList({"four", "one", "three", "two"}));
}

// A program killed at any moment after a word was kept: the word is there.
TEST(Wordbook, KilledProgramKeepsWhatItKept) {
    QTemporaryDir dir;
    const QString file = dir.filePath("w.sqlite");
    // No book is open in the parent at this point; an SQLite connection must not be carried across
    // a fork, so the child opens its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            Wordbook book(file);
            book.Add(Word("kept"));
        } catch (...) {
            // With _exit the child leaves without running the exit handlers or flushing the output
            // buffers it copied from the test program.
            _exit(1);
        }
        // SIGKILL cannot be caught, so the process gets no chance to tidy up.
        std::raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // True only when the child died by a signal. If keeping the word threw, the child exited with
    // 1 and the test stops here instead of blaming the missing word.
    ASSERT_TRUE(WIFSIGNALED(status));
    Wordbook book(file);
    EXPECT_TRUE(book.Find("kept", "en", "zh"));
}

TEST(Wordbook, RefusesFilesItCannotUse) {
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.sqlite");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Lacks the header every SQLite database starts with.
    f.write(QByteArray(4096, 'j'));
    f.close();
    // Braces are needed: with parentheses the statement would declare a variable named junk.
    EXPECT_THROW(Wordbook{junk}, WordbookError);
    QFile check(junk);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray(4096, 'j'));  // left as it was

    const QString newer = dir.filePath("newer.sqlite");
    { Wordbook book(newer); }
    {
        // Written by a later version of the schema.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
        db.setDatabaseName(newer);
        ASSERT_TRUE(db.open());
        // user_version is a number SQLite stores in the file for the application's own use; 99
        // plays a schema from the future.
        QSqlQuery(db).exec("PRAGMA user_version=99");
        db.close();
    }
    // Only after the block, when db no longer holds the connection.
    QSqlDatabase::removeDatabase("newer");
    try {
        Wordbook book(newer);
        ADD_FAILURE() << "a newer wordbook was opened";
    } catch (const WordbookError &e) {
        // The text is checked too, so that a refusal for some other reason does not pass.
        EXPECT_NE(std::string(e.what()).find("newer Pellora"), std::string::npos) << e.what();
    }
}

TEST(DictEntry, TakesTheDictionaryFormReadingAndFirstSenses) {
    struct Case {
        const char *name;
        QString query;
        QList<AnswerLine> answer;
        QString word, reading;
        QStringList senses;
    };
    // A line without meanings such as "go /gəʊ/" gives word and reading. A line such as "went：go
    // 的过去式" leads on to the base form, unless a headword with senses came before it, as with
    // "better". Part-of-speech labels stay in front of their senses, while pinyin, kana and hanja
    // become the reading. Meanings of one line are joined by "；", and at most three lines are
    // kept: "went" has four and loses "x. b".
    const QList<Case> cases = {
        {"ECDICT headword",
         "apple",
         {{"apple /'æpl/", {}}, {"n.", {"苹果", "苹果树"}}, {"柯林斯 ★★★", {}}},
         "apple",
         "'æpl",
         {"n. 苹果；苹果树"}},
        {"ECDICT inflected form",
         "went",
         {{"went：go 的过去式", {}}, {"go /gəʊ/", {}}, {"vi.", {"去"}}, {"n.", {"尝试"}}, {"v.", {"a"}}, {"x.", {"b"}}},
         "go",
         "gəʊ",
         {"vi. 去", "n. 尝试", "v. a"}},
        {"a form that is a word of its own comes first",
         "better",
         {{"better /'betə/", {}}, {"adj.", {"更好的"}}, {"better：good 的比较级", {}}, {"good /gʊd/", {}}},
         "better",
         "'betə",
         {"adj. 更好的"}},
        {"CC-CEDICT pinyin", "学习", {{"xue2 xi2", {"to learn", "to study"}}}, "学习", "xue2 xi2", {"to learn；to study"}},
        {"EDICT kana", "行く", {{"行く【いく】", {"去"}}}, "行く", "いく", {"去"}},
        {"EDICT conjugated form",
         "行った",
         {{"行った：行く 的过去式", {}}, {"行く【いく】", {"去"}}},
         "行く",
         "いく",
         {"去"}},
        {"Korean hanja", "학교", {{"학교（學校）", {"学校"}}}, "학교", "學校", {"学校"}},
        {"WordNet label stays with its sense", "run", {{"n.", {"a score in baseball"}}}, "run", "", {"n. a score in baseball"}},
        {"no answer", "  word  ", {}, "word", "", {}},
    };
    for (const Case &c : cases) {
        // With no answer at all the entry still has the trimmed query as its word, and its empty
        // senses tell the caller that nothing was found.
        const Entry e = EntryFromAnswer(c.query, c.answer);
        EXPECT_EQ(e.Word, c.word) << c.name;
        EXPECT_EQ(e.Reading, c.reading) << c.name;
        EXPECT_EQ(e.Senses, c.senses) << c.name;
    }
}
