// The wordbook as an Anki deck file and as CSV, read back by SQLite, by
// unzip and by an independent reader of deck files (the npm package
// anki-reader, run with node).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include "wordbook/Export.h"

using namespace pellora::wordbook;

namespace {

// The tests rely on this order: index 0 is the entry with every text field filled, index 1 a copy
// that keeps only its direction, source and date, so that empty fields and markup characters are
// covered too.
QList<Entry> Sample() {
    Entry apple;
    apple.Word = "apple";
    apple.From = "en";
    apple.To = "zh";
    apple.Reading = "'æpl";
    apple.Senses = {"n. 苹果", "n. 苹果树"};
    apple.Example = "She ate an apple, \"slowly\".";
    apple.Source = "ECDICT";
    apple.Note = "line one\nline two";
    // Milliseconds since the epoch; this is 2023-11-14T22:13:20Z, the date the CSV tests expect.
    apple.Added = 1700000000000;
    Entry tag = apple;
    tag.Word = "<b>&";  // shown as text, never as markup
    tag.Reading.clear();
    tag.Senses = {"x"};
    tag.Example.clear();
    tag.Note.clear();
    return {apple, tag};
}

// Waits up to two minutes and returns standard output followed by standard error, so a caller that
// parses the result as JSON needs a program that prints nothing on the error side. A program that
// crashed gives exit code -1.
QString RunProgram(const QString &program, const QStringList &args, int *exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

struct Note {
    qint64 Id;
    QString Guid;
    // In the order of the note type's fields, which ReadBack checks: index 0 is Word, index 2 is
    // Meaning.
    QStringList Fields;
};

// The notes of a deck file, through unzip and SQLite; checks the collection
// on the way.
QList<Note> ReadBack(const QString &apkg, const QString &work) {
    int code = -1;
    // Tests the checksums of the packed files before anything is unpacked.
    const QString test = RunProgram("unzip", {"-t", apkg}, &code);
    EXPECT_EQ(code, 0) << test.toStdString();
    // With -o unzip overwrites without asking; a question would leave it waiting for an answer.
    RunProgram("unzip", {"-o", "-d", work, apkg}, &code);
    EXPECT_EQ(code, 0);
    QFile media(work + "/media");
    EXPECT_TRUE(media.open(QIODevice::ReadOnly));
    // An empty JSON object: the deck brings no media files.
    EXPECT_EQ(media.readAll(), "{}");
    QList<Note> notes;
    {
        // The connection has a name of its own, and the block around it ends the life of db and q
        // before removeDatabase, which Qt requires; a query still alive there would lose its
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "readback");
        db.setDatabaseName(work + "/collection.anki2");
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("SELECT ver, models, decks FROM col"));
        EXPECT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 11);
        const QJsonObject models = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
        const QJsonObject decks = QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object();
        EXPECT_EQ(models.size(), 1);
        const QJsonObject model = models.begin()->toObject();
        EXPECT_EQ(model["name"].toString(), "Pellora");
        QStringList names;
        for (const auto &f : model["flds"].toArray()) names << f.toObject()["name"].toString();
        EXPECT_EQ(names, QStringList({"Word", "Reading", "Meaning", "Example", "Source"}));
        EXPECT_EQ(model["tmpls"].toArray().size(), 1);
        // Stays 0 when no deck has the expected name. The deck is searched for by name because the
        // collection may hold others, while exactly one note type is allowed.
        qint64 deckId = 0;
        for (const auto &d : decks)
            if (d.toObject()["name"].toString() == "Pellora") deckId = d.toObject()["id"].toVariant().toLongLong();
        EXPECT_NE(deckId, 0);
        // Every card of a note is in the deck, every note of the note type.
        EXPECT_TRUE(q.exec("SELECT count(*) FROM cards c JOIN notes n ON n.id = c.nid WHERE c.did = " +
                           QString::number(deckId) + " AND n.mid = " + model["id"].toString()));
        EXPECT_TRUE(q.next());
        // The join leaves out cards in another deck and cards whose note has another type, so
        // either makes this count fall short of the number of notes compared below.
        const int cards = q.value(0).toInt();
        // Sorted by the sort field, so callers can use fixed positions: the markup word starts
        // with a character below the letters and comes before "apple", and "pear" comes last.
        EXPECT_TRUE(q.exec("SELECT id, guid, flds FROM notes ORDER BY sfld"));
        while (q.next())
            notes.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString().split(QChar(0x1f))});
        EXPECT_EQ(cards, notes.size());
        db.close();
    }
    QSqlDatabase::removeDatabase("readback");
    return notes;
}

