// Japanese rendered word by word in Chinese: MeCab splits the text and gives
// each word's dictionary form, whose Chinese word comes from the Japanese
// dictionary's candidates; particles and auxiliaries that have a Chinese
// counterpart take it, the others are left out. Nothing when MeCab or the
// dictionary is missing.
#pragma once

#include <string>
#include <string_view>

#include "enginelibs/data/JaKo.h"
#include "enginelibs/data/Mecab.h"

namespace pellora::text {

// The text in Chinese, word by word, line by line.
std::string RenderJapanese(const data::Edict &d, const data::JapaneseAnalyser &mecab, std::string_view text);

}  // namespace pellora::text
