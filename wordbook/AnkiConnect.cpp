/*
 * Moves the wordbook's queue into Anki with one blocking HTTP call after another.
 * SendPendingToAnki drives a run: it reads the queue, sees to the deck and note type, pairs the
 * fields, then looks up, writes and marks one word at a time. AnkiRequest carries its calls and
 * AnkiReplyResult turns each answer into a result or a WordbookError, so a failed call ends the
 * run and lands in SyncResult. SendPendingInBackground wraps the same run in a worker thread and
 * posts the outcome back.
 */
#include "wordbook/AnkiConnect.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "settings/WordSettings.h"
#include "wordbook/Export.h"

namespace pellora::wordbook {

namespace {

// In bytes, 16777216, held against what has arrived so far rather than against the finished body.
constexpr qint64 kMaxReply = 16 * 1024 * 1024;

// A value inside an Anki search, quoted, with the characters Anki's search
// gives a meaning to escaped.
QString SearchValue(const QString &field, const QString &value) {
    // Built character by character, so a backslash added here is not escaped again. Field Word
    // with value to_do gives "Word:to\_do", quotes included; unescaped, the underscore would match
    // any one character.
    QString v;
    for (QChar c : value) {
        if (c == '\\' || c == '"' || c == '*' || c == '_' || c == ':' || c == '(' || c == ')' || c == '-') v += '\\';
        v += c;
    }
    QString f = field;
    f.replace('"', QStringLiteral("\\\""));
    return '"' + f + ':' + v + '"';
}

// The names in the templates must stay the same as those in kNoteFieldNames, since Anki fills a
// placeholder by field name. Anki drops the conditional Example section when that field is empty.
QJsonObject NoteTypeDefinition(const QString &name) {
    QJsonArray fields;
    for (const char *f : kNoteFieldNames) fields.append(QString::fromLatin1(f));
    return QJsonObject{
        {"modelName", name},
        {"inOrderFields", fields},
        {"css", ".card { font-family: sans-serif; font-size: 20px; text-align: center; }"},
        {"cardTemplates",
         QJsonArray{QJsonObject{{"Name", "Card 1"},
                                {"Front", "{{Word}}"},
                                {"Back",
                                 "{{FrontSide}}<hr id=answer>{{Reading}}<br>{{Meaning}}"
                                 "{{#Example}}<br><i>{{Example}}</i>{{/Example}}<br><small>{{Source}}</small>"}}}}};
}

}  // namespace

// TimeoutMs is not read from the file, so it keeps the struct's 10000.
AnkiSettings AnkiSettingsFrom(const QString &cfgFile) {
    const TAnkiFields fields = ReadAnkiFields(cfgFile);
    AnkiSettings s;
    s.Address = fields.Address;
    s.Deck = fields.Deck;
    s.NoteType = fields.NoteType;
    s.AutoSend = fields.AutoSend;
    return s;
}

QJsonValue AnkiRequest(const AnkiSettings &settings, const QString &action, const QJsonObject &params) {
    const QUrl url(settings.Address.trimmed());
    // An address without a scheme is turned down before any traffic: localhost:8765 parses with
    // localhost as its scheme.
    if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
        throw WordbookError(("The address of AnkiConnect is not an http address: " + settings.Address).toStdString());
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(settings.TimeoutMs);
    QJsonObject body{{"action", action}, {"version", 6}};
    if (!params.isEmpty()) body.insert("params", params);
    QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    // This local loop makes the asynchronous call blocking. An abort, by the size limit or the
    // transfer timeout, also emits finished, so the loop ends and the error check below throws.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReply) reply->abort();
    });
    loop.exec();
    // Deletion is only scheduled, so the reply can still be read below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        throw WordbookError(("Anki does not answer at " + settings.Address + " (is Anki with AnkiConnect running?): " +
                             reply->errorString())
                                .toStdString());
    return AnkiReplyResult(reply->readAll(), settings.Address);
}

QJsonValue AnkiReplyResult(const QByteArray &body, const QString &address) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Both keys must be present, even when null: {"result": null, "error": null} is a success that
    // returns a null value.
    if (!doc.isObject() || !doc.object().contains("error") || !doc.object().contains("result"))
        throw WordbookError(("The answer at " + address + " is not AnkiConnect's.").toStdString());
    const QJsonValue error = doc.object().value("error");
    if (!error.isNull())
        throw WordbookError(("Anki refused: " + (error.isString() ? error.toString() : QStringLiteral("no reason given")))
                                .toStdString());
    return doc.object().value("result");
}

