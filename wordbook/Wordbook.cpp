/*
 * Stores entries as rows of one SQLite table, reached through a named Qt connection that the
 * constructor opens and the destructor removes. The other methods fetch that connection by name,
 * run bound statements and turn rows back into entries with EntryOf. Add and SetNote raise a row's
 * changed value and set its pending mark. A sender reads PendingForAnki and hands each entry it
 * has sent to MarkSentToAnki, which clears the mark only if changed is still the same.
 */
#include "wordbook/Wordbook.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace pellora::wordbook {

namespace {

// Compared with the file's user_version, which is 0 in a new file. Raising it sends older files
// through the creation branch too, where CREATE TABLE IF NOT EXISTS leaves an existing table as it
// is, so a new column would need a step of its own.
constexpr int kSchemaVersion = 1;

// Prefers the database's own message to Qt's combined text, and does not return an empty string.
QString Why(const QSqlError &e) {
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// A JSON array keeps the borders between senses whatever characters they contain; an empty list is
// stored as [].
QString SensesText(const QStringList &senses) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(senses)).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives an empty list instead of an error, and an element that is
// not a string gives an empty sense.
QStringList SensesFrom(const QString &text) {
    QStringList out;
    for (const auto &v : QJsonDocument::fromJson(text.toUtf8()).array()) out << v.toString();
    return out;
}

// EntryOf reads these columns by position, so the two must be changed together.
const char *const kColumns =
    "id, word, lang_from, lang_to, reading, senses, example, source, note, added, anki_pending, changed";

// Never NULL: Qt binds a null string as NULL, and the columns are NOT NULL.
QString Text(const QString &s) { return s.isNull() ? QStringLiteral("") : s; }

// The query must already stand on a row, after a next() that returned true.
Entry EntryOf(const QSqlQuery &q) {
    Entry e;
    e.Id = q.value(0).toLongLong();
    e.Word = q.value(1).toString();
    e.From = q.value(2).toString();
    e.To = q.value(3).toString();
    e.Reading = q.value(4).toString();
    e.Senses = SensesFrom(q.value(5).toString());
    e.Example = q.value(6).toString();
    e.Source = q.value(7).toString();
    e.Note = q.value(8).toString();
    e.Added = q.value(9).toLongLong();
    e.AnkiPending = q.value(10).toInt() != 0;
    e.Changed = q.value(11).toLongLong();
    return e;
}

}  // namespace

// The destructor does not run when a constructor throws, so each failure after addDatabase has to
// close and remove the connection here.
Wordbook::Wordbook(const QString &fileName) : FFileName(fileName) {
    static QAtomicInt counter;
    // The address too: a process may hold two copies of this code (a tool
    // and the wordbook module), each with its own counter.
    FConnection = QStringLiteral("pellora-wordbook-%1-%2").arg(counter.fetchAndAddRelaxed(1)).arg(quintptr(this), 0, 16);
    const QString folder = QFileInfo(fileName).absolutePath();
    // SQLite creates a missing file but not a missing folder. mkpath also succeeds when the folder
    // is already there.
    if (!QDir().mkpath(folder)) throw WordbookError(("Cannot create folder " + folder + ".").toStdString());
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw WordbookError("The SQLite driver of Qt is not installed (Debian package libqt6sql6-sqlite).");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    // The file name and the options below have to be set before open() to take effect.
    db.setDatabaseName(fileName);
    // Another program holding the file briefly (a backup) is waited for.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const QString why = Why(db.lastError());
        // The handle must let go of the connection before it can be removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnection);
        throw WordbookError(("Cannot open the wordbook " + fileName + ": " + why).toStdString());
    }
    try {
        // The log keeps earlier words readable whatever happens to a write;
        // full syncs make a finished change survive a power cut.
        Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // Set before any transaction is begun, because SQLite does not change this setting inside
        // one.
        Exec(QStringLiteral("PRAGMA synchronous=FULL"));
        QSqlQuery v(db);
        if (!v.exec(QStringLiteral("PRAGMA user_version")) || !v.next())
            throw WordbookError(("Cannot read the wordbook " + fileName + ": " + Why(v.lastError())).toStdString());
        const int version = v.value(0).toInt();
        // Ends the read, so that no open statement stands in the way of the transaction below.
        v.finish();
        if (version > kSchemaVersion)
            throw WordbookError(
                ("The wordbook " + fileName + " was written by a newer Pellora and is left as it is.").toStdString());
        if (version < kSchemaVersion) {
            // The table and the version number are committed together, so a failure between them
            // leaves the file at its old version and the next opening tries again.
            if (!db.transaction()) throw WordbookError(("Cannot write the wordbook: " + Why(db.lastError())).toStdString());
            try {
                // The UNIQUE constraint is what the ON CONFLICT clause in Add refers to; without
                // it SQLite would reject that statement.
                Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS words ("
                                    "id INTEGER PRIMARY KEY, word TEXT NOT NULL, lang_from TEXT NOT NULL, "
                                    "lang_to TEXT NOT NULL, reading TEXT NOT NULL DEFAULT '', "
                                    "senses TEXT NOT NULL DEFAULT '[]', example TEXT NOT NULL DEFAULT '', "
                                    "source TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '', "
                                    "added INTEGER NOT NULL, changed INTEGER NOT NULL, "
                                    "anki_pending INTEGER NOT NULL DEFAULT 1, "
                                    "UNIQUE (word, lang_from, lang_to))"));
                Exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
                if (!db.commit()) throw WordbookError(("Cannot write the wordbook: " + Why(db.lastError())).toStdString());
            } catch (...) {
                db.rollback();
                throw;
            }
        }
    } catch (...) {
        // The version query is gone by now, destroyed on leaving the try block, so the handle is
        // the last thing to release.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnection);
        throw;
    }
}

