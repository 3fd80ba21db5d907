// The settings of pronunciation ([speech]) and of sending the wordbook to
// Anki ([anki]). Kept apart from the settings record: read from the file
// when used and written by the settings dialog, one save for a section,
// nothing else in the file changing.
#pragma once

#include <QString>

struct TSpeechSettings {
    QString Voice;  // the voice's name; empty: the service's choice per language
    int Rate = 0;   // from -10 (slowest) to 10 (fastest)

    static constexpr int MinRate = -10;
    static constexpr int MaxRate = 10;
    bool operator==(const TSpeechSettings &) const = default;
};

struct TAnkiFields {
    QString Address = QStringLiteral("http://127.0.0.1:8765");  // AnkiConnect's
    QString Deck = QStringLiteral("Pellora");
    QString NoteType = QStringLiteral("Pellora");
    bool AutoSend = false;  // send a word as soon as it is starred
    bool operator==(const TAnkiFields &) const = default;
};

// A missing file or key gives the default; a rate out of range is brought
// into range, and blank texts give their defaults.
TSpeechSettings ReadSpeechSettings(const QString &fileName);
TAnkiFields ReadAnkiFields(const QString &fileName);

// Each writes its section's keys in one save. They throw EFileError naming
// the file when it cannot be written; the file is then unchanged.
void WriteSpeechSettings(const QString &fileName, const TSpeechSettings &s);
void WriteAnkiFields(const QString &fileName, const TAnkiFields &a);
