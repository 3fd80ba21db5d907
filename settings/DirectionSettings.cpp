/*
 * Reads two switches of [cfg] that count as on when their key is absent, and writes the first of
 * them, opening the file anew each time.
 */
#include "settings/DirectionSettings.h"

#include "settings/IniFile.h"

namespace {
const QString kSection = QStringLiteral("cfg");
const QString kKey = QStringLiteral("AutoDirection");
}  // namespace

// Unlike the capture switches, a number such as 2 counts as on.
bool ReadAutoDirection(const QString &fileName) { return IniFile(fileName).ReadInteger(kSection, kKey, 1) != 0; }

void WriteAutoDirection(const QString &fileName, bool on) {
    IniFile ini(fileName);
    ini.SetBool(kSection, kKey, on);
    ini.Save();
}

bool ReadSuggestList(const QString &fileName) {
    return IniFile(fileName).ReadInteger(kSection, QStringLiteral("SuggestList"), 1) != 0;
}
