// Dictionary articles' HTML made safe to show: formatting, tables, pictures
// and style sheets stay; scripts, event handlers, frames, objects, forms and
// every address that would leave the dictionary go. An address stays only
// when it names a file of the dictionary (a relative name; MDict's
// "sound://x" becomes "x") or another entry (entry://, bword://).
#pragma once

#include <string>
#include <string_view>

namespace pellora::userdict {

std::string SanitizeHtml(std::string_view html);

// The same rules for a style sheet (an .mdd's or a DSL's .css, or the
// inside of a style element or attribute).
std::string SanitizeCss(std::string_view css);

}  // namespace pellora::userdict
