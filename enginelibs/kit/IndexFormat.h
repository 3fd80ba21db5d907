// Layout of the compiled dictionary indexes (files/dict/*.idx), shared by the
// index compiler and the libraries that map them. A file is a header, a table
// of sections and the sections themselves, each aligned to 8 bytes; the
// checksum covers everything after the header, so a truncated or damaged file
// is refused before any of it is used.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pellora::idx {

inline constexpr char kMagic[8] = {'P', 'L', 'R', 'I', 'D', 'X', '0', '1'};
inline constexpr std::uint32_t kVersion = 1;

constexpr std::uint32_t FourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

struct Header {
    char Magic[8];
    std::uint32_t Version;
    std::uint32_t Kind;  // FourCC of the index kind
    std::uint64_t FileSize;
    std::uint64_t Checksum;  // of bytes [sizeof(Header), FileSize)
    std::uint32_t SectionCount;
    std::uint32_t Reserved;
};
static_assert(sizeof(Header) == 40);

struct Section {
    std::uint32_t Id;
    std::uint32_t Sum;  // SectionChecksum of the section's bytes
    std::uint64_t Offset;
    std::uint64_t Size;
};
static_assert(sizeof(Section) == 24);

// A string in a section's string pool.
struct Str {
    std::uint32_t Off;
    std::uint32_t Len;
};

// Fast 64-bit checksum: four independent lanes so the loop runs at memory
// speed; opening an index must stay cheap.
inline std::uint64_t Checksum(const void *data, std::size_t size) {
    constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full;
    auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
    const auto *p = static_cast<const unsigned char *>(data);
    std::uint64_t lane[4] = {P1, P2, P1 ^ P2, size};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int k = 0; k < 4; ++k) {
            std::uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = rotl(lane[k] + w * P2, 31) * P1;
        }
    }
    std::uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
    for (; i < size; ++i) h = rotl(h ^ (p[i] * P1), 11) * P2;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    return h;
}

// The file checksum covers the bytes after the header in blocks of
// kChecksumBlock, so that a reader can check a file while streaming it
// through a small buffer instead of touching every page of its mapping.
inline constexpr std::size_t kChecksumBlock = std::size_t(1) << 20;

inline std::uint64_t CombineBlock(std::uint64_t acc, std::uint64_t block) {
    acc ^= block + 0x9E3779B97F4A7C15ull + (acc << 6) + (acc >> 2);
    return acc;
}

inline std::uint64_t FileChecksum(const char *data, std::size_t size) {
    std::uint64_t acc = size;
    for (std::size_t off = 0; off < size; off += kChecksumBlock)
        acc = CombineBlock(acc, Checksum(data + off, std::min(kChecksumBlock, size - off)));
    return acc;
}

// The 32-bit checksum of one section, kept in its table entry.
inline std::uint32_t SectionChecksum(const char *data, std::size_t size) {
    return std::uint32_t(FileChecksum(data, size));
}

// ---- CC-CEDICT index (kind "CEDI") ----
inline constexpr std::uint32_t kKindCedict = FourCC("CEDI");

struct CedictEntry {
    Str Trad, Simp, Pinyin;  // Pinyin: with tone marks, syllables separated by blanks
    Str Senses;              // senses separated by '/'
    std::uint32_t Freq;      // jieba frequency of the simplified headword (0: unknown)
    std::uint32_t Reserved;
};
struct HeadKey {  // headword (simplified or traditional) -> entry
    Str Key;
    std::uint32_t Entry;
};
struct WordKey {  // word -> postings [First, First+Count)
    Str Word;
    std::uint32_t First;
    std::uint32_t Count;
};
struct CharKey {  // code point -> postings
    std::uint32_t Cp;
    std::uint32_t First;
    std::uint32_t Count;
};
struct LexWord {  // segmentation lexicon: jieba words and CC-CEDICT headwords
    Str Word;
    std::uint32_t Freq;
    std::uint32_t Entry;  // CC-CEDICT entry + 1, 0 when the word is jieba's only
};
struct CedictMeta {
    std::uint64_t TotalFreq;
    std::uint32_t MaxWordChars;
    std::uint32_t EntryCount;
};
// Reverse postings carry this bit when one of the entry's senses is exactly the word.
inline constexpr std::uint32_t kExactBit = 0x80000000u;
// ... and this bit when it is the entry's first sense.
inline constexpr std::uint32_t kFirstBit = 0x40000000u;
inline constexpr std::uint32_t kPostingEntry = 0x3FFFFFFFu;

enum CedictSection : std::uint32_t {
    kSecPool = FourCC("POOL"),
    kSecEntries = FourCC("ENTR"),
    kSecHeads = FourCC("HEAD"),
    kSecRevWords = FourCC("RWRD"),
    kSecRevPost = FourCC("RPST"),
    kSecChars = FourCC("CHAR"),
    kSecCharPost = FourCC("CPST"),
    kSecLexicon = FourCC("LEXI"),
    kSecMeta = FourCC("META"),
};

// ---- WordNet index (kind "WNET") ----
inline constexpr std::uint32_t kKindWordNet = FourCC("WNET");

struct WnLemma {  // lemma (lower case, blanks for underscores) -> senses
    Str Lemma;
    std::uint32_t First;
    std::uint32_t Count;
};
struct WnSense {
    std::uint32_t Pos;    // 0 noun, 1 verb, 2 adjective, 3 adverb
    std::uint32_t Gloss;  // index into glosses
};
struct WnExc {  // inflected form -> base form for one part of speech
    Str Form;
    Str Base;
    std::uint32_t Pos;
};
enum WordNetSection : std::uint32_t {
    kSecWnPool = FourCC("POOL"),
    kSecWnLemmas = FourCC("LEMM"),
    kSecWnSenses = FourCC("SENS"),
    kSecWnGlosses = FourCC("GLOS"),  // Str[]
    kSecWnExc = FourCC("EXCP"),
};

}  // namespace pellora::idx
