// Sending kept words to Anki, against a stand-in for Anki's AnkiConnect on
// 127.0.0.1 that checks each request as AnkiConnect does and keeps decks,
// note types and notes.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLibrary>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>

#include "tests/support/LocalHttpServer.h"
#include "settings/IniFile.h"
#include "wordbook/AnkiConnect.h"
#include "wordbook/module/WordbookModule.h"

using namespace pellora::wordbook;

namespace {

// One stored note. The keys of Fields are in lower case whatever the note type's spelling, because
// addNote and updateNoteFields store them so; tests therefore read "meaning" and not "Meaning".
struct FakeNote {
    qint64 Id;
    QString Deck, Model;
    QJsonObject Fields;
};

// Keeps decks, note types and notes in memory and answers each POST from them. Tests fill the
// public members before sending and inspect them afterwards, so what is checked is the state the
// requests left behind.
class FakeAnki {
public:
    FakeAnki() : FServer([this](const LocalHttpServer::Request &r) { return Answer(r); }) {}

    QString Address() const { return QString::fromStdString(FServer.Url()); }

    // Answer() holds this for the whole of a request. A test that reads the members takes it too,
    // but must let go before it sends again: the mutex is not recursive, and the request would
    // wait for a lock its own caller holds.
    std::mutex Lock;
    QStringList Decks{"Default"};
    QMap<QString, QStringList> Models{{"Basic", {"Front", "Back"}}};
    QList<FakeNote> Notes;
    // Receives each POST's action before the version check and RefuseWith, so refused calls count
    // as well.
    QStringList Actions;
    QString RefuseWith;  // every call refused with this reason when set

private:
    // Both keys are present in each answer, with null for the one not in use, so a client can look
    // for "error" without first asking whether it exists.
    static LocalHttpServer::Reply Result(const QJsonValue &result) {
        return LocalHttpServer::Reply::Json(
            QJsonDocument(QJsonObject{{"result", result}, {"error", QJsonValue()}}).toJson().toStdString());
    }
    static LocalHttpServer::Reply Error(const QString &why) {
        return LocalHttpServer::Reply::Json(
            QJsonDocument(QJsonObject{{"result", QJsonValue()}, {"error", why}}).toJson().toStdString());
    }

    // Anki's search terms as this client writes them: "key:value" each,
    // with backslash escapes.
    static QMap<QString, QString> Terms(const QString &query) {
        // For the query "deck:A\:B" "word:x", the first quote starts a term, the first bare colon
        // ends the key deck, and the escaped colon goes into the value, giving deck = A:B. The
        // closing quote ends the term, the blank is skipped, and the second term gives word = x.
        QMap<QString, QString> terms;
        for (int i = 0; i < query.size(); ++i) {
            if (query[i] != '"') continue;
            QString key, value;
            bool inValue = false;
            for (++i; i < query.size() && query[i] != '"'; ++i) {
                QChar c = query[i];
                // Taking the next character here bypasses the tests for a closing quote and for a
                // colon, so an escaped one becomes plain text.
                if (c == '\\' && i + 1 < query.size()) {
                    c = query[++i];
                } else if (c == ':' && !inValue) {
                    // Only the first bare colon separates; later ones fail the !inValue test and
                    // are added to the value.
                    inValue = true;
                    continue;
                }
                (inValue ? value : key) += c;
            }
            terms[key.toLower()] = value;
        }
        return terms;
    }

