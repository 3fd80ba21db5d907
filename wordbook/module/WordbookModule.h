// The wordbook module, libPelloraWordbook.so: the wordbook's store (Qt SQL),
// its window and the sending to Anki. The program opens it from its own
// folder the first time the wordbook is wanted (a star clicked, the window
// opened, a result page shown while a wordbook file exists), so that a
// Pellora that never keeps a word loads neither it nor Qt SQL.
//
// This header is shared by both sides and names no Qt SQL type.
#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "wordbook/Entry.h"

class QWidget;

namespace pellora::wordbook {

// Raised whenever this interface changes; a module of another version is
// not used.
inline constexpr int ModuleVersion = 1;
inline constexpr char ModuleFileName[] = "libPelloraWordbook.so";
inline constexpr char CreateExport[] = "PelloraWordbookCreate";

// Lives on the thread that made it (the program's main thread).
class IWordbookModule {
public:
    virtual ~IWordbookModule() = default;
    // Keeps a word (see Wordbook::Add): empty, or why it could not be kept.
    // When [anki] AutoSend is on, the words waiting for Anki are then sent
    // on a thread of their own, and `sent` is called on this thread with
    // what came of it.
    virtual QString Keep(const Entry &e, std::function<void(const QString &outcome)> sent) = 0;
    // Whether each word (form and direction) is kept; all false, with the
    // reason, when the wordbook cannot be read.
    virtual QList<bool> Kept(const QList<Entry> &words, QString *why) = 0;
    // The wordbook window, made on first call and the same one after (until
    // the user closes it); null with the reason when the wordbook cannot be
    // opened. `lookUp` is called for 再查 with the word and its direction.
    virtual QWidget *Window(std::function<void(const QString &word, const QString &from, const QString &to)> lookUp,
                            QString *why) = 0;
};

// The module's export: a module for the wordbook file and the settings file
// (whose [anki] section it follows), or null with the reason.
using TCreateProc = IWordbookModule *(*)(int version, const QString &wordbookFile, const QString &cfgFile,
                                         QString *why);

}  // namespace pellora::wordbook
