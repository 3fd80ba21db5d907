// Read access to the compiled ECDICT index (ecdict.idx).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "enginelibs/kit/EcdictFormat.h"
#include "enginelibs/kit/MappedIndex.h"

namespace pellora::data {

class Ecdict {
public:
    // The file turned out damaged after it was opened.
    bool Damaged() const { return FIndex.Damaged(); }
    static std::shared_ptr<const Ecdict> Open(const std::string &path, std::string *error = nullptr);

    std::string_view S(idx::Str s) const {
        if (std::uint64_t(s.Off) + s.Len > FPool.size()) return {};
        return {FPool.data() + s.Off, s.Len};
    }
    const idx::EcEntry &Entry(std::uint32_t i) const;
    // Every entry, sorted by its lower-case key.
    std::span<const idx::EcEntry> Entries() const { return FEntries; }
    // The words a spelling correction may offer, sorted.
    std::span<const idx::EcCommonWord> CommonWords() const { return FCommon; }
    // The entry of a headword, compared without regard to ASCII case.
    std::optional<std::uint32_t> Find(std::string_view word) const;

    struct Line {
        std::string_view Label;  // "vt.", "n.", "[计]" or empty
        std::vector<std::string_view> Senses;
    };
    // The entry's translation lines, most common first.
    std::vector<Line> Lines(std::uint32_t entry) const;
    // The everyday translation: the first sense of the first line.
    std::string_view FirstSense(std::uint32_t entry) const;

    // Base forms of an inflected form, the commonest first.
    std::span<const idx::EcInflection> Inflections(std::string_view form) const;
    // Multi-word headwords holding the lower-case word, most common first.
    std::span<const std::uint32_t> Phrases(std::string_view word) const;

private:
    kit::MappedIndex FIndex;
    std::span<const char> FPool;
    std::span<const idx::EcEntry> FEntries;
    std::span<const idx::EcInflection> FInflections;
    std::span<const idx::EcWordKey> FPhraseWords;
    std::span<const std::uint32_t> FPhrasePost;
    std::span<const idx::EcCommonWord> FCommon;
};

// "过去式", "现在分词", ...: what an inflected form is, in Chinese.
std::string InflectionName(std::uint32_t kinds);

}  // namespace pellora::data
