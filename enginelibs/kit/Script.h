// Which of our four languages a sentence can be, judged by its script: kana
// only occurs in Japanese (and a Japanese sentence without any is rare),
// hangul only in Korean, Chinese characters without either in Chinese, Latin
// letters in English. For sentence data that carries no language tag.
#pragma once

#include <string_view>

#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::kit {

inline bool CanBeLanguage(std::string_view text, std::int32_t lcid) {
    bool han = false, kana = false, hangul = false, latin = false;
    for (char32_t c : ToUtf32(text)) {
        if (IsHan(c))
            han = true;
        else if ((c >= 0x3041 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF))
            kana = true;
        else if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F))
            hangul = true;
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            latin = true;
    }
    switch (lcid) {
        case kLangJapanese:
            return kana;
        case kLangKorean:
            return hangul;
        case kLangChinese:
            return han && !kana && !hangul;
        case kLangEnglish:
            return latin && !han && !kana && !hangul;
        default:
            return false;
    }
}

}  // namespace pellora::kit
