// The wordbook: the words a user keeps, in an SQLite file beside the history
// (Locations::WordbookFile). Qt Core and Qt SQL only, so the terminal tool
// and the window share it.
//
// Every change is one transaction in write-ahead-log mode with full syncs:
// a crash or a full disk in the middle of a change leaves every word kept
// before it as it was. All values go through bound parameters.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

#include "wordbook/Entry.h"

namespace pellora::wordbook {

class Wordbook {
public:
    // Opens or creates the file (and its folders). Throws WordbookError.
    explicit Wordbook(const QString &fileName);
    ~Wordbook();
    Wordbook(const Wordbook &) = delete;
    Wordbook &operator=(const Wordbook &) = delete;

    // Keeps a word. A word already kept (same form and direction) gets the
    // new reading, senses and source, an example when one is given, and is
    // queued for Anki again; its note and date stay. Returns its id.
    std::int64_t Add(const Entry &e);
    bool Remove(std::int64_t id);
    bool SetNote(std::int64_t id, const QString &note);

    std::optional<Entry> Find(const QString &word, const QString &from, const QString &to);
    std::optional<Entry> Get(std::int64_t id);
    // Words whose form, reading, senses or note contain the text (all when
    // it is empty), in the order asked for.
    QList<Entry> List(const QString &search = {}, Order order = Order::NewestFirst);

    // Words waiting to be sent to Anki, oldest first. A word sent is marked
    // so only when it has not changed since it was read.
    QList<Entry> PendingForAnki();
    void MarkSentToAnki(const Entry &sent);

    const QString &FileName() const { return FFileName; }

private:
    QSqlDatabase Db() const;
    void Exec(const QString &sql);

    QString FFileName;
    QString FConnection;
};

}  // namespace pellora::wordbook
