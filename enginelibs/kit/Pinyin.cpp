/*
 * Turns numbered pinyin into marked pinyin in three layers. The bracket function copies the
 * surrounding text and hands the inside of a group to the blank splitter, which passes its pieces
 * to the syllable converter. That one works on code points, so that ü counts as one character, and
 * encodes its result as UTF-8 again. No state is kept between calls.
 */
#include "enginelibs/kit/Pinyin.h"

#include "enginelibs/kit/Utf.h"

namespace pellora::kit {

namespace {

// Marked forms for tones 1-4 of a e i o u ü and their capitals.
constexpr std::u32string_view kVowels = U"aeiouüAEIOUÜ";
// Rows follow the order of kVowels and columns are the tone minus one: 'o' is at 3, so tone 3
// gives kMarked[3][2], ǒ. Whoever reorders one table must reorder the other.
constexpr std::u32string_view kMarked[12] = {
    U"āáǎà", U"ēéěè", U"īíǐì", U"ōóǒò", U"ūúǔù", U"ǖǘǚǜ", U"ĀÁǍÀ", U"ĒÉĚÈ", U"ĪÍǏÌ", U"ŌÓǑÒ", U"ŪÚǓÙ", U"ǕǗǙǛ",
};

char32_t Lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c == U'Ü' ? U'ü' : c; }

}  // namespace

std::string PinyinSyllable(std::string_view syllable) {
    std::u32string s = ToUtf32(syllable);
    // u: and v stand for ü in CC-CEDICT's numbered pinyin.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        // Has to run before the letter check below, which would reject the colon: "lu:4" becomes
        // "lü4" here and ends as "lǜ".
        if ((s[i] == 'u' || s[i] == 'U') && s[i + 1] == ':') {
            s[i] = s[i] == 'u' ? U'ü' : U'Ü';
            s.erase(i + 1, 1);
        }
    }
    if (s.empty() || s.back() < '1' || s.back() > '5') return ToUtf8(s);
    int tone = int(s.back() - '0');
    s.pop_back();
    for (char32_t c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == U'ü' || c == U'Ü')) return std::string(syllable);
    if (tone == 5) return ToUtf8(s);
    // The mark goes on a or e, on the o of "ou", otherwise on the last vowel.
    std::size_t at = std::u32string::npos;
    for (std::size_t i = 0; i < s.size() && at == std::u32string::npos; ++i)
        if (Lower(s[i]) == 'a' || Lower(s[i]) == 'e') at = i;
    if (at == std::u32string::npos)
        for (std::size_t i = 0; i + 1 < s.size(); ++i)
            if (Lower(s[i]) == 'o' && Lower(s[i + 1]) == 'u') {
                at = i;
                break;
            }
    // Without a, e or "ou" the search runs from the end: "gui4" gives "guì", "liu2" gives "liú".
    if (at == std::u32string::npos)
        for (std::size_t i = s.size(); i-- > 0;)
            if (kVowels.find(s[i]) != std::u32string_view::npos) {
                at = i;
                break;
            }
    if (at != std::u32string::npos) s[at] = kMarked[kVowels.find(s[at])][tone - 1];
    return ToUtf8(s);
}

std::string PinyinMarks(std::string_view numbered) {
    std::string out;
    std::size_t i = 0;
    while (i < numbered.size()) {
        std::size_t sp = numbered.find(' ', i);
        if (sp == std::string_view::npos) sp = numbered.size();
        if (!out.empty()) out += ' ';
        out += PinyinSyllable(numbered.substr(i, sp - i));
        i = sp + 1;
    }
    return out;
}

std::string PinyinInBrackets(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = text.find('[', i);
        // A missing '[' makes close npos too, so the one test below covers both no group and an
        // unclosed one; the rest is then copied as it stands.
        std::size_t close = open == std::string_view::npos ? open : text.find(']', open);
        if (close == std::string_view::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open + 1 - i);
        out += PinyinMarks(text.substr(open + 1, close - open - 1));
        out += ']';
        i = close + 1;
    }
    return out;
}

}  // namespace pellora::kit
