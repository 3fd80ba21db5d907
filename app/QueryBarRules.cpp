/*
 * Small functions without state behind the query bar: each result depends only on the arguments
 * and the constant language table.
 */
#include "app/QueryBarRules.h"

#include "settings/uConst.h"

// For a text of blanks only, begin reaches end, the second loop does nothing and the result is
// empty.
QString TrimQueryText(const QString &text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

bool SameHistoryText(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

int PriorHistoryIndex(int selected, int /*count*/) { return selected > 0 ? selected - 1 : selected; }

// With an empty history, -1 < -1 fails and the index stays -1; with three entries, 2 is the last.
int NextHistoryIndex(int selected, int count) { return selected < count - 1 ? selected + 1 : selected; }

// If several are down, dictionary wins, then examples.
int SettingsPageForMode(bool dictDown, bool examDown, bool textDown) {
    if (dictDown) return 1;
    if (examDown) return 3;
    if (textDown) return 2;
    return 0;
}

QString LanguageLabel(std::int32_t code) {
    const int index = LangIndex(code);
    if (index >= 0) return LangNames[index];
    return QStringLiteral("未知(%1)").arg(code);
}

QString DirectionText(std::int32_t langSrc, std::int32_t langTar) {
    return QStringLiteral("翻译方向: %1->%2").arg(LanguageLabel(langSrc), LanguageLabel(langTar));
}

QString PortalUrl(const QString &host, const QString &page) { return QStringLiteral("%1/%2").arg(host, page); }
