/*
 * Reads and writes the [capture] section of an ini file. Each reader or writer opens the file
 * anew, so no state is held between calls; a writer changes its own keys and then saves. Popup
 * sizes are bounded on the way in and on the way out, so a value edited by hand is covered as
 * well.
 */
#include "settings/CaptureSettings.h"

#include <algorithm>

#include "settings/IniFile.h"

namespace {
const QString kSection = QStringLiteral("capture");
const QString kSelection = QStringLiteral("Selection");
const QString kCloseToTray = QStringLiteral("CloseToTray");
const QString kWidth = QStringLiteral("PopupWidth");
const QString kHeight = QStringLiteral("PopupHeight");

// "1" is on, "0" off; anything else keeps the default (off).
bool ReadSwitch(const IniFile &ini, const QString &key) { return ini.ReadInteger(kSection, key, 0) == 1; }
}  // namespace

QSize BoundedPopupSize(QSize size) {
    using S = TCaptureSettings;
    // Width and height are bounded separately, so the proportions may change: 100 x 5000 becomes
    // 220 x 1600.
    return {std::clamp(size.width(), S::MinPopupWidth, S::MaxPopupWidth),
            std::clamp(size.height(), S::MinPopupHeight, S::MaxPopupHeight)};
}

TCaptureSettings ReadCaptureSettings(const QString &fileName) {
    const IniFile ini(fileName);
    TCaptureSettings s;
    s.Selection = ReadSwitch(ini, kSelection);
    s.CloseToTray = ReadSwitch(ini, kCloseToTray);
    s.PopupSize = BoundedPopupSize({ini.ReadInteger(kSection, kWidth, TCaptureSettings::DefaultPopupWidth),
                                    ini.ReadInteger(kSection, kHeight, TCaptureSettings::DefaultPopupHeight)});
    return s;
}

void WriteCaptureSelection(const QString &fileName, bool on) {
    IniFile ini(fileName);
    ini.SetBool(kSection, kSelection, on);
    ini.Save();
}

void WriteCaptureCloseToTray(const QString &fileName, bool on) {
    IniFile ini(fileName);
    ini.SetBool(kSection, kCloseToTray, on);
    ini.Save();
}

void WritePopupSize(const QString &fileName, QSize size) {
    size = BoundedPopupSize(size);
    IniFile ini(fileName);
    // Both sides are set before the single save, so width and height reach the file together.
    ini.SetInteger(kSection, kWidth, size.width());
    ini.SetInteger(kSection, kHeight, size.height());
    ini.Save();
}
