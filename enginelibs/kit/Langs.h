// Windows language identifiers the program passes as the direction.
#pragma once

#include <cstdint>

namespace pellora::kit {

inline constexpr std::int32_t kLangChinese = 2052;
inline constexpr std::int32_t kLangEnglish = 1033;
inline constexpr std::int32_t kLangJapanese = 1041;
inline constexpr std::int32_t kLangKorean = 1042;

// The online services' names for our four languages: ISO 639-1 (LibreTranslate)
// and ISO 639-3 (Tatoeba). Null for any other language.
inline const char *Iso639_1(std::int32_t lcid) {
    switch (lcid) {
        case kLangChinese:
            return "zh";
        case kLangEnglish:
            return "en";
        case kLangJapanese:
            return "ja";
        case kLangKorean:
            return "ko";
        default:
            return nullptr;
    }
}
inline const char *Iso639_3(std::int32_t lcid) {
    switch (lcid) {
        case kLangChinese:
            return "cmn";
        case kLangEnglish:
            return "eng";
        case kLangJapanese:
            return "jpn";
        case kLangKorean:
            return "kor";
        default:
            return nullptr;
    }
}

inline bool IsZhToEn(std::int32_t src, std::int32_t tar) { return src == kLangChinese && tar == kLangEnglish; }
inline bool IsEnToZh(std::int32_t src, std::int32_t tar) { return src == kLangEnglish && tar == kLangChinese; }

}  // namespace pellora::kit
