#include "enginelibs/text/JapaneseWords.h"

#include <utility>

namespace pellora::text {
namespace {

// Particles and auxiliaries by dictionary form: what stands for them in a
// Chinese rendering, or nothing where Chinese says it by word order alone
// (は, が, を, に, ます, and the copulas だ and です, which would stand at the
// end of a Chinese sentence).
std::string_view FunctionWord(const data::Morpheme &m) {
    static const std::pair<std::string_view, std::string_view> particles[] = {
        {"の", "的"}, {"と", "和"}, {"や", "和"}, {"も", "也"}, {"から", "从"}, {"まで", "到"},
        {"より", "比"}, {"か", "吗"}, {"だけ", "只"}, {"しか", "只"},
    };
    static const std::pair<std::string_view, std::string_view> auxiliaries[] = {
        {"ない", "不"}, {"ぬ", "不"},   {"ん", "不"},
        {"た", "了"},   {"たい", "想"}, {"れる", "被"}, {"られる", "被"}, {"せる", "让"},
        {"させる", "让"}, {"う", "吧"},   {"よう", "吧"}, {"らしい", "好像"}, {"そう", "好像"},
    };
    if (m.Pos == "助詞") {
        for (auto [ja, zh] : particles)
            if (m.Base == ja) return zh;
    } else {
        for (auto [ja, zh] : auxiliaries)
            if (m.Base == ja) return zh;
    }
    return {};
}

// The Chinese word of a Japanese one: the first candidate the dictionary
// gives with a meaning that agrees (the same characters, or through an
// English sense); nothing when it has none.
std::string ChineseWord(const data::Edict &d, std::string_view word) {
    for (std::uint32_t e : d.Lookup(word, 8))
        for (const auto &c : d.Cands(e))
            if (c.Route == idx::kRouteSameForm || c.Route == idx::kRouteEnglish) return std::string(d.S(c.Word));
    return {};
}

// Expressions whose words mean something else one by one, by their written
// form as MeCab splits it.
const std::pair<std::string_view, std::string_view> kExpressions[] = {
    {"かもしれない", "也许"}, {"かもしれません", "也许"}, {"なければならない", "必须"},
    {"なければなりません", "必须"}, {"ことができる", "能"}, {"ことができます", "能"},
};

std::string RenderLine(const data::Edict &d, const data::JapaneseAnalyser &mecab, std::string_view line) {
    std::string out;
    const std::vector<data::Morpheme> words = mecab.Parse(line);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const data::Morpheme &m = words[i];
        bool expression = false;
        for (auto [ja, zh] : kExpressions) {
            std::string joined;
            std::size_t j = i;
            while (j < words.size() && joined.size() < ja.size()) joined += words[j++].Surface;
            if (joined == ja) {
                out += zh;
                i = j - 1;
                expression = true;
                break;
            }
        }
        if (expression) continue;
        // する after a noun that takes it (勉強する) is the noun's verb.
        if (m.Pos == "動詞" && m.Base == "する" && i > 0 && words[i - 1].Detail == "サ変接続") continue;
        if (m.Pos == "助詞" || m.Pos == "助動詞") {
            out += FunctionWord(m);
            continue;
        }
        // The verbs that only carry a form (している's いる, 食べてしまう's
        // しまう) say nothing of their own here.
        if (m.Pos == "動詞" && m.Detail == "非自立") continue;
        if (m.Pos == "記号") {
            out += m.Surface;
            continue;
        }
        std::string zh = m.Pos == "動詞" && m.Base == "する" ? std::string("做") : ChineseWord(d, m.Base);
        if (zh.empty() && m.Base != m.Surface) zh = ChineseWord(d, m.Surface);
        out += zh.empty() ? m.Surface : zh;
    }
    return out;
}

}  // namespace

std::string RenderJapanese(const data::Edict &d, const data::JapaneseAnalyser &mecab, std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (start > 0) out += '\n';
        out += RenderLine(d, mecab, text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace pellora::text
