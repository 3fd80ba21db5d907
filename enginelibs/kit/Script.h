// Which of our four languages a sentence can be, judged by its script: kana
// only occurs in Japanese (and a Japanese sentence without any is rare),
// hangul only in Korean, Chinese characters without either in Chinese, Latin
// letters in English. For sentence data that carries no language tag.
#pragma once

#include <string_view>

#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Utf.h"
#include "platform/core/Scripts.h"

namespace pellora::kit {

inline bool CanBeLanguage(std::string_view text, std::int32_t lcid) {
    const TScripts s = ScanScripts(ToUtf32(text));
    switch (lcid) {
        case kLangJapanese:
            return s.Kana;
        case kLangKorean:
            return s.Hangul;
        case kLangChinese:
            return s.Han && !s.Kana && !s.Hangul;
        case kLangEnglish:
            return s.Latin && !s.Han && !s.Kana && !s.Hangul;
        default:
            return false;
    }
}

}  // namespace pellora::kit
