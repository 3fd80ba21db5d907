/*
 * Turns two sections of the settings file into plain records and back; each call opens the file
 * anew and nothing is kept between calls. Reading fills gaps with the records' own defaults.
 * Writing trims the three Anki texts and bounds the rate once more, so a rate of 15 is stored as
 * 10.
 */
#include "settings/WordSettings.h"

#include <QtGlobal>

#include "settings/IniFile.h"

namespace {
const QString kSpeech = QStringLiteral("speech");
const QString kAnki = QStringLiteral("anki");

// The default comes in at two points: ReadString gives it for an absent key, and the test after
// trimming gives it for a value of nothing but spaces.
QString NonBlank(const IniFile &ini, const QString &key, const QString &def) {
    const QString v = ini.ReadString(kAnki, key, def).trimmed();
    return v.isEmpty() ? def : v;
}
}  // namespace

TSpeechSettings ReadSpeechSettings(const QString &fileName) {
    const IniFile ini(fileName);
    TSpeechSettings s;
    s.Voice = ini.ReadString(kSpeech, QStringLiteral("Voice"), {}).trimmed();
    s.Rate = qBound(TSpeechSettings::MinRate, ini.ReadInteger(kSpeech, QStringLiteral("Rate"), 0),
                    TSpeechSettings::MaxRate);
    return s;
}

TAnkiFields ReadAnkiFields(const QString &fileName) {
    const IniFile ini(fileName);
    TAnkiFields a;
    // Until it is assigned, the member still holds the default from its declaration, so it can
    // serve as its own fallback.
    a.Address = NonBlank(ini, QStringLiteral("Address"), a.Address);
    a.Deck = NonBlank(ini, QStringLiteral("Deck"), a.Deck);
    a.NoteType = NonBlank(ini, QStringLiteral("NoteType"), a.NoteType);
    a.AutoSend = ini.ReadBool(kAnki, QStringLiteral("AutoSend"), a.AutoSend);
    return a;
}

void WriteSpeechSettings(const QString &fileName, const TSpeechSettings &s) {
    IniFile ini(fileName);
    ini.SetString(kSpeech, QStringLiteral("Voice"), s.Voice);
    ini.SetInteger(kSpeech, QStringLiteral("Rate"), qBound(TSpeechSettings::MinRate, s.Rate, TSpeechSettings::MaxRate));
    ini.Save();
}

void WriteAnkiFields(const QString &fileName, const TAnkiFields &a) {
    IniFile ini(fileName);
    ini.SetString(kAnki, QStringLiteral("Address"), a.Address.trimmed());
    ini.SetString(kAnki, QStringLiteral("Deck"), a.Deck.trimmed());
    ini.SetString(kAnki, QStringLiteral("NoteType"), a.NoteType.trimmed());
    ini.SetBool(kAnki, QStringLiteral("AutoSend"), a.AutoSend);
    ini.Save();
}
