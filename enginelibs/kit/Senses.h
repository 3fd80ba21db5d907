// How CC-CEDICT senses are read for matching and for word-by-word rendering.
// The index compiler and the libraries must agree on these rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellora::kit {

// Removes "(...)" remarks (nested too) and collapses blanks.
std::string StripParens(std::string_view sense);
// Lower case, remarks removed, a leading "to ", "a ", "an " or "the " dropped:
// "to run (of a machine)" -> "run".
std::string NormalizeSense(std::string_view sense);
// Senses that only point elsewhere ("CL:...", "variant of ...", "see ...");
// they are not searched in English.
bool IsReferenceSense(std::string_view sense);
// A sense fit for a word-by-word rendering: not a reference, surname or
// abbreviation note; remarks removed. Empty when none fits.
std::string RenderingSense(const std::vector<std::string> &senses);
// Splits CC-CEDICT's '/'-separated senses.
std::vector<std::string> SplitSenses(std::string_view joined);
// The senses of one line of a result page as one text, in their order: a
// reader takes in "跑；奔；逃跑" at a glance, where one sense per line fills
// the page. Chinese senses are joined with kChineseSenseSeparator, English
// ones with kEnglishSenseSeparator.
inline constexpr std::string_view kChineseSenseSeparator = "\xEF\xBC\x9B";  // "；"
inline constexpr std::string_view kEnglishSenseSeparator = "; ";
template <class Senses>
std::string JoinSenses(const Senses &senses, std::string_view separator) {
    std::string out;
    bool first = true;
    for (const auto &s : senses) {
        if (!first) out += separator;
        out += s;
        first = false;
    }
    return out;
}
// WordNet's senses, numbered in their order (most common first): "1. ...".
std::string NumberedSense(std::size_t index, std::string_view sense);
// Whether `words` occurs in `text`'s ASCII words as a consecutive run.
bool ContainsWords(const std::vector<std::string> &text, const std::vector<std::string> &words);

}  // namespace pellora::kit
