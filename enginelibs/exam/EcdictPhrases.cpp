// ECDICT 词组: English phrases that hold the query word, with their Chinese,
// the commonest first (apple -> "apple butter — 苹果酱"). A phrase as query
// gives the phrases that hold all of it; a sentence the phrases of its words.
#include "enginelibs/exam/EcdictPhrases.h"

#include <set>

#include "enginelibs/data/Ecdict.h"
#include "enginelibs/data/Shared.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::exam {

namespace {

using kit::Json;
constexpr std::size_t kMaxPairs = 20;

// The first line's senses, as a reader would write them after the phrase.
std::string Chinese(const data::Ecdict &d, std::uint32_t entry) {
    auto lines = d.Lines(entry);
    if (lines.empty()) return {};
    std::string out;
    for (std::size_t i = 0; i < lines[0].Senses.size() && i < 3; ++i)
        out += (i ? "，" : "") + std::string(lines[0].Senses[i]);
    return out;
}

class EcdictPhraseEngine : public kit::Engine {
public:
    std::string Name() const override { return "ECDICT 词组"; }
    void Reset() override { FData.Reset(); }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (!kit::IsEnToZh(q.LangSrc, q.LangTar) || q.Text.empty() || kit::ContainsHan(q.Text)) return std::nullopt;
        auto d = data::EcdictOf(FData, s);
        if (!d) return std::nullopt;
        auto words = kit::AsciiWords(q.Text);
        if (words.empty()) return std::nullopt;
        Json pairs = Json::array();
        std::set<std::uint32_t> seen;
        auto add = [&](std::uint32_t e) {
            if (pairs.size() >= kMaxPairs || !seen.insert(e).second) return;
            std::string zh = Chinese(*d, e);
            if (zh.empty()) return;
            pairs.push_back({{"Source", std::string(d->S(d->Entry(e).Word))}, {"Target", zh}});
        };
        if (words.size() > 1) {
            // Phrases that hold the whole query ("look forward" -> "look forward to").
            std::span<const std::uint32_t> rarest;
            bool all = true;
            for (const auto &w : words) {
                auto p = d->Phrases(w);
                if (p.empty())
                    all = false;
                else if (rarest.empty() || p.size() < rarest.size())
                    rarest = p;
            }
            if (all)
                for (std::uint32_t e : rarest)
                    if (kit::ContainsWords(kit::AsciiWords(d->S(d->Entry(e).Key)), words) &&
                        kit::AsciiWords(d->S(d->Entry(e).Key)) != words)
                        add(e);
            if (!pairs.empty()) return pairs;
        }
        // Each word's phrases (its base form's for an inflected word), taken
        // in turns so every word of a sentence has its share. The commonest
        // words of the language ("the", "he") have phrases of no help here.
        std::vector<std::span<const std::uint32_t>> lists;
        std::set<std::string> used;
        for (const auto &w : words) {
            std::string word = w;
            if (auto own = d->Find(word); words.size() > 1 && own) {
                std::uint32_t frq = d->Entry(*own).Frq;
                if (frq > 0 && frq <= 150) continue;
            }
            auto list = d->Phrases(word);
            if (list.empty() || words.size() > 1) {
                auto bases = d->Inflections(word);
                if (!bases.empty()) {
                    word = std::string(d->S(d->Entry(bases[0].Base).Key));
                    list = d->Phrases(word);
                }
            }
            if (!list.empty() && used.insert(word).second) lists.push_back(list);
        }
        for (std::size_t round = 0; pairs.size() < kMaxPairs; ++round) {
            bool any = false;
            for (auto list : lists)
                if (round < list.size()) {
                    any = true;
                    add(list[round]);
                }
            if (!any) break;
        }
        if (pairs.empty()) return std::nullopt;
        return pairs;
    }

private:
    kit::DataSlot<data::Ecdict> FData;
};

}  // namespace

std::unique_ptr<kit::Engine> MakeEcdictPhraseEngine() { return std::make_unique<EcdictPhraseEngine>(); }

}  // namespace pellora::exam
