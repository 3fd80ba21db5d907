// WordNet 例句: the example sentences WordNet attaches to the senses of an
// English word ("run" -> "Don't run--you'll slip on the ice!"), the senses
// ordered as a learner meets them: parts of speech as ECDICT ranks them for
// the word, WordNet's own order (by how often each sense occurs in its tagged
// corpus) within one. Each sentence says which sense it shows: the part of
// speech, the Chinese word of that sense and WordNet's definition.
//
// The Chinese word is the one among ECDICT's translations of the word (for
// that part of speech) whose CC-CEDICT senses share the most content words
// with WordNet's definition and examples; without any shared word, ECDICT's
// first translation of that part of speech.
#include "enginelibs/exam/WordNetExamples.h"

#include <algorithm>
#include <set>

#include "enginelibs/data/Shared.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::exam {

namespace {

using kit::Json;
constexpr std::size_t kMaxPairs = 20;
constexpr const char *kPosLabels[4] = {"n.", "v.", "adj.", "adv."};

// The WordNet part of speech of an ECDICT line label ("vt." -> verb), or -1.
int PosOfLabel(std::string_view label) {
    if (label == "n.") return 0;
    if (label == "v." || label == "vt." || label == "vi.") return 1;
    if (label == "a." || label == "adj.") return 2;
    if (label == "ad." || label == "adv.") return 3;
    return -1;
}

// Words that tell nothing about a sense.
bool IsFunctionWord(std::string_view w) {
    static const std::set<std::string_view> words = {
        "a",    "an",   "the",  "to",   "of",    "in",   "on",   "at",   "by",    "for",  "with", "from", "and",
        "or",   "as",   "is",   "be",   "it",    "its",  "that", "this", "which", "who",  "one",  "ones", "oneself",
        "some", "something", "someone", "etc", "not", "into", "out", "up", "off",  "over", "so",   "such", "are",
        "was",  "were", "been", "has",  "have",  "had",  "do",   "does", "did",   "he",   "she",  "they", "you",
        "i",    "we",   "his",  "her",  "their", "your", "my",   "our",  "s",     "sb",   "sth",  "esp",  "usually"};
    return w.size() < 2 || words.count(w) > 0;
}

// The words of a text that say something, without the word itself and its
// forms ("running" would tie any sense of "run" to 赛跑 "race (running)").
std::set<std::string> ContentWords(std::string_view text, std::string_view except) {
    std::set<std::string> out;
    for (auto &w : kit::AsciiWords(text))
        if (!IsFunctionWord(w) && w.rfind(except, 0) != 0) out.insert(w);
    return out;
}

// A Chinese translation as a word: "(使)运转" -> "运转", "跑" stays.
std::string BareChinese(std::string_view sense) {
    std::string s = kit::StripParens(sense);
    for (const char *mark : {"（", "）", "[", "]", "【", "】", "<", ">"})
        for (std::size_t p; (p = s.find(mark)) != std::string::npos;) s.erase(p, std::string_view(mark).size());
    return std::string(kit::Trim(s));
}

class WordNetExampleEngine : public kit::Engine {
public:
    std::string Name() const override { return "WordNet 例句"; }
    void Reset() override {
        FWordNet.Reset();
        FEcdict.Reset();
        FCedict.Reset();
    }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (!kit::IsEnToZh(q.LangSrc, q.LangTar) || q.Text.empty() || kit::ContainsHan(q.Text)) return std::nullopt;
        auto wn = data::WordNetOf(FWordNet, s);
        if (!wn) return std::nullopt;
        auto ec = data::EcdictOf(FEcdict, s);
        auto ce = data::CedictOf(FCedict, s);
        const std::string word = kit::AsciiLower(kit::Trim(q.Text));

        struct Sense {
            std::string Lemma;
            std::uint32_t Pos;
            std::size_t Rank;  // within its part of speech, commonest 0
            GlossParts Gloss;
        };
        std::vector<Sense> senses;
        for (const auto &g : wn->Lookup(word))
            for (std::size_t i = 0; i < g.Glosses.size(); ++i) {
                GlossParts parts = SplitGloss(g.Glosses[i]);
                if (!parts.Examples.empty()) senses.push_back({g.Lemma, g.Pos, i, std::move(parts)});
            }
        if (senses.empty()) return std::nullopt;