SyncResult SendPendingToAnki(Wordbook &book, const AnkiSettings &settings) {
    SyncResult r;
    QList<Entry> pending;
    try {
        pending = book.PendingForAnki();
    } catch (const WordbookError &e) {
        r.Error = QString::fromUtf8(e.what());
        return r;
    }
    // Goes down only once a word is marked as sent. With 5 queued and a refusal on the third, the
    // run ends with Added plus Updated at 2 and Left at 3.
    r.Left = pending.size();
    if (pending.isEmpty()) return r;
    try {
        // The deck and the note type, made when missing.
        const QJsonArray decks = AnkiRequest(settings, "deckNames", {}).toArray();
        if (!decks.contains(settings.Deck)) AnkiRequest(settings, "createDeck", {{"deck", settings.Deck}});
        const QJsonArray models = AnkiRequest(settings, "modelNames", {}).toArray();
        if (!models.contains(settings.NoteType))
            AnkiRequest(settings, "createModel", NoteTypeDefinition(settings.NoteType));
        const QJsonArray theirFields =
            AnkiRequest(settings, "modelFieldNames", {{"modelName", settings.NoteType}}).toArray();
        // Ours to theirs by name, ignoring case.
        QList<QPair<int, QString>> mapping;
        for (int i = 0; i < 5; ++i)
            for (const QJsonValue &f : theirFields)
                if (f.toString().compare(QString::fromLatin1(kNoteFieldNames[i]), Qt::CaseInsensitive) == 0)
                    mapping.append({i, f.toString()});
        // The outer loop follows the order of our fields, so a match for index 0, the word, can
        // only stand first. Other fields may be absent, but without this one the search for an
        // existing note has nothing to go by.
        if (mapping.isEmpty() || mapping.first().first != 0)
            throw WordbookError(("The note type " + settings.NoteType +
                                 " has no field named Word; choose a note type with the fields Word, Reading, "
                                 "Meaning, Example and Source")
                                    .toStdString());
        const QString wordField = mapping.first().second;
        for (const Entry &e : pending) {
            const QStringList values = NoteFields(e);
            QJsonObject fields;
            for (const auto &[ours, theirs] : mapping) fields.insert(theirs, values[ours]);
            // Terms separated by a space must all match, so a note counts as the same word only in
            // this deck and of this note type. If several match, the first is updated.
            const QJsonArray found = AnkiRequest(settings, "findNotes",
                                                 {{"query", SearchValue("deck", settings.Deck) + ' ' +
                                                                SearchValue("note", settings.NoteType) + ' ' +
                                                                SearchValue(wordField, values[0])}})
                                         .toArray();
            if (found.isEmpty()) {
                AnkiRequest(settings, "addNote",
                            {{"note", QJsonObject{{"deckName", settings.Deck},
                                                  {"modelName", settings.NoteType},
                                                  {"fields", fields},
                                                  {"tags", QJsonArray{"pellora"}},
                                                  {"options", QJsonObject{{"allowDuplicate", false}}}}}});
                ++r.Added;
            } else {
                AnkiRequest(settings, "updateNoteFields",
                            {{"note", QJsonObject{{"id", found.first()}, {"fields", fields}}}});
                ++r.Updated;
            }
            // Comes after Anki's answer, so a refused word stays queued. If marking fails, the
            // note is already in Anki, and the next run can find and update it.
            book.MarkSentToAnki(e);
            --r.Left;
        }
    } catch (const WordbookError &e) {
        r.Error = QString::fromUtf8(e.what());
    }
    return r;
}

void SendPendingInBackground(const QString &wordbookFile, const AnkiSettings &settings, QObject *context,
                             std::function<void(const SyncResult &)> done) {
    QPointer<QObject> alive(context);
    QThread *worker = QThread::create([wordbookFile, settings, alive, done = std::move(done)] {
        SyncResult r;
        try {
            // Opened inside the worker because a Qt SQL connection may be used only from the
            // thread that made it.
            Wordbook book(wordbookFile);
            r = SendPendingToAnki(book, settings);
        } catch (const WordbookError &e) {
            r.Error = QString::fromUtf8(e.what());
        }
        // Queued to the application object's thread, where the check of alive and the call to done
        // happen together.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [alive, done, r] {
            if (alive) done(r);
        });
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

QString SyncOutcomeText(const SyncResult &r) {
    QString text = QStringLiteral("Anki：新增 %1，更新 %2，待发送 %3").arg(r.Added).arg(r.Updated).arg(r.Left);
    // An error can accompany nonzero counts, when a run stopped partway.
    if (!r.Error.isEmpty()) text += QStringLiteral("\n") + r.Error;
    return text;
}

}  // namespace pellora::wordbook
