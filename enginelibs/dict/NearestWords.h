// What a dictionary engine offers when it finds nothing: the headwords a
// wildcard pattern matches, or the words nearest to a word not found. Each
// engine answers for the language of its own headwords only, so a query
// gets one list, not one per engine. The user's dictionaries whose index is
// built take part: their headwords match patterns, and for a language
// without a spelling model they are among the words a text begins with;
// English corrections come from the spelling model alone, so a user's
// headword never pushes the real correction off the list.
#pragma once

#include <string>
#include <vector>

#include "enginelibs/data/Suggest.h"
#include "enginelibs/kit/Library.h"
#include "enginelibs/kit/Typo.h"
#include "enginelibs/userdict/UserDictSuggest.h"

namespace pellora::dict {

inline std::vector<std::string> NearestWordsIn(std::int32_t lang, const kit::QueryInput &q, const kit::Settings &s) {
    constexpr std::size_t kCorrections = 8, kMatches = 40;
    if (q.LangSrc != lang || q.Text.empty() || q.Cancelled()) return {};
    auto suggester = userdict::SuggesterWithUserDicts(s.LibDir);
    if (kit::HasWildcard(q.Text)) return suggester->Match(lang, q.Text, kMatches);
    return suggester->Correct(lang, q.Text, kCorrections);
}

}  // namespace pellora::dict
