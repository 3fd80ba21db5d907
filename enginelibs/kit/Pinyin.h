// Numbered pinyin ("ping2 guo3") to pinyin with tone marks ("píng guǒ").
#pragma once

#include <string>
#include <string_view>

namespace pellora::kit {

// One syllable; anything that is not a numbered syllable comes back unchanged
// (apart from "u:" becoming "ü").
std::string PinyinSyllable(std::string_view syllable);
// Blank-separated syllables.
std::string PinyinMarks(std::string_view numbered);
// Every "[...]" group of numbered pinyin inside a text (CC-CEDICT senses
// refer to other words that way).
std::string PinyinInBrackets(std::string_view text);

}  // namespace pellora::kit
