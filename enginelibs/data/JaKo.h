// Read access to the Japanese (edict.idx) and Korean (hanja.idx) indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "enginelibs/data/JaKoFormat.h"
#include "enginelibs/kit/MappedIndex.h"

namespace pellora::data {

// What both indexes share: a string pool and sorted key tables. Every offset
// read from the file is bounded.
class JaKoIndex {
public:
    // The file turned out damaged after it was opened.
    bool Damaged() const { return FIndex.Damaged(); }
    std::string_view S(idx::Str s) const {
        if (std::uint64_t(s.Off) + s.Len > FPool.size()) return {};
        return {FPool.data() + s.Off, s.Len};
    }

protected:
    // Entries under `key` in a key table, best first, at most `limit`.
    std::vector<std::uint32_t> Find(std::span<const idx::JaKoKey> keys, std::string_view key, std::size_t limit) const;
    kit::MappedIndex FIndex;
    std::span<const char> FPool;
};

// The word in the other kana script (hiragana <-> katakana); empty when it
// holds no kana.
std::string OtherKana(std::string_view word);

class Edict : public JaKoIndex {
public:
    // Null (with *error set) when the index is missing or damaged.
    static std::shared_ptr<const Edict> Open(const std::string &path, std::string *error = nullptr);

    const idx::JaEntry &Entry(std::uint32_t i) const;
    std::span<const idx::JaCand> Cands(std::uint32_t entry) const;
    // Entries whose kanji form or reading is `word`; a word in katakana is
    // also looked for in hiragana and the other way round.
    std::vector<std::uint32_t> Lookup(std::string_view word, std::size_t limit) const;
    // Entries with `chinese` (simplified or traditional) as one of their Chinese words.
    std::vector<std::uint32_t> Reverse(std::string_view chinese, std::size_t limit) const;
    // Headwords and readings, sorted.
    std::span<const idx::JaKoKey> Keys() const { return FKeys; }

private:
    std::span<const idx::JaEntry> FEntries;
    std::span<const idx::JaCand> FCands;
    std::span<const idx::JaKoKey> FKeys, FZh;
};

class Hanja : public JaKoIndex {
public:
    static std::shared_ptr<const Hanja> Open(const std::string &path, std::string *error = nullptr);

    const idx::KoEntry &Entry(std::uint32_t i) const;
    // Sino-Korean words written `hangul`, the most common Chinese word first.
    std::vector<std::uint32_t> Lookup(std::string_view hangul, std::size_t limit) const;
    // Korean words for a Chinese word (simplified, or its hanja form).
    std::vector<std::uint32_t> Reverse(std::string_view chinese, std::size_t limit) const;
    // Hangul words, sorted.
    std::span<const idx::JaKoKey> Keys() const { return FKeys; }

private:
    std::span<const idx::KoEntry> FEntries;
    std::span<const idx::JaKoKey> FKeys, FZh;
};

}  // namespace pellora::data