// Runs the install script for the reader and returns the module folder that read-apkg.mjs gets as
// its first argument. A failed install is recorded but does not stop the test here; the node run
// after it then has to fail by itself.
QString AnkiReaderModules() {
    const QString dest = QStringLiteral(PELLORA_BUILD_DIR "/test-tools/anki-reader");
    int code = -1;
    const QString out = RunProgram(QStringLiteral(PELLORA_SOURCE_DIR "/scripts/anki-reader/install"), {dest}, &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    return dest + "/node_modules";
}

}  // namespace

// Exports twice to the same path and unpacks into two folders, so the second reading cannot pick
// up files of the first.
TEST(AnkiExport, DeckFileReadsBackAndKeepsItsNoteIds) {
    QTemporaryDir dir;
    const QString apkg = dir.filePath("words.apkg");
    ExportApkg(Sample(), apkg);
    const QList<Note> first = ReadBack(apkg, dir.filePath("one"));
    ASSERT_EQ(first.size(), 2);
    const Note &apple = first[1];
    EXPECT_EQ(first[0].Fields[0], "&lt;b&gt;&amp;");
    // Meaning holds the senses and then the note in italics, with each line break turned into
    // <br>; the direction is appended to the source.
    EXPECT_EQ(apple.Fields,
              QStringList({"apple", "'æpl", "n. 苹果<br>n. 苹果树<br><i>line one<br>line two</i>",
                           "She ate an apple, &quot;slowly&quot;.", "ECDICT · en→zh"}));

    // Exported again, with a changed sense and a new word: the same word
    // has the same note id and guid, so Anki updates its note.
    QList<Entry> later = Sample();
    // Only the senses change, so the word and direction that should identify the note stay the
    // same.
    later[0].Senses = {"n. 苹果公司"};
    later.append(later[0]);
    later.last().Word = "pear";
    ExportApkg(later, apkg);
    const QList<Note> second = ReadBack(apkg, dir.filePath("two"));
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second[1].Id, apple.Id);
    EXPECT_EQ(second[1].Guid, apple.Guid);
    // The new sense replaces both old ones, and the note text is still there.
    EXPECT_EQ(second[1].Fields[2], "n. 苹果公司<br><i>line one<br>line two</i>");
    EXPECT_NE(second[2].Id, apple.Id);
    EXPECT_NE(second[2].Guid, apple.Guid);
    // Another direction is another note.
    Entry other = Sample()[0];
    // Same word, but en to ja instead of en to zh. The values are compared with those read from
    // the deck file, which ties NoteGuid and NoteId to what the export wrote.
    other.To = "ja";
    EXPECT_NE(NoteGuid(other), apple.Guid);
    EXPECT_NE(NoteId(other), apple.Id);
}

TEST(AnkiExport, IndependentReaderSeesTheDeck) {
    QTemporaryDir dir;
    const QString apkg = dir.filePath("words.apkg");
    // ExportFile chooses the format by the file name's ending, here a deck file.
    ExportFile(Sample(), apkg);
    const QString modules = AnkiReaderModules();
    int code = -1;
    const QString out = RunProgram("node", {QStringLiteral(PELLORA_SOURCE_DIR "/tests/wordbook/read-apkg.mjs"), modules, apkg}, &code);
    // Stops here on failure, since the output is then an error message and not JSON.
    ASSERT_EQ(code, 0) << out.toStdString();
    const QJsonObject read = QJsonDocument::fromJson(out.toUtf8()).object();
    QJsonObject pellora;
    for (const auto &d : read["decks"].toArray())
        if (d.toObject()["name"] == "Pellora") pellora = d.toObject();
    const QJsonArray cards = pellora["cards"].toArray();
    ASSERT_EQ(cards.size(), 2) << out.toStdString();
    // The reader names each field by the note type's field names.
    QStringList words;
    for (const auto &c : cards) {
        const QJsonObject fields = c.toObject().value("fields").toObject();
        words << fields.value("Word").toString();
        if (words.last() == "apple")
            EXPECT_EQ(fields.value("Meaning").toString(), "n. 苹果<br>n. 苹果树<br><i>line one<br>line two</i>");
    }
    // The order in which the reader lists cards is not part of the check; after sorting, "&" comes
    // before "a".
    words.sort();
    EXPECT_EQ(words, QStringList({"&lt;b&gt;&amp;", "apple"}));
    ASSERT_EQ(read["models"].toArray().size(), 1);
    const QJsonObject model = read.value("models").toArray().at(0).toObject();
    EXPECT_EQ(model.value("name").toString(), "Pellora");
    EXPECT_EQ(model.value("fields").toArray().size(), 5);
}

