/*
 * Holds a browser's zoom between 25 and 500 both when reading and when writing: a stored 900 is
 * read as 500, and a requested 10 is saved as 25.
 */
#include "settings/ViewSettings.h"

#include <algorithm>

#include "settings/IniFile.h"

namespace {
const QString kSection = QStringLiteral("view");
}

int ReadZoomPercent(const QString &fileName, const QString &key) {
    const IniFile ini(fileName);
    return std::clamp(ini.ReadInteger(kSection, key, DefaultZoomPercent), MinZoomPercent, MaxZoomPercent);
}

void WriteZoomPercent(const QString &fileName, const QString &key, int percent) {
    IniFile ini(fileName);
    ini.SetInteger(kSection, key, std::clamp(percent, MinZoomPercent, MaxZoomPercent));
    ini.Save();
}
