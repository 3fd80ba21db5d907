// Read access to the compiled CC-CEDICT index (cedict.idx).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "enginelibs/kit/MappedIndex.h"

namespace pellora::data {

class Cedict {
public:
    // The file turned out damaged after it was opened.
    bool Damaged() const { return FIndex.Damaged(); }
    // Null (with *error set) when the index is missing or damaged.
    static std::shared_ptr<const Cedict> Open(const std::string &path, std::string *error = nullptr);

    // Every offset read from the file is bounded: out of range gives an
    // empty string or entry, never a read outside the mapping.
    std::string_view S(idx::Str s) const {
        if (std::uint64_t(s.Off) + s.Len > FPool.size()) return {};
        return {FPool.data() + s.Off, s.Len};
    }
    std::span<const idx::CedictEntry> Entries() const { return FEntries; }
    // Simplified and traditional headwords, sorted.
    std::span<const idx::HeadKey> Heads() const { return FHeads; }
    const idx::CedictEntry &Entry(std::uint32_t i) const;
    std::vector<std::string> Senses(std::uint32_t entry) const;

    // Entries whose simplified or traditional headword is exactly `word`.
    std::vector<std::uint32_t> Lookup(std::string_view word) const;
    // Reverse postings of one lower-case English word (entry ids under
    // kPostingEntry, kExactBit set for an exact sense, kFirstBit when that is
    // the entry's first sense), ranked when the index was built.
    std::span<const std::uint32_t> Postings(std::string_view word) const;
    // Up to `limit` entries for an English word or phrase, ranked as above,
    // one per simplified headword. Entries that only hold the word inside a
    // longer gloss come only when no sense is the word itself, and never
    // with Match::Exact.
    enum class Match { Any, Exact };
    std::vector<std::uint32_t> Reverse(std::string_view english, std::size_t limit, Match match = Match::Any) const;
    // Multi-character headwords containing code point `cp`, most frequent first.
    std::span<const std::uint32_t> CharPostings(char32_t cp) const;

    // Segmentation lexicon.
    const idx::LexWord *Lex(std::string_view word) const;
    bool LexHasPrefix(std::string_view prefix) const;
    const idx::CedictMeta &Meta() const { return FMeta; }

private:
    kit::MappedIndex FIndex;
    std::span<const char> FPool;
    std::span<const idx::CedictEntry> FEntries;
    std::span<const idx::HeadKey> FHeads;
    std::span<const idx::WordKey> FRevWords;
    std::span<const std::uint32_t> FRevPost;
    std::span<const idx::CharKey> FChars;
    std::span<const std::uint32_t> FCharPost;
    std::span<const idx::LexWord> FLex;
    idx::CedictMeta FMeta{};
};

}  // namespace pellora::data
