// How headwords are compared: case-insensitive first, then also without
// diacritics. FoldCase lowers the case of Latin, Greek and Cyrillic letters;
// FoldKey also drops accents (é -> e, ř -> r, ё -> е) and combining marks.
// The index is sorted by FoldKey; among the headwords it finds, those whose
// FoldCase equals the query's come first.
#pragma once

#include <string>
#include <string_view>

namespace pellora::userdict {

std::string FoldCase(std::string_view utf8);
std::string FoldKey(std::string_view utf8);

}  // namespace pellora::userdict
