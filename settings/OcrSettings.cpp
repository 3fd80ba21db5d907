#include "settings/OcrSettings.h"

#include "settings/IniFile.h"

namespace {
const QString kSection = QStringLiteral("ocr");
const QString kLanguages = QStringLiteral("languages");
}  // namespace

QString ReadOcrLanguageSetting(const QString &fileName) {
    return IniFile(fileName).ReadString(kSection, kLanguages, QString()).trimmed();
}

void WriteOcrLanguageSetting(const QString &fileName, const QString &languages) {
    IniFile ini(fileName);
    ini.SetString(kSection, kLanguages, languages.trimmed());
    ini.Save();
}
