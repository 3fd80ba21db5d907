// Sends kept words to a running Anki through its add-on AnkiConnect (JSON
// over HTTP, by default on 127.0.0.1:8765). A word goes into the chosen deck
// as a note of the chosen note type, its fields matched by name (Word,
// Reading, Meaning, Example, Source; fields the note type lacks are left
// out). A word Anki already has is updated. Words that could not be sent
// (Anki closed, a refusal) stay queued in the wordbook for the next time.
//
// Blocking: run it on the terminal's thread or a worker thread, never on a
// window's.
#pragma once

#include <QJsonValue>
#include <QString>

#include <functional>

#include "wordbook/Wordbook.h"

namespace pellora::wordbook {

struct AnkiSettings {
    QString Address = QStringLiteral("http://127.0.0.1:8765");
    QString Deck = QStringLiteral("Pellora");
    QString NoteType = QStringLiteral("Pellora");
    int TimeoutMs = 10000;
    // Send a word as soon as it is starred (else only when asked).
    bool AutoSend = false;
};

struct SyncResult {
    int Added = 0;
    int Updated = 0;
    int Left = 0;   // still queued
    QString Error;  // why the rest was not sent; empty when all went
};

// The settings from the [anki] section of a settings file (Address, Deck,
// NoteType, AutoSend); defaults for what is missing.
AnkiSettings AnkiSettingsFrom(const QString &cfgFile);

// Sends the queued words on a thread of its own, with a connection of its
// own to the wordbook file: Anki may take its time, and no window waits for
// it. `done` is called on the calling thread (which runs an event loop) with
// the outcome, unless `context` is gone by then.
void SendPendingInBackground(const QString &wordbookFile, const AnkiSettings &settings, QObject *context,
                             std::function<void(const SyncResult &)> done);
// The outcome said in a line or two for the user.
QString SyncOutcomeText(const SyncResult &r);

// Sends every queued word. Never throws for Anki's sake: its refusals and
// an Anki that does not answer come back in Error.
SyncResult SendPendingToAnki(Wordbook &book, const AnkiSettings &settings);

// One AnkiConnect call; its result, or throws WordbookError with Anki's
// reason (or why Anki could not be reached).
QJsonValue AnkiRequest(const AnkiSettings &settings, const QString &action, const QJsonObject &params);

// The result in AnkiConnect's answer to a call ({"result": ..., "error":
// ...}); throws WordbookError with Anki's reason, or when the answer is not
// AnkiConnect's.
QJsonValue AnkiReplyResult(const QByteArray &body, const QString &address);

}  // namespace pellora::wordbook