        // ECDICT's translation lines of the word, by part of speech, in its order.
        std::vector<std::vector<std::string>> chinese(4);
        std::vector<int> posOrder;
        if (ec)
            if (auto entry = ec->Find(senses[0].Lemma)) {
                for (const auto &line : ec->Lines(*entry)) {
                    const int pos = PosOfLabel(line.Label);
                    if (pos < 0) continue;
                    if (std::find(posOrder.begin(), posOrder.end(), pos) == posOrder.end()) posOrder.push_back(pos);
                    for (auto sense : line.Senses)
                        if (std::string zh = BareChinese(sense); !zh.empty() && kit::ContainsHan(zh))
                            chinese[std::size_t(pos)].push_back(zh);
                }
            }
        // A part of speech ECDICT does not rank comes after those it does.
        auto posRank = [&](std::uint32_t pos) {
            auto it = std::find(posOrder.begin(), posOrder.end(), int(pos));
            return it == posOrder.end() ? posOrder.size() + pos : std::size_t(it - posOrder.begin());
        };
        // The commonest senses of every part of speech come before the rare
        // ones of the first: three senses' worth of head start per rank.
        std::stable_sort(senses.begin(), senses.end(), [&](const Sense &a, const Sense &b) {
            return a.Rank + 3 * posRank(a.Pos) < b.Rank + 3 * posRank(b.Pos);
        });

        Json pairs = Json::array();
        std::set<std::string> seen;
        for (const auto &sense : senses) {
            const std::string zh =
                ce ? SenseChinese(*ce, chinese[sense.Pos], sense.Gloss, sense.Lemma) : std::string();
            std::string target = std::string(kPosLabels[sense.Pos]) + " ";
            if (!zh.empty()) target += zh + " · ";
            target += sense.Gloss.Definition;
            for (const auto &example : sense.Gloss.Examples) {
                if (!ShowsWord(*wn, example, sense.Lemma, sense.Pos) || !seen.insert(example).second) continue;
                pairs.push_back({{"Source", example}, {"Target", target}});
                if (pairs.size() == kMaxPairs) return pairs;
            }
        }
        if (pairs.empty()) return std::nullopt;
        return pairs;
    }

private:
    // Whether the sentence uses the lemma itself or one of its forms: a
    // synset's examples may show one of its other words instead.
    static bool ShowsWord(const data::WordNet &wn, std::string_view sentence, const std::string &lemma,
                          std::uint32_t pos) {
        const auto lemmaWords = kit::AsciiWords(lemma);
        const auto words = kit::AsciiWords(sentence);
        if (lemmaWords.size() > 1) return kit::ContainsWords(words, lemmaWords);
        for (const auto &w : words) {
            if (w == lemma) return true;
            for (const auto &base : wn.BaseForms(w, pos))
                if (base == lemma) return true;
        }
        return false;
    }

    // The candidate whose CC-CEDICT senses share the most content words with
    // the WordNet sense; the first candidate when none shares any.
    static std::string SenseChinese(const data::Cedict &ce, const std::vector<std::string> &candidates,
                                    const GlossParts &gloss, const std::string &lemma) {
        if (candidates.empty()) return {};
        std::string sense = gloss.Definition;
        for (const auto &e : gloss.Examples) sense += " " + e;
        const std::set<std::string> wanted = ContentWords(sense, lemma);
        std::size_t best = 0, bestScore = 0;
        for (std::size_t i = 0; i < candidates.size() && i < 12; ++i) {
            std::set<std::string> theirs;
            for (std::uint32_t e : ce.Lookup(candidates[i]))
                for (const auto &s : ce.Senses(e))
                    for (auto &w : ContentWords(s, lemma)) theirs.insert(w);
            std::size_t score = 0;
            for (const auto &w : wanted) score += theirs.count(w);
            if (score > bestScore) {
                best = i;
                bestScore = score;
            }
        }
        return candidates[best];
    }

    kit::DataSlot<data::WordNet> FWordNet;
    kit::DataSlot<data::Ecdict> FEcdict;
    kit::DataSlot<data::Cedict> FCedict;
};

}  // namespace

GlossParts SplitGloss(std::string_view gloss) {
    GlossParts out;
    // Parts are separated by "; " outside quotes.
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < gloss.size(); ++i) {
        if (gloss[i] == '"') quoted = !quoted;
        if (gloss[i] == ';' && !quoted) {
            parts.push_back(gloss.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(gloss.substr(start));
    for (auto part : parts) {
        part = kit::Trim(part);
        if (part.size() >= 2 && part.front() == '"') {
            // "..." or "..." - Author: the sentence is what the quotes hold.
            const std::size_t close = part.find('"', 1);
            std::string_view sentence =
                kit::Trim(part.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            if (!sentence.empty()) out.Examples.emplace_back(sentence);
        } else if (!part.empty()) {
            if (!out.Definition.empty()) out.Definition += "; ";
            out.Definition += part;
        }
    }
    return out;
}

std::unique_ptr<kit::Engine> MakeWordNetExampleEngine() { return std::make_unique<WordNetExampleEngine>(); }

}  // namespace pellora::exam
