// Layout of the Japanese and Korean indexes (edict.idx, kind "EDIC";
// hanja.idx, kind "HANJ"). Both are built by the index compiler from EDICT,
// libhangul's hanja.txt, CC-CEDICT and Unihan; the Chinese side of every
// entry is worked out at build time, so a lookup only reads.
#pragma once

#include <cstdint>

#include "enginelibs/kit/IndexFormat.h"

namespace pellora::idx {

// How a Chinese word was found for a Japanese or Korean word.
enum JaKoRoute : std::uint32_t {
    kRouteSameForm = 0,    // the same characters, simplified, and the meanings agree
    kRouteEnglish = 1,     // through an English sense ("to eat" -> 吃)
    kRouteFalseFriend = 2  // the same characters, but the Chinese word means something else
};

// A key (a Japanese headword or reading, a hangul word, a Chinese word)
// pointing at an entry; sorted by key, and under one key best entry first.
struct JaKoKey {
    Str Key;
    std::uint32_t Entry;
};

// ---- EDICT (kind "EDIC") ----
inline constexpr std::uint32_t kKindEdict = FourCC("EDIC");

struct JaEntry {
    Str Kanji;    // empty for a kana-only word
    Str Reading;  // kana
    Str Senses;   // one sense per line, its glosses joined by "; "
    std::uint32_t FirstCand;
    std::uint16_t CandCount;
    std::uint16_t Flags;  // kJaCommon, kJaOutdated
};
inline constexpr std::uint16_t kJaCommon = 1;    // EDICT's (P) mark
inline constexpr std::uint16_t kJaOutdated = 2;  // an outdated or irregular form

struct JaCand {  // a Chinese word for one entry
    Str Word;    // simplified
    Str Pinyin;  // with tone marks
    Str Via;     // the English sense it came through, or (false friends) the Chinese word's own senses
    std::uint32_t Route;
};

enum EdictSection : std::uint32_t {
    kSecJaPool = FourCC("POOL"),
    kSecJaEntries = FourCC("JENT"),
    kSecJaCands = FourCC("JCND"),
    kSecJaKeys = FourCC("JKEY"),  // headword and reading -> entry
    kSecJaZh = FourCC("JZHK"),    // Chinese word -> entry; Rank's top byte is the route
};

// ---- Hanja (kind "HANJ") ----
inline constexpr std::uint32_t kKindHanja = FourCC("HANJ");

struct KoEntry {
    Str Hangul;
    Str Hanja;
    Str Word;  // the Chinese word, simplified
    Str Pinyin;
    Str Senses;  // the Chinese word's English senses, joined by "; "
    std::uint32_t Freq;
    std::uint32_t Reserved;
};

enum HanjaSection : std::uint32_t {
    kSecKoPool = FourCC("POOL"),
    kSecKoEntries = FourCC("KENT"),
    kSecKoKeys = FourCC("KKEY"),  // hangul -> entry
    kSecKoZh = FourCC("KZHK"),    // Chinese word (simplified or hanja) -> entry
};

}  // namespace pellora::idx