    LocalHttpServer::Reply Answer(const LocalHttpServer::Request &r) {
        std::lock_guard lock(Lock);
        if (r.Method != "POST") return LocalHttpServer::Reply::Status(405, "Method Not Allowed");
        // A body that is not JSON gives an empty object. Its version then reads as 0 and the call
        // is refused below.
        const QJsonObject call = QJsonDocument::fromJson(QByteArray::fromStdString(r.Body)).object();
        const QString action = call["action"].toString();
        const QJsonObject params = call["params"].toObject();
        Actions << action;
        if (call["version"].toInt() != 6) return Error("unsupported version");
        if (!RefuseWith.isEmpty()) return Error(RefuseWith);
        if (action == "deckNames") return Result(QJsonArray::fromStringList(Decks));
        if (action == "createDeck") {
            // Asking for a deck that exists succeeds and changes nothing, whereas createModel
            // refuses a name it already has.
            if (!Decks.contains(params["deck"].toString())) Decks << params["deck"].toString();
            return Result(1234);
        }
        if (action == "modelNames") return Result(QJsonArray::fromStringList(Models.keys()));
        if (action == "modelFieldNames") {
            if (!Models.contains(params["modelName"].toString()))
                return Error("model was not found: " + params["modelName"].toString());
            return Result(QJsonArray::fromStringList(Models[params["modelName"].toString()]));
        }
        if (action == "createModel") {
            const QString name = params["modelName"].toString();
            if (Models.contains(name)) return Error("Model name already exists");
            QStringList fields;
            // The order is kept because the first field has a special part in addNote, where it
            // decides on empty and duplicate notes.
            for (const auto &f : params["inOrderFields"].toArray()) fields << f.toString();
            if (fields.isEmpty() || params["cardTemplates"].toArray().isEmpty()) return Error("invalid model");
            Models[name] = fields;
            return Result(QJsonObject{{"name", name}});
        }
        if (action == "findNotes") {
            const auto terms = Terms(params["query"].toString());
            QJsonArray ids;
            for (const auto &n : Notes) {
                // Terms are joined by "and": one mismatch rules a note out. A query without terms
                // would find all the notes.
                bool match = true;
                for (auto it = terms.begin(); it != terms.end(); ++it) {
                    // These two keys are compared with the note's deck and note type, and other
                    // keys with the field of that name. Values must be equal as a whole, so
                    // wildcards have no effect here.
                    if (it.key() == "deck")
                        match = match && n.Deck == it.value();
                    else if (it.key() == "note")
                        match = match && n.Model == it.value();
                    else
                        match = match && n.Fields.value(it.key()).toString() == it.value();
                }
                if (match) ids.append(n.Id);
            }
            return Result(ids);
        }
        if (action == "addNote") {
            const QJsonObject note = params["note"].toObject();
            const QString deck = note["deckName"].toString(), model = note["modelName"].toString();
            if (!Decks.contains(deck)) return Error("deck was not found: " + deck);
            if (!Models.contains(model)) return Error("model was not found: " + model);
            const QJsonObject fields = note["fields"].toObject();
            // Checked against the note type's own spelling, before the names are put into lower
            // case. With a field called "word", sending "Word" is refused.
            for (const QString &k : fields.keys())
                if (!Models[model].contains(k)) return Error("field was not found: " + k);  // Anki is exact
            const QString first = Models[model].first();
            if (fields.value(first).toString().isEmpty()) return Error("cannot create note because it is empty");
            QJsonObject stored;
            for (auto it = fields.begin(); it != fields.end(); ++it) stored[it.key().toLower()] = it.value();
            // Only the note type and the first field count, not the deck. A second "apple" of the
            // same type is refused even in another deck, so a changed word has to go through
            // updateNoteFields.
            for (const auto &n : Notes)
                if (n.Model == model && n.Fields.value(first.toLower()) == stored.value(first.toLower()))
                    return Error("cannot create note because it is a duplicate");
            // Notes are not removed, so counting up from 1000 keeps the ids unique: the first is
            // 1000, the second 1001.
            Notes.append({1000 + Notes.size(), deck, model, stored});
            return Result(Notes.last().Id);
        }
        if (action == "updateNoteFields") {
            const QJsonObject note = params["note"].toObject();
            // Taken by reference so that the stored note itself changes. Fields the request leaves
            // out keep their old values.
            for (auto &n : Notes) {
                if (n.Id != note["id"].toInteger()) continue;
                const QJsonObject fields = note["fields"].toObject();
                for (auto it = fields.begin(); it != fields.end(); ++it) {
                    if (!Models[n.Model].contains(it.key())) return Error("field was not found: " + it.key());
                    n.Fields[it.key().toLower()] = it.value();
                }
                // Success is a null result with a null error, so a client cannot take a null
                // result for a failure.
                return Result(QJsonValue());
            }
            return Error("Note was not found: " + QString::number(note["id"].toInteger()));
        }
        return Error("unsupported action");
    }

    // Declared last on purpose or not, the order matters: the state above is built before the
    // server can call Answer(), and the server is destroyed before that state.
    LocalHttpServer FServer;
};

// Builds an entry in which only the word and its one sense vary. Adding the same word with another
// sense then stands for a word that was kept again with a new meaning.
Entry Word(const QString &word, const QString &sense) {
    Entry e;
    e.Word = word;
    e.From = "en";
    e.To = "zh";
    e.Reading = "r";
    e.Senses = {sense};
    e.Source = "ECDICT";
    return e;
}

// Dir comes first, so the folder exists before the database is opened in it, and the database is
// closed before the folder is removed.
struct Fixture {
    QTemporaryDir Dir;
    Wordbook Book{Dir.filePath("w.sqlite")};
};

}  // namespace

