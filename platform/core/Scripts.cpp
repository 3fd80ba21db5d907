/*
 * Sorts characters into script groups by code point range and gathers the groups found in a text
 * as flags. Both ScanScripts overloads feed code points to Add, which sets at most one flag for
 * each; the UTF-16 one joins surrogate pairs first.
 */
#include "platform/core/Scripts.h"

namespace pellora {

namespace {
bool In(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// The order of the tests matters: the wide ranges for Other also cover jamo such as U+1100 and
// U+A960, which must be caught as Hangul before.
void Add(TScripts &s, char32_t c) {
    if (IsHanChar(c))
        s.Han = true;
    else if ((In(c, 0x3041, 0x30FF) && c != 0x30FB) || In(c, 0x31F0, 0x31FF) || In(c, 0xFF66, 0xFF9D))
        s.Kana = true;  // the katakana middle dot also separates Chinese names
    else if (In(c, 0xAC00, 0xD7A3) || In(c, 0x1100, 0x11FF) || In(c, 0x3130, 0x318F) || In(c, 0xA960, 0xA97F) ||
             In(c, 0xD7B0, 0xD7FF))
        s.Hangul = true;
    else if (In(c, 'a', 'z') || In(c, 'A', 'Z') || (In(c, 0xC0, 0x24F) && c != 0xD7 && c != 0xF7) ||
             In(c, 0x1E00, 0x1EFF) || In(c, 0xFF21, 0xFF3A) || In(c, 0xFF41, 0xFF5A))
        s.Latin = true;
    else if (In(c, 0x370, 0x1DBF) || In(c, 0xA000, 0xABFF))
        s.Other = true;  // Greek to Mongolian, Yi to Meetei: all letters of other scripts
}
}  // namespace

bool IsHanChar(char32_t c) {
    return In(c, 0x4E00, 0x9FFF) || In(c, 0x3400, 0x4DBF) || In(c, 0x20000, 0x2EBEF) || In(c, 0xF900, 0xFAFF) ||
           c == 0x3007;
}

TScripts ScanScripts(std::u32string_view text) {
    TScripts s;
    for (char32_t c : text) Add(s, c);
    return s;
}

TScripts ScanScripts(std::u16string_view text) {
    TScripts s;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (In(c, 0xD800, 0xDBFF) && i + 1 < text.size() && In(text[i + 1], 0xDC00, 0xDFFF)) {
            // D840 DC00 gives 0x10000 + (0x40 << 10) + 0 = 0x20000, a Han character.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (In(c, 0xD800, 0xDFFF)) {
            continue;
        }
        Add(s, c);
    }
    return s;
}

}  // namespace pellora
