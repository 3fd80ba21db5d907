// The DSL (ABBYY Lingvo) article language: headword lines with their
// optional and unsorted parts, and body lines with [tags], turned into
// HTML in which every text is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellora::userdict::readers::dsl {

// Removes {{comments}} from a line; `inComment` carries a comment that
// goes on over the line's end into the next line.
std::string StripComments(std::string_view line, bool &inComment);

struct Headword {
    std::string Display;            // as shown: escapes resolved, {unsorted} parts kept, tags dropped
    std::vector<std::string> Keys;  // as looked up: {unsorted} parts dropped, each choice of (optional) parts
};
Headword ParseHeadword(std::string_view line);

// The body lines (their leading white space already gone) of one article as
// HTML; `headword` stands for the ~ in them.
std::string BodyToHtml(const std::vector<std::string> &lines, std::string_view headword);

// An ISO 639-1 code for a language name as DSL headers write it
// ("English", "Russian", "Chinese"), else empty.
std::string LanguageCode(std::string_view name);

}  // namespace pellora::userdict::readers::dsl
