/*
 * Converts between UTF-8, UTF-16 and code points, and offers small text tests and splitters on
 * top. The decoder from UTF-8 is the centre: the UTF-16 conversion and the Han search go through
 * it, so they see valid code points, with U+FFFD in place of bad input. In the other direction
 * both encoders end in AppendUtf8, which makes the same replacement. The ASCII helpers work on
 * bytes directly, without decoding.
 */
#include "enginelibs/kit/Utf.h"

#include "platform/core/Scripts.h"

namespace pellora::kit {

void AppendUtf8(std::string &out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+4E2D becomes E4 B8 AD.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size() * 3);
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Only a high surrogate followed by a low one is joined: D83D DE00 gives U+1F600. A lone
        // one goes on as it is and AppendUtf8 replaces it.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string ToUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size() * 3);
    for (char32_t c : s) AppendUtf8(out, c);
    return out;
}

std::u32string ToUtf32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char b = s[i];
        // The lead byte gives the length; 0 marks a byte that can't start a sequence, such as a
        // stray continuation byte.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out += U'\uFFFD';
            // Moves on by one byte, not by the announced length, so that a valid character right
            // after a broken sequence is still decoded.
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char c = s[i + k];
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest code point that needs each length. It rejects overlong forms: C0 80 decodes
        // to 0, which is below 0x80.
        static constexpr char32_t minOf[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minOf[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += cp;
        i += len;
    }
    return out;
}

std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char32_t c : ToUtf32(s)) {
        if (c >= 0x10000) {
            // The 20 bits left after the subtraction are split in halves: U+1F600 leaves F600,
            // which gives D83D and DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

bool IsHan(char32_t cp) { return IsHanChar(cp); }

bool IsAsciiAlnum(char32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    // Bytes of multi-byte characters lie outside A-Z, so UTF-8 text keeps its length and its other
    // characters.
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The result points into the caller's text and must not outlive it. blankAt returns the width of
// the blank in bytes, 1 or 3, or 0 when there is none, which ends the loops.
std::string_view Trim(std::string_view s) {
    auto blankAt = [&](std::size_t i, bool front) -> std::size_t {
        // U+3000 IDEOGRAPHIC SPACE is E3 80 80
        if (front) {
            if (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) return 1;
            if (i + 3 <= s.size() && s.substr(i, 3) == "\xE3\x80\x80") return 3;
        } else {
            if (i >= 1 && (s[i - 1] == ' ' || s[i - 1] == '\t' || s[i - 1] == '\r' || s[i - 1] == '\n')) return 1;
            if (i >= 3 && s.substr(i - 3, 3) == "\xE3\x80\x80") return 3;
        }
        return 0;
    };
    std::size_t b = 0, e = s.size();
    while (std::size_t n = blankAt(b, true)) b += n;
    // For a text of blanks alone b has already reached the end, so this loop doesn't run and the
    // result is empty.
    while (e > b) {
        std::size_t n = blankAt(e, false);
        if (!n) break;
        e -= n;
    }
    return s.substr(b, e - b);
}

bool ContainsHan(std::string_view utf8) {
    for (char32_t c : ToUtf32(utf8))
        if (IsHan(c)) return true;
    return false;
}

std::vector<std::string> AsciiWords(std::string_view s) {
    std::vector<std::string> words;
    std::string cur;
    for (char ch : s) {
        char c = (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
        // Every other byte ends a word, those of accented letters included: "Café 3D" gives "caf"
        // and "3d".
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            cur += c;
        } else if (!cur.empty()) {
            words.push_back(std::move(cur));
            // A moved-from string has unspecified contents, so it is emptied before the next word
            // is collected.
            cur.clear();
        }
    }
    if (!cur.empty()) words.push_back(std::move(cur));
    return words;
}

}  // namespace pellora::kit
