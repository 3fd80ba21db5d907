// Windows language identifiers the program passes as the direction.
#pragma once

#include <cstdint>

namespace pellora::kit {

inline constexpr std::int32_t kLangChinese = 2052;
inline constexpr std::int32_t kLangEnglish = 1033;
inline constexpr std::int32_t kLangJapanese = 1041;
inline constexpr std::int32_t kLangKorean = 1042;

inline bool IsZhToEn(std::int32_t src, std::int32_t tar) { return src == kLangChinese && tar == kLangEnglish; }
inline bool IsEnToZh(std::int32_t src, std::int32_t tar) { return src == kLangEnglish && tar == kLangChinese; }

}  // namespace pellora::kit