// A cell with a comma, a quote or a line break is quoted and its inner quotes are doubled; other
// cells stay bare. Unlike in the deck, markup is not escaped, senses are joined by "; ", and the
// note and direction have columns of their own. Empty fields leave nothing between their commas.
TEST(CsvExport, QuotesWhatNeedsQuoting) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("words.csv");
    ExportFile(Sample(), csv);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QString::fromUtf8("\xEF\xBB\xBF") +
                  "Word,Reading,Meaning,Example,Source,Direction,Note,Added\r\n"
                  "apple,'æpl,n. 苹果; n. 苹果树,\"She ate an apple, \"\"slowly\"\".\",ECDICT,en→zh,\"line one\nline two\","
                  "2023-11-14T22:13:20Z\r\n"
                  "<b>&,,x,,ECDICT,en→zh,,2023-11-14T22:13:20Z\r\n");
}

// Text that a spreadsheet would run as a formula is written as text.
TEST(CsvExport, CellsThatWouldBeFormulasStayText) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("words.csv");
    // Starts from the entry with the empty fields, then gives each free text column a different
    // leading character: =, +, -, @ and a tab.
    Entry e = Sample()[1];
    e.Word = QStringLiteral("=HYPERLINK(\"http://x\",\"y\")");
    e.Reading = QStringLiteral("+1");
    e.Senses = {QStringLiteral("-2+3")};
    e.Example = QStringLiteral("@SUM(A1)");
    e.Note = QStringLiteral("\t=1");
    ExportFile({e}, csv);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Rows end in CR LF, so section 0 is the header and section 1 the only entry.
    const QString row = QString::fromUtf8(f.readAll()).section(QStringLiteral("\r\n"), 1, 1);
    // The apostrophe is put in before quoting: the first cell has commas and quotes, so its
    // apostrophe stands inside the outer quotes, while "-2+3" needs no quotes. Source and
    // direction start with letters and get none.
    EXPECT_EQ(row, QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",'+1,'-2+3,'@SUM(A1),ECDICT,en→zh,'\t=1,"
                                  "2023-11-14T22:13:20Z"));
}

TEST(AnkiExport, FailuresSayWhyAndLeaveEarlierFiles) {
    QTemporaryDir dir;
    // An ending that names no known format is refused.
    EXPECT_THROW(ExportFile(Sample(), dir.filePath("words.txt")), WordbookError);
    // The export does not create missing folders, unlike the wordbook's own store.
    EXPECT_THROW(ExportFile(Sample(), dir.filePath("missing/folder/words.apkg")), WordbookError);
    const QString csv = dir.filePath("words.csv");
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text reaches the disk when f closes at the end of this block, before the export
        // starts.
        f.write("earlier");
    }
    // The disk fills up while the new file is written.
    QList<Entry> many;
    // One row takes about 125 bytes, so 200 rows make some 25,000, far beyond the limit of 4096
    // set below.
    for (int i = 0; i < 200; ++i) many.append(Sample()[0]);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // A write past the limit raises SIGXFSZ, which by default ends the process; ignored, the write
    // fails with an error the export can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept in a flag and checked only after the limit is restored, because the limit
    // holds for the whole test process.
    bool failed = false;
    try {
        ExportFile(many, csv);
    } catch (const WordbookError &) {
        failed = true;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failed);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The earlier file must be whole, neither emptied nor half overwritten.
    EXPECT_EQ(f.readAll(), "earlier");
}
