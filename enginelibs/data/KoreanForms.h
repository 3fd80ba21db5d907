// Korean words as they stand in a sentence: a noun with its particle
// (학교에서), a 하다 or 되다 verb in a polite, past or connective form
// (공부했어요, 감사합니다), a noun with the copula (학생입니다). The
// dictionary of Sino-Korean words lists the noun alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellora::data {

struct KoreanForm {
    std::string Stem;  // the noun to look up
    std::string Base;  // what the form comes from: 공부하다, 학생이다, 학교
    // The line that says so: "공부했어요：공부하다 的过去式（敬体）",
    // "학교에서：학교 + 助词 에서".
    std::string Note;
    // A one-syllable particle (이, 가, 은, ...): native words end the same
    // way (고양이 is no 고양 + 이), so only a common noun is worth it.
    bool Weak = false;
};

// Every reading of `word` as a stem with an ending, the longest ending
// first; nothing when no known ending fits (or nothing is left before it).
std::vector<KoreanForm> KoreanForms(std::string_view word);

}  // namespace pellora::data
