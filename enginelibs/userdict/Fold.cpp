/*
 * Folds UTF-8 text at two strengths: lower case alone, or lower case and then the base letter,
 * with combining marks dropped. Both share one template, which handles pure ASCII byte by byte and
 * decodes other text to code points first. Lowering must come before the base step, whose tables
 * and cases cover lowered letters. No state is kept between calls.
 */
#include "enginelibs/userdict/Fold.h"

#include "enginelibs/kit/Utf.h"

namespace pellora::userdict {
namespace {

char32_t Lower(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    // In this block capitals are even and the small letter follows, so setting the low bit lowers
    // 0x158 to 0x159 and leaves 0x159 alone. From 0x139 and 0x179 the capitals are odd, hence the
    // +1 there.
    if (c >= 0x100 && c <= 0x137) return c | 1;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return c | 1;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width A-Z
    return c;
}

// Base letters of U+00C0..U+00FF and U+0100..U+017F (already lowered); '.'
// keeps the letter.
constexpr char kLatin1[] = "aaaaaa.ceeeeiiii.nooooo.ouuuuy..aaaaaa.ceeeeiiii.nooooo.ouuuuy.y";
// Indexed by code point minus 0x100: 0x159 (ř) gives index 0x59, which holds r.
constexpr char kLatinA[] =
    "aaaaaaccccccccdd"
    "ddeeeeeeeeeegggg"
    "gggghhhhiiiiiiii"
    "ii..jjkk.lllllll"
    "lllnnnnnnn..oooo"
    "oo..rrrrrrssssss"
    "ssttttttuuuuuuuu"
    "uuuuwwyyyzzzzzzs";

// 0 drops the code point (a combining mark).
char32_t Base(char32_t c) {
    if (c >= 0x300 && c <= 0x36F) return 0;
    if (c >= 0xC0 && c <= 0xFF) return kLatin1[c - 0xC0] == '.' ? c : char32_t(kLatin1[c - 0xC0]);
    if (c >= 0x100 && c <= 0x17F) return kLatinA[c - 0x100] == '.' ? c : char32_t(kLatinA[c - 0x100]);
    switch (c) {
        case 0x3AC: return 0x3B1;
        case 0x3AD: return 0x3B5;
        case 0x3AE: return 0x3B7;
        case 0x3AF: case 0x3CA: case 0x390: return 0x3B9;
        case 0x3CC: return 0x3BF;
        case 0x3CD: case 0x3CB: case 0x3B0: return 0x3C5;
        case 0x3CE: return 0x3C9;
        case 0x3C2: return 0x3C3;  // final sigma
        case 0x451: return 0x435;  // ё
        case 0x457: return 0x456;  // ї
        default: return c;
    }
}

template <bool kBase>
std::string Fold(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    bool ascii = true;
    for (unsigned char ch : utf8)
        if (ch >= 0x80) ascii = false;
    if (ascii) {
        for (char ch : utf8) out += (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
        return out;
    }
    for (char32_t c : kit::ToUtf32(utf8)) {
        c = Lower(c);
        if constexpr (kBase) c = Base(c);
        // A combining mark has become 0 and adds nothing, so e followed by U+0301 folds to plain
        // e, and text made only of such marks folds to an empty string.
        if (c) kit::AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::string FoldCase(std::string_view utf8) { return Fold<false>(utf8); }
std::string FoldKey(std::string_view utf8) { return Fold<true>(utf8); }

}  // namespace pellora::userdict