Wordbook::~Wordbook() {
    {
        // The block ends the handle's life before the connection is removed below.
        QSqlDatabase db = Db();
        db.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
}

// The false keeps Qt from opening a closed connection by itself. Qt ties a connection to the
// thread that created it, so a Wordbook has to be used from the thread that made it.
QSqlDatabase Wordbook::Db() const { return QSqlDatabase::database(FConnection, false); }

// For fixed statements without values or a result; the text is run just as it is given.
void Wordbook::Exec(const QString &sql) {
    QSqlQuery q(Db());
    if (!q.exec(sql)) throw WordbookError(("Cannot write the wordbook: " + Why(q.lastError())).toStdString());
}

std::int64_t Wordbook::Add(const Entry &e) {
    if (e.Word.trimmed().isEmpty()) throw WordbookError("An empty word cannot be kept.");
    // A date given by the caller is kept, and zero or less means now. The value also serves as the
    // first changed value of a new row.
    const qint64 now = e.Added > 0 ? e.Added : QDateTime::currentMSecsSinceEpoch();
    QSqlDatabase db = Db();
    // An explicit transaction whose commit is checked: a statement that
    // returns a row writes only when it is finished, and a failure there
    // (a full disk) would otherwise go unnoticed.
    if (!db.transaction()) throw WordbookError(("Cannot keep the word: " + Why(db.lastError())).toStdString());
    QSqlQuery q(db);
    // For a word already kept, max() moves changed forward even when the given time is older: with
    // 1000 stored and 900 arriving, the row gets 1001. The note and added columns are missing from
    // the update, so their old values stay.
    q.prepare(QStringLiteral(
        "INSERT INTO words (word, lang_from, lang_to, reading, senses, example, source, note, added, changed, "
        "anki_pending) VALUES (:word, :from, :to, :reading, :senses, :example, :source, :note, :added, :added, 1) "
        "ON CONFLICT (word, lang_from, lang_to) DO UPDATE SET reading = excluded.reading, "
        "senses = excluded.senses, source = excluded.source, anki_pending = 1, "
        // Always later than before, so that a send of the earlier state does not count for this one.
        "changed = max(excluded.changed, words.changed + 1), "
        "example = CASE WHEN excluded.example <> '' THEN excluded.example ELSE words.example END "
        "RETURNING id"));
    // Find trims the word in the same way; otherwise a word added with blanks around it would not
    // be found again.
    q.bindValue(":word", e.Word.trimmed());
    q.bindValue(":from", Text(e.From));
    q.bindValue(":to", Text(e.To));
    q.bindValue(":reading", Text(e.Reading));
    q.bindValue(":senses", SensesText(e.Senses));
    q.bindValue(":example", Text(e.Example));
    q.bindValue(":source", Text(e.Source));
    q.bindValue(":note", Text(e.Note));
    q.bindValue(":added", now);
    if (!q.exec() || !q.next()) {
        // Read before finish() and rollback(), which can clear the error.
        const QString why = Why(q.lastError());
        q.finish();
        db.rollback();
        throw WordbookError(("Cannot keep the word: " + why).toStdString());
    }
    const std::int64_t id = q.value(0).toLongLong();
    // The id is read above because finish() discards the row, and finish() comes before the commit
    // so that the statement is complete by then.
    q.finish();
    if (!db.commit()) {
        const QString why = Why(db.lastError());
        // A failed commit can leave the transaction open, and the next Add could then not begin
        // its own.
        db.rollback();
        throw WordbookError(("Cannot keep the word: " + why).toStdString());
    }
    return id;
}

// False means that no row had this id. The row is deleted outright, so a word still waiting for
// Anki also drops out of PendingForAnki.
bool Wordbook::Remove(std::int64_t id) {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("DELETE FROM words WHERE id = :id"));
    q.bindValue(":id", qint64(id));
    if (!q.exec()) throw WordbookError(("Cannot remove the word: " + Why(q.lastError())).toStdString());
    return q.numRowsAffected() > 0;
}

