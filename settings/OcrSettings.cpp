/*
 * Keeps the table of recognition languages, turns a '+'-joined setting into codes from that table,
 * and reads and writes the setting through IniFile.
 */
#include "settings/OcrSettings.h"

#include "settings/IniFile.h"

#include <algorithm>

namespace {
const QString kSection = QStringLiteral("ocr");
const QString kLanguages = QStringLiteral("languages");
}  // namespace

const QList<TOcrLanguage> &OcrLanguages() {
    static const QList<TOcrLanguage> list = {
        {"en", "eng", "English"},
        {"zh", "chi_sim", "简体中文"},
        {"zh-hant", "chi_tra", "繁體中文"},
        {"ja", "jpn", "日本語"},
        {"ja-vert", "jpn_vert", "日本語（縦書き）"},
        {"ko", "kor", "한국어"},
    };
    return list;
}

QStringList OcrLanguageCodesIn(const QString &setting) {
    if (setting.trimmed().isEmpty()) return {};
    QStringList named;
    for (const QString &part : setting.split('+')) {
        const QString p = part.trimmed().toLower();
        const auto &all = OcrLanguages();
        const auto known = std::find_if(all.begin(), all.end(), [&](const TOcrLanguage &l) {
            return l.Code == p || l.DataName == p || (p == QStringLiteral("zh-hans") && l.Code == QStringLiteral("zh"));
        });
        // One unknown part voids the whole setting, and so does an empty one: "en+" splits into
        // "en" and "", which matches nothing.
        if (known == all.end()) return {};
        named << known->Code;
    }
    // Going through the table gives its order and drops repeats: "zh+en+chi_sim" becomes en, zh.
    QStringList codes;
    for (const TOcrLanguage &l : OcrLanguages())
        if (named.contains(l.Code)) codes << l.Code;
    return codes;
}

QString ReadOcrLanguageSetting(const QString &fileName) {
    return IniFile(fileName).ReadString(kSection, kLanguages, QString()).trimmed();
}

void WriteOcrLanguageSetting(const QString &fileName, const QString &languages) {
    IniFile ini(fileName);
    // The text is stored trimmed but not checked against the table; OcrLanguageCodesIn does that
    // when the setting is used.
    ini.SetString(kSection, kLanguages, languages.trimmed());
    ini.Save();
}
