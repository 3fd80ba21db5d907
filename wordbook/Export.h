// The wordbook as files for other programs: an Anki deck file (.apkg) and
// CSV.
//
// The deck file holds a deck "Pellora" and a note type "Pellora" with the
// fields Word, Reading, Meaning, Example and Source and one front/back card.
// A word's note id and guid come from the word and its direction alone, and
// the deck and note type ids are fixed: importing a later export updates
// the notes of words imported before instead of adding them again.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "wordbook/Wordbook.h"

namespace pellora::wordbook {

// The five note fields of an entry, in the note type's order.
QStringList NoteFields(const Entry &e);
extern const char *const kNoteFieldNames[5];

// Stable identities of a word's note.
QString NoteGuid(const Entry &e);
std::int64_t NoteId(const Entry &e);

// Writes the file, whole or not at all (a failure leaves an earlier file at
// that name as it was). Throw WordbookError with the reason.
void ExportApkg(const QList<Entry> &entries, const QString &fileName);
void ExportCsv(const QList<Entry> &entries, const QString &fileName);

// Either of the above, by the file name's extension (.apkg, .csv).
void ExportFile(const QList<Entry> &entries, const QString &fileName);

}  // namespace pellora::wordbook
