// What the index compiler knows about how common a word or a translation is:
// jieba's Chinese word frequencies, CC-CEDICT's English senses of Chinese
// words, and WordNet's tagged-corpus counts of English words by part of speech.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "enginelibs/idxc/Common.h"

namespace pellora::idxc {

// One translation line of a dictionary entry: a part-of-speech label ("vt.",
// "n.", a domain such as "[计]", or empty) and its Chinese senses.
struct TransLine {
    std::string Label;
    std::vector<std::string> Senses;
};

struct RankingData {
    std::unordered_map<std::string, std::uint32_t> Jieba;
    // English word (normalised sense) -> Chinese headword -> 3 when it is the
    // headword's first sense, 2 for another sense, 1 when a sense starts with
    // the word ("to look at" for "look").
    std::unordered_map<std::string, std::unordered_map<std::string, std::uint8_t>> CedictSenses;
    // English lemma -> tagged counts as noun, verb, adjective, adverb.
    std::unordered_map<std::string, std::array<std::uint32_t, 4>> PosCounts;
    // WordNet exception lists: form, base, part of speech (0..3).
    std::vector<WordNetException> Exceptions;

    // cedictPath may be empty: no agreement from CC-CEDICT then.
    static RankingData Load(const std::string &cedictPath, const std::string &jiebaPath, const std::string &wordnetDir);

    std::uint32_t Freq(const std::string &chinese) const {
        auto it = Jieba.find(chinese);
        return it == Jieba.end() ? 0 : it->second;
    }
    int Agreement(const std::string &english, const std::string &chinese) const;
};

// "美丽的" -> "美丽", "(使)跳动" -> "跳动", "给...房子住" -> "给房子住": the
// Chinese word as frequency lists and CC-CEDICT write it.
std::string NormalizeChinese(std::string_view sense);
// "好的" -> "好": a two-character adjective that is a one-character word
// with its particle; empty for anything else.
std::string BareWord(std::string_view sense);
bool IsDomainLabel(std::string_view label);
// Splits ECDICT's translation text into lines and senses and ranks both.
// corpusRank: the word's frequency rank (0 unknown); the very commonest
// words are function words first ("in" is 在 before it is 进入).
std::vector<TransLine> RankLines(const RankingData &rd, const std::string &englishKey, const std::string &translation,
                                 std::uint32_t corpusRank = 0);

}  // namespace pellora::idxc