TEST(AnkiConnect, WordsWaitWhileAnkiIsClosedThenGoAndUpdate) {
    Fixture f;
    f.Book.Add(Word("apple", "n. 苹果"));
    f.Book.Add(Word("it's \"*_:\"", "odd"));  // characters Anki's search gives a meaning to

    AnkiSettings closed;
    // Nothing listens on this port, which is how a closed Anki looks to the client.
    closed.Address = "http://127.0.0.1:" + QString::number(LocalHttpServer::UnusedPort());
    SyncResult r = SendPendingToAnki(f.Book, closed);
    EXPECT_TRUE(r.Error.contains("does not answer")) << r.Error.toStdString();
    // The failed attempt must not mark the words as sent: both are still counted here and still
    // pending below.
    EXPECT_EQ(r.Left, 2);
    EXPECT_EQ(f.Book.PendingForAnki().size(), 2);

    FakeAnki anki;
    AnkiSettings settings;
    settings.Address = anki.Address();
    r = SendPendingToAnki(f.Book, settings);
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_EQ(r.Added, 2);
    EXPECT_EQ(r.Left, 0);
    EXPECT_TRUE(f.Book.PendingForAnki().isEmpty());
    {
        // The braces end the lock before the next send, whose requests need it.
        std::lock_guard lock(anki.Lock);
        EXPECT_TRUE(anki.Decks.contains("Pellora"));
        // Word stands first, which makes it the field that addNote checks for emptiness and
        // duplicates.
        EXPECT_EQ(anki.Models["Pellora"], QStringList({"Word", "Reading", "Meaning", "Example", "Source"}));
        ASSERT_EQ(anki.Notes.size(), 2);
        EXPECT_EQ(anki.Notes[0].Deck, "Pellora");
        EXPECT_EQ(anki.Notes[0].Fields["meaning"].toString(), "n. 苹果");
        EXPECT_EQ(anki.Notes[1].Fields["word"].toString(), "it's &quot;*_:&quot;");
    }

    // Kept again with new senses: the note in Anki is updated, not doubled.
    f.Book.Add(Word("apple", "n. 苹果公司"));
    f.Book.Add(Word("it's \"*_:\"", "odder"));
    r = SendPendingToAnki(f.Book, settings);
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_EQ(r.Updated, 2);
    // Can be held to the end, since nothing more is sent. It was declared after anki, so it is
    // released before the server is destroyed.
    std::lock_guard lock(anki.Lock);
    ASSERT_EQ(anki.Notes.size(), 2);
    EXPECT_EQ(anki.Notes[0].Fields["meaning"].toString(), "n. 苹果公司");
    EXPECT_EQ(anki.Notes[1].Fields["meaning"].toString(), "odder");
}

TEST(AnkiConnect, FieldsGoByNameIntoTheUsersNoteType) {
    Fixture f;
    f.Book.Add(Word("apple", "n. 苹果"));
    FakeAnki anki;
    // Covers three differences at once: "word" in lower case, no Reading or Source field, and an
    // Extra field that an entry has nothing for.
    anki.Models["Vocab"] = {"word", "Meaning", "Extra"};
    anki.Models["Basic"] = {"Front", "Back"};
    AnkiSettings settings;
    settings.Address = anki.Address();
    // The name contains colons, the same character that separates key and value in a search term.
    settings.Deck = "English::Words";
    settings.NoteType = "Vocab";
    SyncResult r = SendPendingToAnki(f.Book, settings);
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    {
        std::lock_guard lock(anki.Lock);
        ASSERT_EQ(anki.Notes.size(), 1);
        EXPECT_EQ(anki.Notes[0].Deck, "English::Words");
        // Comparing the whole object shows that the reading and source set by Word() were left
        // out, and that no empty Extra was sent.
        EXPECT_EQ(anki.Notes[0].Fields, (QJsonObject{{"word", "apple"}, {"meaning", "n. 苹果"}}));
    }

    // A note type without a Word field cannot take words: said, and they wait.
    f.Book.Add(Word("pear", "n. 梨"));
    settings.NoteType = "Basic";
    r = SendPendingToAnki(f.Book, settings);
    EXPECT_TRUE(r.Error.contains("no field named Word")) << r.Error.toStdString();
    // Only pear is left, because apple went out with the first send.
    EXPECT_EQ(f.Book.PendingForAnki().size(), 1);
}

