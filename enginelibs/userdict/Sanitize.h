// Dictionary articles' HTML made safe to show: formatting, tables, pictures
// and style sheets stay; scripts, event handlers, frames, objects, forms and
// every address that would leave the dictionary go. An address stays only
// when it names a file of the dictionary (a relative name; MDict's
// "sound://x" becomes "x") or another entry (entry://, bword://).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pellora::userdict {

// What an address that stays names: a file of the dictionary (as the
// article writes it, relative) or another entry (the whole entry:// or
// bword:// address).
enum class AddressKind { File, Entry };
// Gives the address written out in place of one that stays; an empty
// result drops it as if it were unsafe. Without one, addresses stay as
// they are.
using AddressMap = std::function<std::string(AddressKind kind, std::string_view address)>;

std::string SanitizeHtml(std::string_view html, const AddressMap &map = {});

// The same rules for a style sheet (an .mdd's or a DSL's .css, or the
// inside of a style element or attribute).
std::string SanitizeCss(std::string_view css, const AddressMap &map = {});

}  // namespace pellora::userdict
