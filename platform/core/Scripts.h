// Which scripts a text is written in, as far as telling our four languages
// apart needs: Chinese characters, kana, hangul, Latin letters, and letters
// of any other script. Digits, punctuation, symbols and blanks count as
// none. Plain C++: the program and the engine libraries judge texts alike.
#pragma once

#include <string_view>

namespace pellora {

struct TScripts {
    bool Han = false;     // Chinese characters (also Japanese kanji, Korean hanja)
    bool Kana = false;    // hiragana, katakana, half-width katakana
    bool Hangul = false;  // syllables and jamo
    bool Latin = false;   // Latin letters, accented and full-width ones too
    bool Other = false;   // letters of another script (Cyrillic, Greek, Thai, ...)
};

bool IsHanChar(char32_t c);
TScripts ScanScripts(std::u32string_view text);
// UTF-16; a lone surrogate counts as no letter.
TScripts ScanScripts(std::u16string_view text);

}  // namespace pellora
