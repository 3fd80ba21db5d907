// How far a typed word is from a headword, weighted by the slips people
// actually make, and the dictionary's wildcard patterns.
#pragma once

#include <string_view>

namespace pellora::kit {

// Weighted edit distance of two lower-case ASCII words (optimal string
// alignment): swapped neighbours, a doubled or undoubled letter, one vowel
// for another ("seperate"), a neighbouring key and "ie"/"ei" cost less than
// an arbitrary edit (1). Anything above `cutoff` comes back as a value above
// it, found without finishing the whole table.
double TypoDistance(std::string_view typed, std::string_view word, double cutoff);

// A query with `*` (any run of characters, also none) or `?` (exactly one
// character, UTF-8 aware).
bool HasWildcard(std::string_view text);
bool WildcardMatch(std::string_view pattern, std::string_view text);
// The literal start of a pattern, before its first wildcard.
std::string_view WildcardPrefix(std::string_view pattern);

}  // namespace pellora::kit
