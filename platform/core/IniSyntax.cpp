/*
 * Cuts INI text into lines and sorts each line into a kind, with its name and value where it has
 * them. SplitLines yields the pieces, and ParseLine trims one through TrimBlanks, then decides by
 * its first character and after that by its '='. The views handed out point into the caller's
 * text, which must outlive them; only FoldName makes a copy. Nothing is remembered between calls,
 * so a key comes back without its section.
 */
#include "platform/core/IniSyntax.h"

namespace pellora::ini {

namespace {

// Length of the blank that starts at s[i], 0 when none does. The blanks are
// the characters Unicode calls white space, in UTF-8.
std::size_t BlankAt(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const std::size_t left = s.size() - i;
    if (left == 0) return 0;
    const unsigned char c = at(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && left >= 2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (left < 3) return 0;
    if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && at(1) == 0x80 &&
        ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
        return 3;                                               // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the blank that ends just before s[end], 0 when none does.
std::size_t BlankBefore(std::string_view s, std::size_t end) {
    // Tries each length in turn, as a blank's last byte does not tell its size: for U+3000 (E3 80
    // 80), n = 1 and 2 find none and n = 3 matches.
    for (std::size_t n = 1; n <= 3 && n <= end; ++n)
        if (BlankAt(s.substr(0, end), end - n) == n) return n;
    return 0;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (std::size_t n = BlankAt(text.substr(0, e), b)) b += n;
    // Text of blanks alone has b == e by now, so the result is empty.
    while (e > b) {
        const std::size_t n = BlankBefore(text, e);
        if (n == 0) break;
        e -= n;
    }
    return text.substr(b, e - b);
}

std::string FoldName(std::string_view name) {
    std::string out(name);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

Line ParseLine(std::string_view text) {
    Line line;
    const std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty()) return line;
    if (trimmed.front() == ';') {
        line.Kind = LineKind::Comment;
        return line;
    }
    if (trimmed.front() == '[') {
        const std::size_t close = trimmed.find(']');
        if (close == std::string_view::npos) {
            line.Kind = LineKind::Other;
            return line;
        }
        line.Kind = LineKind::Section;
        // Text after the ']' is ignored, and "[]" is a section with an empty name.
        line.Name = TrimBlanks(trimmed.substr(1, close - 1));
        return line;
    }
    const std::size_t eq = trimmed.find('=');
    const std::string_view name = eq == std::string_view::npos ? std::string_view() : TrimBlanks(trimmed.substr(0, eq));
    // Also catches a line without '=', so eq is a real position below.
    if (name.empty()) {
        line.Kind = LineKind::Other;
        return line;
    }
    std::string_view value = TrimBlanks(trimmed.substr(eq + 1));
    // Quotes go after the trimming, so blanks inside them stay; the size check keeps a lone quote
    // as the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    line.Kind = LineKind::Key;
    line.Name = name;
    line.Value = value;
    return line;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        // "a\r\n\r\nb" thus gives "a", "" and "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace pellora::ini
