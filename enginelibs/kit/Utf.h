// UTF-8 / UTF-16 / code point helpers shared by the libraries and the compiler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellora::kit {

// Invalid sequences and lone surrogates become U+FFFD: outside text must never
// make a result document unreadable.
std::string ToUtf8(std::u16string_view s);
std::u16string ToUtf16(std::string_view s);
std::u32string ToUtf32(std::string_view s);
std::string ToUtf8(std::u32string_view s);
void AppendUtf8(std::string &out, char32_t cp);

bool IsHan(char32_t cp);
bool IsAsciiAlnum(char32_t cp);
std::string AsciiLower(std::string_view s);
std::string_view Trim(std::string_view s);  // ASCII and full-width blanks
bool ContainsHan(std::string_view utf8);

// Lower-case ASCII words (runs of letters and digits) of a text.
std::vector<std::string> AsciiWords(std::string_view s);

}  // namespace pellora::kit
