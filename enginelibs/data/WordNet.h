// Read access to the compiled WordNet index (wordnet.idx), with WordNet's own
// way of finding the base form of an inflected word (exception lists first,
// then the suffix rules).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "enginelibs/kit/MappedIndex.h"

namespace pellora::data {

class WordNet {
public:
    // The file turned out damaged after it was opened.
    bool Damaged() const { return FIndex.Damaged(); }
    static std::shared_ptr<const WordNet> Open(const std::string &path, std::string *error = nullptr);

    struct PosGroup {
        std::string Lemma;
        std::uint32_t Pos;  // 0 noun, 1 verb, 2 adjective, 3 adverb
        std::vector<std::string_view> Glosses;
    };
    // The word's own senses and those of its base forms, by part of speech
    // (noun, verb, adjective, adverb), the word itself before its base forms.
    std::vector<PosGroup> Lookup(std::string_view word) const;
    // Base forms of `word` for one part of speech that WordNet knows.
    std::vector<std::string> BaseForms(std::string_view word, std::uint32_t pos) const;

private:
    std::string_view S(idx::Str s) const {
        if (std::uint64_t(s.Off) + s.Len > FPool.size()) return {};
        return {FPool.data() + s.Off, s.Len};
    }
    std::span<const idx::WnSense> SensesOf(std::string_view lemma) const;

    kit::MappedIndex FIndex;
    std::span<const char> FPool;
    std::span<const idx::WnLemma> FLemmas;
    std::span<const idx::WnSense> FSenses;
    std::span<const idx::Str> FGlosses;
    std::span<const idx::WnExc> FExc;
};

}  // namespace pellora::data
