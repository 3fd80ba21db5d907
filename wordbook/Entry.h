// A kept word as the wordbook stores it, free of any database type, so
// that code which only reads dictionary answers (the program's result
// pages) needs no Qt SQL.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>

namespace pellora::wordbook {

// A failure of the wordbook file (cannot open, disk full, not a wordbook),
// with a reason for the user.
class WordbookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Entry {
    std::int64_t Id = 0;  // 0 until stored
    QString Word;         // the dictionary form
    QString From;         // "en", "zh", "ja", "ko"
    QString To;
    QString Reading;  // phonetic, pinyin or kana; may be empty
    QStringList Senses;
    QString Example;  // the sentence it was selected from, if any
    QString Source;   // the dictionary the senses came from
    QString Note;
    std::int64_t Added = 0;    // milliseconds since the epoch (UTC)
    std::int64_t Changed = 0;  // the last change, likewise
    bool AnkiPending = false;
};

enum class Order { NewestFirst, Word };

}  // namespace pellora::wordbook