bool Wordbook::SetNote(std::int64_t id, const QString &note) {
    QSqlQuery q(Db());
    // The changed + 1 uses the value before the update: with 5000 stored and a clock at 4000, the
    // row gets 5001. An entry read for sending before this no longer matches in MarkSentToAnki.
    q.prepare(QStringLiteral("UPDATE words SET note = :note, changed = max(:now, changed + 1), anki_pending = 1 WHERE id = :id"));
    q.bindValue(":note", Text(note));
    q.bindValue(":now", QDateTime::currentMSecsSinceEpoch());
    q.bindValue(":id", qint64(id));
    if (!q.exec()) throw WordbookError(("Cannot save the note: " + Why(q.lastError())).toStdString());
    return q.numRowsAffected() > 0;
}

std::optional<Entry> Wordbook::Find(const QString &word, const QString &from, const QString &to) {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT %1 FROM words WHERE word = :word AND lang_from = :from AND lang_to = :to")
                  .arg(kColumns));
    // The comparison is exact and depends on case. The language codes are not trimmed, so they
    // must be passed just as they were added.
    q.bindValue(":word", word.trimmed());
    q.bindValue(":from", Text(from));
    q.bindValue(":to", Text(to));
    if (!q.exec()) throw WordbookError(("Cannot read the wordbook: " + Why(q.lastError())).toStdString());
    // The unique constraint allows at most one such row, so one step is enough.
    if (!q.next()) return std::nullopt;
    return EntryOf(q);
}

std::optional<Entry> Wordbook::Get(std::int64_t id) {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT %1 FROM words WHERE id = :id").arg(kColumns));
    q.bindValue(":id", qint64(id));
    if (!q.exec()) throw WordbookError(("Cannot read the wordbook: " + Why(q.lastError())).toStdString());
    // An id that was never given out and one already removed look the same here: an empty result,
    // not an exception.
    if (!q.next()) return std::nullopt;
    return EntryOf(q);
}

QList<Entry> Wordbook::List(const QString &search, Order order) {
    QSqlQuery q(Db());
    QString sql = QStringLiteral("SELECT %1 FROM words").arg(kColumns);
    // The char(31) between columns stops a match across their border: word "ab" with reading "cd"
    // is not found by "bc". With instr, % and _ are ordinary characters, unlike with LIKE.
    // SQLite's own lower() folds only ASCII letters, so Ä and ä stay different.
    if (!search.isEmpty())
        sql += QStringLiteral(
            " WHERE instr(lower(word || char(31) || reading || char(31) || senses || char(31) || note), lower(:s)) > 0");
    // The id settles ties, so rows with equal words or dates come back in the same order each
    // time.
    sql += order == Order::Word ? QStringLiteral(" ORDER BY word COLLATE NOCASE, id")
                                : QStringLiteral(" ORDER BY added DESC, id DESC");
    q.prepare(sql);
    // The placeholder exists only when the WHERE clause was added.
    if (!search.isEmpty()) q.bindValue(":s", search);
    if (!q.exec()) throw WordbookError(("Cannot read the wordbook: " + Why(q.lastError())).toStdString());
    QList<Entry> out;
    while (q.next()) out << EntryOf(q);
    return out;
}

QList<Entry> Wordbook::PendingForAnki() {
    QSqlQuery q(Db());
    // Reading does not clear the mark, so a word whose sending failed is returned again next time.
    q.prepare(QStringLiteral("SELECT %1 FROM words WHERE anki_pending <> 0 ORDER BY changed, id").arg(kColumns));
    if (!q.exec()) throw WordbookError(("Cannot read the wordbook: " + Why(q.lastError())).toStdString());
    QList<Entry> out;
    while (q.next()) out << EntryOf(q);
    return out;
}

// Needs an entry as it was read from the wordbook, with its Id and Changed. If it was read at 1000
// and a new note has since raised the row to 1001, no row matches and the word stays pending; that
// is not treated as an error.
void Wordbook::MarkSentToAnki(const Entry &sent) {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("UPDATE words SET anki_pending = 0 WHERE id = :id AND changed = :changed"));
    q.bindValue(":id", qint64(sent.Id));
    q.bindValue(":changed", qint64(sent.Changed));
    if (!q.exec()) throw WordbookError(("Cannot write the wordbook: " + Why(q.lastError())).toStdString());
}

}  // namespace pellora::wordbook