TEST(AnkiConnect, RefusalsComeWithAnkisReason) {
    Fixture f;
    f.Book.Add(Word("apple", "n. 苹果"));
    FakeAnki anki;
    anki.RefuseWith = "collection is not available";
    AnkiSettings settings;
    settings.Address = anki.Address();
    SyncResult r = SendPendingToAnki(f.Book, settings);
    // Compared in full, so the reason must arrive unchanged after the prefix.
    EXPECT_EQ(r.Error, "Anki refused: collection is not available");
    EXPECT_EQ(r.Left, 1);
    EXPECT_EQ(f.Book.PendingForAnki().size(), 1);

    // Something else on the port: not taken for Anki.
    LocalHttpServer other;
    // Answers with status 200 but no JSON, so the client has to judge by the content and not by
    // the status.
    other.Serve("/", LocalHttpServer::Reply::Ok("<html>hello</html>"));
    settings.Address = QString::fromStdString(other.Url("/"));
    r = SendPendingToAnki(f.Book, settings);
    EXPECT_TRUE(r.Error.contains("not AnkiConnect")) << r.Error.toStdString();
    settings.Address = "file:///etc/passwd";
    r = SendPendingToAnki(f.Book, settings);
    EXPECT_TRUE(r.Error.contains("not an http address")) << r.Error.toStdString();
}

// Runs events until done() or the time is up; done() at the end.
bool RunEventsUntil(const std::function<bool()> &done, int ms) {
    // processEvents returns when nothing is waiting, so the loop keeps asking done() until the
    // deadline. The extra call at the end counts an event handled in the last round.
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Starring through the wordbook module the program opens: with [anki]
// AutoSend on, each kept word reaches Anki at once, once, even when words
// are starred faster than Anki answers; with it off, nothing is sent.
TEST(AnkiConnect, StarredWordsGoAtOnceThroughTheWordbookModuleWhenAsked) {
    QLibrary library(QStringLiteral(PELLORA_WORDBOOK_MODULE));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    // resolve gives an untyped function pointer. The cast is not checked, so TCreateProc must
    // match the signature the module exports.
    const auto create = reinterpret_cast<TCreateProc>(library.resolve(CreateExport));
    ASSERT_TRUE(create);
    QTemporaryDir dir;
    FakeAnki anki;
    const QString cfg = dir.filePath("cnfg.ini");
    // The address and the switch are in the file before the module is created, since the module is
    // given only the path.
    IniFile(cfg).WriteString("anki", "Address", anki.Address());
    IniFile(cfg).WriteString("anki", "AutoSend", "1");
    QString why;
    std::unique_ptr<IWordbookModule> module(create(ModuleVersion, dir.filePath("w.sqlite"), cfg, &why));
    ASSERT_TRUE(module) << why.toStdString();
    QStringList outcomes;
    // Appends without a lock, so it relies on being called from this thread while RunEventsUntil
    // processes events.
    const auto sent = [&](const QString &outcome) { outcomes << outcome; };
    EXPECT_EQ(module->Keep(Word("apple", "n. 苹果"), sent), QString());
    // Kept before any events have run, so the outcome of the first send has not been reported yet.
    // This is the case of starring faster than Anki answers.
    EXPECT_EQ(module->Keep(Word("pear", "n. 梨"), sent), QString());
    ASSERT_TRUE(RunEventsUntil([&] { return !outcomes.isEmpty(); }, 20000));
    // Two kept words but a single message: both notes are checked below, so that message covers
    // the pair.
    EXPECT_EQ(outcomes, QStringList{QStringLiteral("已发送到 Anki")});
    {
        std::lock_guard lock(anki.Lock);
        ASSERT_EQ(anki.Notes.size(), 2);
        EXPECT_EQ(anki.Notes[0].Fields["word"].toString(), "apple");
        EXPECT_EQ(anki.Notes[1].Fields["word"].toString(), "pear");
    }
    // The senses are empty here and apple is still found, so the word does not have to match in
    // its meaning. The answers follow the order of the question.
    EXPECT_EQ(module->Kept({Word("apple", ""), Word("plum", "")}, &why), (QList<bool>{true, false}));

    // Off: the word waits for 发送到 Anki.
    IniFile(cfg).WriteString("anki", "AutoSend", "0");
    // The same module goes on running, so the changed setting must be picked up without creating
    // it anew. Counting calls also catches a request that adds no note.
    qsizetype actions = 0;
    {
        std::lock_guard lock(anki.Lock);
        actions = anki.Actions.size();
    }
    // An empty string means the word was kept, whether or not it is sent.
    EXPECT_EQ(module->Keep(Word("plum", "n. 李子"), sent), QString());
    // The condition is never true, so this runs for the full 500 ms and gives an unwanted send
    // time to show up.
    RunEventsUntil([] { return false; }, 500);
    std::lock_guard lock(anki.Lock);
    EXPECT_EQ(anki.Actions.size(), actions);
    EXPECT_EQ(outcomes.size(), 1);
}
