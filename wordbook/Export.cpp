/*
 * Turns a list of entries into a deck archive or a CSV table. ExportFile picks the format and both
 * ways end in WriteWhole, which replaces the target in one step. For a deck, WriteCollection fills
 * an SQLite file in a temporary folder, ExportApkg reads it back into memory, and Zip wraps it
 * together with an empty media map. Identity hashes direction and word, and both NoteGuid and
 * NoteId are cut from that hash, so they stay the same between exports. Failures travel up as
 * WordbookError.
 */
#include "wordbook/Export.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariant>

#include <array>

namespace pellora::wordbook {

// NoteFields returns its values in this same order, and the card template in NoteType refers to
// these names, so a change here has to be made in all three places. The extern declaration in the
// header gives the array external linkage; a const at namespace scope would otherwise be local to
// this file.
const char *const kNoteFieldNames[5] = {"Word", "Reading", "Meaning", "Example", "Source"};

namespace {

// Fixed, so that every export names the same deck and note type.
constexpr qint64 kDeckId = 1700000000001;
// Stands in three places that must agree: the key of the models object, the id inside the note
// type, and the mid of each note.
constexpr qint64 kModelId = 1700000000002;

// Escaping comes first: done after the replacement, it would turn the inserted tags into visible
// text. "a<b", a line feed and "c" become "a&lt;b<br>c".
QString Html(const QString &text) { return text.toHtmlEscaped().replace('\n', QStringLiteral("<br>")); }

QString Direction(const Entry &e) { return e.From + QStringLiteral("→") + e.To; }

QByteArray Sha1(const QString &text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1); }

// The 0x1f separators keep the parts apart, so that "a" and "bc" do not hash like "ab" and "c".
// Any change to this string gives every word a new guid and id, and a later import would then add
// the words again.
QByteArray Identity(const Entry &e) { return Sha1(QStringLiteral("pellora\x1f") + e.From + '\x1f' + e.To + '\x1f' + e.Word); }

// ---- a zip archive of stored (uncompressed) members ----

std::uint32_t Crc32(const QByteArray &data) {
    // Built on the first call and kept for the later ones; C++ makes the initialisation of a local
    // static thread-safe.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Each round shifts out one bit and mixes in the bit-reversed CRC-32 polynomial when
            // that bit was 1. For i = 128, seven shifts leave 1 and the eighth round gives
            // 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    // The low byte of the running value, mixed with the data byte, selects the table entry, and
    // the rest moves down by eight bits. With no data the loop is skipped and the result is 0.
    for (char b : data) c = table[(c ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Low byte first, as the zip format wants: 0x0800 is written as 00 08. Bits above the sixteenth
// are dropped without an error.
void Put16(QByteArray &out, std::uint32_t v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
// Low half first, so 0x04034b50 comes out as 50 4b 03 04, the "PK" mark of a local header.
void Put32(QByteArray &out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Builds the archive in memory: a local header and the data for each member, then the central
// directory, then the end record. The directory grows beside the output, because its entries need
// the offsets of members already placed.
QByteArray Zip(const QList<QPair<QByteArray, QByteArray>> &members) {
    const QDateTime now = QDateTime::currentDateTime();
    // DOS time: hours from bit 11, minutes from bit 5, seconds in steps of two. 14:30:20 gives
    // 28672 + 960 + 10 = 29642.
    const std::uint32_t time = (now.time().hour() << 11) | (now.time().minute() << 5) | (now.time().second() / 2);
    // DOS date: years since 1980 from bit 9, months from bit 5, then the day. 15 March 2024 gives
    // 22528 + 96 + 15 = 22639.
    const std::uint32_t date = ((now.date().year() - 1980) << 9) | (now.date().month() << 5) | now.date().day();
    QByteArray out, directory;
    for (const auto &member : members) {
        const QByteArray &name = member.first, &data = member.second;
        // Offsets and sizes are 32-bit fields in this format, so the sum is taken in 64 bits and
        // checked before the values are narrowed below.
        if (qint64(out.size()) + data.size() > 0xFFFFFFF0LL)
            throw WordbookError("The deck is too large for a deck file.");
        // The offset is taken before the header is appended, because the directory entry must
        // point at the start of the local header.
        const std::uint32_t offset = out.size(), crc = Crc32(data), size = data.size();
        // The local and the central header share most of their fields, in the same order. The
        // central one has a version field in front and a further block before the name, and
        // readers find the fields by position alone.
        auto header = [&](QByteArray &h, bool central) {
            Put32(h, central ? 0x02014b50 : 0x04034b50);
            if (central) Put16(h, 20);  // made by
            Put16(h, 20);               // needed to extract
            Put16(h, 0x0800);           // names in UTF-8
            Put16(h, 0);                // stored
            Put16(h, time);
            Put16(h, date);
            Put32(h, crc);
            // Compressed and uncompressed size, equal because members are stored as they are.
            Put32(h, size);
            Put32(h, size);
            Put16(h, name.size());
            Put16(h, 0);  // extra
            if (central) {
                Put16(h, 0);  // comment
                Put16(h, 0);  // disk
                Put16(h, 0);  // internal attributes
                Put32(h, 0);  // external attributes
                Put32(h, offset);
            }
            h.append(name);
        };
        header(out, false);
        out.append(data);
        header(directory, true);
    }
    // Must be taken before the directory is appended, since the end record gives the place where
    // the directory starts.
    const std::uint32_t dirOffset = out.size();
    out.append(directory);
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    // The number of entries on this disk and in the whole archive, the same for an archive in one
    // piece.
    Put16(out, members.size());
    Put16(out, members.size());
    Put32(out, directory.size());
    Put32(out, dirOffset);
    Put16(out, 0);
    return out;
}

// QSaveFile writes to a temporary file and moves it over the target only in commit(). A failed
// open, a short write or a failed commit throws, and the unfinished file is then discarded.
void WriteWhole(const QString &fileName, const QByteArray &bytes) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw WordbookError(("Cannot write " + fileName + ": " + f.errorString()).toStdString());
}

// ---- the collection ----

QJsonObject NoteType(qint64 now) {
    // The ord of a field is its position in the joined flds text of a note, so it has to follow
    // the order of kNoteFieldNames.
    QJsonArray fields;
    for (int i = 0; i < 5; ++i)
        fields.append(QJsonObject{{"name", kNoteFieldNames[i]},
                                  {"ord", i},
                                  {"sticky", false},
                                  {"rtl", false},
                                  {"font", "Arial"},
                                  {"size", 20},
                                  {"media", QJsonArray()}});
    // The names in double braces must match the field names exactly. The part between {{#Example}}
    // and {{/Example}} is shown only for a note whose Example is not empty.
    const QJsonObject card{
        {"name", "Card 1"},
        {"ord", 0},
        {"qfmt", "<div class=word>{{Word}}</div>"},
        {"afmt",
         "{{FrontSide}}<hr id=answer><div class=reading>{{Reading}}</div><div>{{Meaning}}</div>"
         "{{#Example}}<div class=example>{{Example}}</div>{{/Example}}<div class=source>{{Source}}</div>"},
        {"did", QJsonValue()},
        {"bqfmt", ""},
        {"bafmt", ""}};
    // The id is written as a string here, while Deck writes its id as a number. The mod time is in
    // seconds, hence the division; sortf 0 makes Word the sort field, in line with the sfld value
    // WriteCollection stores.
    return QJsonObject{
        {"id", QString::number(kModelId)},
        {"name", "Pellora"},
        {"type", 0},
        {"mod", now / 1000},
        {"usn", -1},
        {"sortf", 0},
        {"did", kDeckId},
        {"tmpls", QJsonArray{card}},
        {"flds", fields},
        {"css",
         ".card { font-family: sans-serif; font-size: 20px; text-align: center; }\n"
         ".word { font-size: 32px; }\n.reading { color: #666; }\n.example { font-style: italic; margin-top: 8px; }\n"
         ".source { color: #999; font-size: 12px; margin-top: 8px; }"},
        {"latexPre",
         "\\documentclass[12pt]{article}\n\\special{papersize=3in,5in}\n\\usepackage[utf8]{inputenc}\n"
         "\\usepackage{amssymb,amsmath}\n\\pagestyle{empty}\n\\setlength{\\parindent}{0in}\n\\begin{document}\n"},
        {"latexPost", "\\end{document}"},
        {"req", QJsonArray{QJsonArray{0, "any", QJsonArray{0}}}},
        {"tags", QJsonArray()},
        {"vers", QJsonArray()}};
}

// Serves for both the default deck and the exported one. The conf value 1 refers to the option
// group from DeckOptions, so the two ids have to stay equal.
QJsonObject Deck(qint64 id, const QString &name, qint64 now) {
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"mod", now / 1000},
                       {"usn", -1},
                       {"lrnToday", QJsonArray{0, 0}},
                       {"revToday", QJsonArray{0, 0}},
                       {"newToday", QJsonArray{0, 0}},
                       {"timeToday", QJsonArray{0, 0}},
                       {"collapsed", false},
                       {"browserCollapsed", false},
                       {"desc", ""},
                       {"dyn", 0},
                       {"conf", 1},
                       {"extendNew", 10},
                       {"extendRev", 50}};
}

QJsonObject DeckOptions() {
    return QJsonObject{
        {"id", 1},
        {"name", "Default"},
        {"replayq", true},
        {"lapse", QJsonObject{{"leechFails", 8}, {"minInt", 1}, {"delays", QJsonArray{10}}, {"leechAction", 0}, {"mult", 0}}},
        {"rev", QJsonObject{{"perDay", 200}, {"fuzz", 0.05}, {"ivlFct", 1}, {"maxIvl", 36500}, {"ease4", 1.3}, {"bury", false}, {"minSpace", 1}}},
        {"timer", 0},
        {"maxTaken", 60},
        {"usn", 0},
        {"new", QJsonObject{{"perDay", 20}, {"delays", QJsonArray{1, 10}}, {"separate", true}, {"ints", QJsonArray{1, 4, 7}},
                            {"initialFactor", 2500}, {"bury", false}, {"order", 1}}},
        {"mod", 0},
        {"autoplay", true},
        {"dyn", false}};
}

// One line of JSON as a QString, ready to be bound to a text column of the col table.
QString Compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

void Run(QSqlQuery &q, const QString &sql) {
    if (!q.exec(sql)) throw WordbookError(("Cannot build the deck: " + q.lastError().text()).toStdString());
}

// Expects a path where no collection exists yet: the tables are created without IF NOT EXISTS, so
// an old file there would make the first statement fail. An empty list gives a valid collection
// with decks but no notes.
void WriteCollection(const QList<Entry> &entries, const QString &path) {
    // Qt keeps connections in one table by name; the address of the list keeps exports of
    // different lists apart while both are running.
    const QString connection = QStringLiteral("pellora-apkg-%1").arg(quintptr(&entries));
    {
        // The handle lives in this inner block because a connection may be removed only when no
        // QSqlDatabase or QSqlQuery refers to it any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            const QString why = db.lastError().text();
            // Assigning an empty handle lets go of the connection, so that it can be removed; the
            // error text was copied out before that.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            throw WordbookError(("Cannot build the deck: " + why).toStdString());
        }
        try {
            QSqlQuery q(db);
            // Read once, so that the collection, its decks and all its notes carry the same time.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // The INSERT statements below name no columns, so the order here decides where each
            // value lands. The sfld column has integer affinity: a word such as "12" is stored as
            // a number, other words stay text.
            for (const char *sql : {
                     "CREATE TABLE col (id integer primary key, crt integer not null, mod integer not null, "
                     "scm integer not null, ver integer not null, dty integer not null, usn integer not null, "
                     "ls integer not null, conf text not null, models text not null, decks text not null, "
                     "dconf text not null, tags text not null)",
                     "CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null, "
                     "mod integer not null, usn integer not null, tags text not null, flds text not null, "
                     "sfld integer not null, csum integer not null, flags integer not null, data text not null)",
                     "CREATE TABLE cards (id integer primary key, nid integer not null, did integer not null, "
                     "ord integer not null, mod integer not null, usn integer not null, type integer not null, "
                     "queue integer not null, due integer not null, ivl integer not null, factor integer not null, "
                     "reps integer not null, lapses integer not null, left integer not null, odue integer not null, "
                     "odid integer not null, flags integer not null, data text not null)",
                     "CREATE TABLE revlog (id integer primary key, cid integer not null, usn integer not null, "
                     "ease integer not null, ivl integer not null, lastIvl integer not null, factor integer not null, "
                     "time integer not null, type integer not null)",
                     "CREATE TABLE graves (usn integer not null, oid integer not null, type integer not null)",
                     "CREATE INDEX ix_notes_usn on notes (usn)", "CREATE INDEX ix_cards_usn on cards (usn)",
                     "CREATE INDEX ix_revlog_usn on revlog (usn)", "CREATE INDEX ix_cards_nid on cards (nid)",
                     "CREATE INDEX ix_cards_sched on cards (did, queue, due)",
                     "CREATE INDEX ix_revlog_cid on revlog (cid)", "CREATE INDEX ix_notes_csum on notes (csum)"})
                Run(q, QString::fromLatin1(sql));

            // The due positions below run from 1 to the number of entries, so the next free one is
            // one higher: three entries take 1, 2 and 3, and nextPos is 4.
            const QJsonObject conf{{"nextPos", entries.size() + 1}, {"estTimes", true},     {"activeDecks", QJsonArray{1}},
                                   {"sortType", "noteFld"},          {"timeLim", 0},         {"sortBackwards", false},
                                   {"addToCur", true},               {"curDeck", 1},         {"newBury", true},
                                   {"newSpread", 0},                 {"dueCounts", true},    {"curModel", QString::number(kModelId)},
                                   {"collapseTime", 1200}};
            const QJsonObject models{{QString::number(kModelId), NoteType(now)}};
            // Each key is the id of its deck as text and must match the id inside. Deck 1 has to
            // be present because conf names it as the current and active deck.
            const QJsonObject decks{{"1", Deck(1, "Default", now)}, {QString::number(kDeckId), Deck(kDeckId, "Pellora", now)}};
            q.prepare(QStringLiteral("INSERT INTO col VALUES (1, :crt, :mod, :scm, 11, 0, 0, 0, :conf, :models, "
                                     ":decks, :dconf, '{}')"));
            // The creation time is in seconds, mod and scm are in milliseconds.
            q.bindValue(":crt", now / 1000);
            q.bindValue(":mod", now);
            q.bindValue(":scm", now);
            q.bindValue(":conf", Compact(conf));
            q.bindValue(":models", Compact(models));
            q.bindValue(":decks", Compact(decks));
            q.bindValue(":dconf", Compact(QJsonObject{{"1", DeckOptions()}}));
            if (!q.exec()) throw WordbookError(("Cannot build the deck: " + q.lastError().text()).toStdString());

            // One transaction for all notes and cards; otherwise SQLite would commit each insert
            // by itself, which is far slower.
            db.transaction();
            int due = 0;
            for (const Entry &e : entries) {
                const QStringList fields = NoteFields(e);
                const qint64 id = NoteId(e);
                const QString sortField = e.Word;
                // The first four bytes of the SHA-1 read as one unsigned number. For "abc" the
                // hash starts a9993e36, which gives 2845392438; that is too large for a signed
                // 32-bit integer, hence the 64-bit type.
                const qint64 csum = Sha1(sortField).left(4).toHex().toLongLong(nullptr, 16);
                // With OR REPLACE, a second entry for the same word and direction takes the place
                // of the first instead of failing on the primary key. The tag has a space on both
                // sides, as Anki stores tags.
                q.prepare(QStringLiteral("INSERT OR REPLACE INTO notes VALUES (:id, :guid, :mid, :mod, -1, ' pellora ', "
                                         ":flds, :sfld, :csum, 0, '')"));
                q.bindValue(":id", qint64(id));
                q.bindValue(":guid", NoteGuid(e));
                q.bindValue(":mid", qint64(kModelId));
                q.bindValue(":mod", now / 1000);
                // Anki keeps the fields of a note in one text column, separated by 0x1f.
                q.bindValue(":flds", fields.join(QChar(0x1f)));
                q.bindValue(":sfld", sortField);
                q.bindValue(":csum", csum);
                if (!q.exec()) throw WordbookError(("Cannot build the deck: " + q.lastError().text()).toStdString());
                // A note has one card, so the card can share the note's id. The zeros for type and
                // queue make it a new card.
                q.prepare(QStringLiteral("INSERT OR REPLACE INTO cards VALUES (:id, :nid, :did, 0, :mod, -1, 0, 0, :due, "
                                         "0, 0, 0, 0, 0, 0, 0, 0, '')"));
                q.bindValue(":id", qint64(id));
                q.bindValue(":nid", qint64(id));
                q.bindValue(":did", qint64(kDeckId));
                q.bindValue(":mod", now / 1000);
                // For a new card, due is its place in the queue, so cards are introduced in the
                // order of the list.
                q.bindValue(":due", ++due);
                if (!q.exec()) throw WordbookError(("Cannot build the deck: " + q.lastError().text()).toStdString());
            }
            if (!db.commit()) throw WordbookError(("Cannot build the deck: " + db.lastError().text()).toStdString());
            q.finish();
        } catch (...) {
            // The query was declared inside the try block and is already destroyed here, so only
            // the database handle is left to release. Closing drops a transaction that was not
            // committed.
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            throw;
        }
        // The file has to be closed before ExportApkg reads its bytes.
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// A cell that a spreadsheet would take for a formula (=, +, -, @, or a tab
// or carriage return before one) is written as text, with the apostrophe
// spreadsheets use for that: a dictionary's or a user's text never runs
// when the file is opened.
QString CsvCell(QString text) {
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: =1,2 becomes
    // "'=1,2".
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front())) text.prepend(u'\'');
    if (!text.contains(QRegularExpression(QStringLiteral("[\",\r\n]")))) return text;
    // A quote inside the cell is doubled, so a "b" is written as "a ""b""".
    return '"' + text.replace('"', QStringLiteral("\"\"")) + '"';
}

}  // namespace

// The values are HTML, not plain text. The source always ends with the direction: with no source
// given, a word from en to de gets "Pellora · en→de".
QStringList NoteFields(const Entry &e) {
    QString source = e.Source.isEmpty() ? QStringLiteral("Pellora") : e.Source;
    source += QStringLiteral(" · ") + Direction(e);
    // Joined with line feeds so that Html turns them into breaks: "house" and "home" become
    // "house<br>home". The note is escaped on its own below, which leaves the tags around it
    // intact.
    QString meaning = Html(e.Senses.join('\n'));
    if (!e.Note.isEmpty()) meaning += QStringLiteral("<br><i>") + Html(e.Note) + QStringLiteral("</i>");
    return {Html(e.Word), Html(e.Reading), meaning, Html(e.Example), Html(source)};
}

// Eight bytes make eleven base64 characters without padding; cutting to ten keeps the first 60
// bits of the hash.
QString NoteGuid(const Entry &e) {
    // Anki's guids are short printable strings; ten characters of base64.
    return QString::fromLatin1(Identity(e).left(8).toBase64(QByteArray::OmitTrailingEquals)).left(10);
}

std::int64_t NoteId(const Entry &e) {
    // Positive and in the range of Anki's own ids (milliseconds since 1970).
    const QByteArray h = Identity(e);
    std::uint64_t v = 0;
    // Joins the first eight bytes, highest first. The cast matters: a negative char would be
    // sign-extended and set all the higher bits.
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<std::uint8_t>(h[i]);
    // The remainder keeps the id between 1000000000000 and 1899999999999; a hash value of
    // 900000000005 gives 1000000000005.
    return 1000000000000LL + static_cast<std::int64_t>(v % 900000000000ULL);
}

void ExportApkg(const QList<Entry> &entries, const QString &fileName) {
    // The folder and the collection in it are deleted when this goes out of scope, also after an
    // exception. The QFile below is declared later and so is destroyed, and closed, first.
    QTemporaryDir work;
    if (!work.isValid()) throw WordbookError(("Cannot make a temporary folder: " + work.errorString()).toStdString());
    const QString collection = work.filePath(QStringLiteral("collection.anki2"));
    WriteCollection(entries, collection);
    QFile f(collection);
    if (!f.open(QIODevice::ReadOnly)) throw WordbookError(("Cannot read the deck: " + f.errorString()).toStdString());
    const QByteArray bytes = f.readAll();
    // Importers look for these two member names. The media member is a JSON map of attached files,
    // empty here.
    WriteWhole(fileName, Zip({{"collection.anki2", bytes}, {"media", "{}"}}));
}

void ExportCsv(const QList<Entry> &entries, const QString &fileName) {
    QString out = QStringLiteral("Word,Reading,Meaning,Example,Source,Direction,Note,Added\r\n");
    for (const Entry &e : entries) {
        // The order must follow the heading row above. Cells hold plain text rather than HTML, and
        // the date is written in UTC, so 0 would read 1970-01-01T00:00:00Z.
        const QStringList cells{e.Word,   e.Reading,   e.Senses.join(QStringLiteral("; ")),
                                e.Example, e.Source,   Direction(e),
                                e.Note,   QDateTime::fromMSecsSinceEpoch(e.Added, Qt::UTC).toString(Qt::ISODate)};
        QStringList quoted;
        for (const QString &c : cells) quoted << CsvCell(c);
        out += quoted.join(',') + QStringLiteral("\r\n");
    }
    // A byte-order mark, so that spreadsheet programs read the text as UTF-8.
    WriteWhole(fileName, "\xEF\xBB\xBF" + out.toUtf8());
}

void ExportFile(const QList<Entry> &entries, const QString &fileName) {
    // Only the part after the last dot counts, in any case: "Words.APKG" is a deck. A name without
    // a dot gives an empty suffix and is refused before anything is written.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QStringLiteral("apkg"))
        ExportApkg(entries, fileName);
    else if (suffix == QStringLiteral("csv"))
        ExportCsv(entries, fileName);
    else
        throw WordbookError(("Cannot tell the format of " + fileName + ": name it .apkg or .csv").toStdString());
}

}  // namespace pellora::wordbook
