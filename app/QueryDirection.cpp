/*
 * Picks the language pair for a single query by scanning which scripts its text contains and
 * comparing the language found with the set pair. The result is marked Switched only when it
 * departs from that pair, and both note functions return an empty string without that mark.
 */
#include "app/QueryDirection.h"

#include <string_view>

#include "app/QueryBarRules.h"
#include "platform/core/Scripts.h"

namespace {
constexpr std::int32_t kChinese = 2052, kEnglish = 1033, kJapanese = 1041, kKorean = 1042;
}

std::int32_t ScriptLanguage(const QString &text) {
    const pellora::TScripts s =
        pellora::ScanScripts(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), text.size()));
    // Kana next to Hangul is ambiguous, but kana next to Han goes on and counts as Japanese.
    if (s.Other || (s.Kana && s.Hangul)) return 0;
    if (s.Kana) return kJapanese;
    if (s.Hangul) return kKorean;
    if (s.Han) return s.Latin ? 0 : kChinese;
    return s.Latin ? kEnglish : 0;
}

TQueryDirection ChooseQueryDirection(const QString &text, std::int32_t langSrc, std::int32_t langTar) {
    const TQueryDirection set{langSrc, langTar, false};
    const std::int32_t named = ScriptLanguage(text);
    if (!named || named == langSrc) return set;
    if (named == kChinese && langSrc == kJapanese) return set;
    if (named == langTar) return {langTar, langSrc, true};
    // Chinese typed while neither side is Chinese (a hand-edited settings
    // file): no direction keeps one side of the set pair.
    if (named == kChinese) return set;
    // Kana typed under 1033→2052 arrives here and runs as 1041→2052.
    return {named, kChinese, true};
}

QString DirectionNote(const TQueryDirection &direction) {
    if (!direction.Switched) return {};
    return QStringLiteral("已自动改为%1→%2").arg(LanguageLabel(direction.Src), LanguageLabel(direction.Tar));
}

QString DirectionNoteDetail(const TQueryDirection &direction) {
    if (!direction.Switched) return {};
    return QStringLiteral("输入的是%1，本次按%1→%2查询；设置的翻译方向不变。可在设置的“翻译方向”页关闭自动切换。")
        .arg(LanguageLabel(direction.Src), LanguageLabel(direction.Tar));
}
