// What a dictionary engine offers when it finds nothing: the headwords a
// wildcard pattern matches, or the words nearest to a word not found. Each
// engine answers for the language of its own headwords only, so a query
// gets one list, not one per engine.
#pragma once

#include <string>
#include <vector>

#include "enginelibs/data/Suggest.h"
#include "enginelibs/kit/Library.h"
#include "enginelibs/kit/Typo.h"

namespace pellora::dict {

inline std::vector<std::string> NearestWordsIn(std::int32_t lang, const kit::QueryInput &q, const kit::Settings &s) {
    constexpr std::size_t kCorrections = 8, kMatches = 40;
    if (q.LangSrc != lang || q.Text.empty() || q.Cancelled()) return {};
    auto suggester = data::SharedSuggester(s.DictDir);
    if (kit::HasWildcard(q.Text)) return suggester->Match(lang, q.Text, kMatches);
    return suggester->Correct(lang, q.Text, kCorrections);
}

}  // namespace pellora::dict
