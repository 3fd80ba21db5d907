// Layout of the compiled ECDICT index (files/dict/ecdict.idx, kind "ECDI"),
// in the file layout of IndexFormat.h. Everything a lookup needs is ranked
// when the index is built: an entry's translation lines and the senses in
// each line come in the order a reader should meet them.
#pragma once

#include "enginelibs/kit/IndexFormat.h"

namespace pellora::idx {

inline constexpr std::uint32_t kKindEcdict = FourCC("ECDI");

struct EcEntry {
    Str Key;                // lower-case headword; entries are sorted by it
    Str Word;               // headword as ECDICT spells it
    Str Phonetic;           // IPA, without slashes
    Str Lines;              // ranked lines "label\tsense\tsense...", joined by '\n'
    Str Tags;               // exam tags as ECDICT writes them ("zk gk cet4 ...")
    std::uint32_t Frq;      // frequency rank in the contemporary corpus (0: unknown)
    std::uint16_t Collins;  // Collins stars 0..5
    std::uint16_t Oxford;   // 1: in the Oxford 3000
};
static_assert(sizeof(EcEntry) == 48);

// An inflected form -> its base form's entry.
struct EcInflection {
    Str Form;  // lower case
    std::uint32_t Base;
    std::uint32_t Kinds;  // EcKind bits
};
enum EcKind : std::uint32_t {
    kEcPast = 1,               // p
    kEcPastParticiple = 2,     // d
    kEcPresentParticiple = 4,  // i
    kEcThirdPerson = 8,        // 3
    kEcComparative = 16,       // r
    kEcSuperlative = 32,       // t
    kEcPlural = 64,            // s
    kEcOtherForm = 128,        // WordNet's exception lists without ECDICT's word on it
};

// Lower-case word of a multi-word headword -> phrases holding it, most common
// first (postings are entry ids).
struct EcWordKey {
    Str Word;
    std::uint32_t First;
    std::uint32_t Count;
};

// A word in common use (counted in a corpus, starred by Collins, in the
// Oxford 3000) or an inflected form of one, with how rarely it is met:
// what a spelling correction may offer. Sorted by word. An index without
// this section (built before it existed) offers no corrections.
struct EcCommonWord {
    Str Word;           // lower case, letters, '-' and '\'' only
    std::uint32_t Cost;  // about -ln of its frequency, in thousandths
};

enum EcdictSection : std::uint32_t {
    kSecEcPool = FourCC("POOL"),
    kSecEcEntries = FourCC("ENTR"),
    kSecEcInflections = FourCC("INFL"),
    kSecEcPhraseWords = FourCC("PWRD"),
    kSecEcPhrasePost = FourCC("PPST"),
    kSecEcCommon = FourCC("CMMN"),  // EcCommonWord[]
};

}  // namespace pellora::idx
