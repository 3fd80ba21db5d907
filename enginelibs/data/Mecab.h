// Japanese morphological analysis through MeCab (Debian's libmecab2 with
// mecab-ipadic-utf8), opened with dlopen on the first Japanese query so
// that a Pellora that never looks up Japanese never loads it. Without MeCab
// or its dictionary the analyser is absent and callers fall back to their
// own rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellora::data {

struct Morpheme {
    std::string Surface;
    std::string Pos;     // 動詞, 形容詞, 名詞, 助詞, 助動詞, ...
    std::string Detail;  // the part of speech's first subdivision (自立, 非自立, サ変接続, ...)
    std::string Base;    // the dictionary form (原形); the surface when MeCab gives none
};

class JapaneseAnalyser {
public:
    // The process's analyser, loaded on first call; null when MeCab or its
    // dictionary cannot be loaded (asked again never: the answer stands).
    static const JapaneseAnalyser *Get();

    // The morphemes of a text; empty for an empty text or a failed parse.
    std::vector<Morpheme> Parse(std::string_view text) const;

    struct Impl;
    explicit JapaneseAnalyser(Impl *impl) : FImpl(impl) {}

private:
    Impl *FImpl;
};

// MeCab's output (one "surface\tfeature,feature,..." line per morpheme,
// "EOS" at the end) as morphemes. Separate from the library so that it can
// be tested and fuzzed on its own.
std::vector<Morpheme> ParseMecabOutput(std::string_view out);

// What a conjugated form is, from what follows the stem ("ている" ->
// 进行式, "ないで" -> 否定て形); empty when nothing is known of it.
std::string JapaneseFormName(std::string_view rest);

}  // namespace pellora::data
