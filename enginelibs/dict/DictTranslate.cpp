// libDictTranslate.so: dictionary lookups. Engines, in order: ECDICT
// (English -> Chinese), CC-CEDICT (Chinese <-> English), WordNet (English),
// EDICT (Japanese), Hanja (Korean), 大模型释义 (a language model, online);
// then the user's own dictionaries (StarDict, dictd, ...), one engine each.
#include <algorithm>

#include "enginelibs/data/Shared.h"
#include "enginelibs/dict/EcdictEngine.h"
#include "enginelibs/dict/JaKoEngines.h"
#include "enginelibs/dict/NearestWords.h"
#include "enginelibs/dict/UserDictEngines.h"
#include "enginelibs/kit/Exports.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"
#include "enginelibs/text/OnlineEngines.h"

using namespace pellora;
using kit::Json;

namespace {

class CedictEngine : public kit::Engine {
public:
    std::string Name() const override { return "CC-CEDICT"; }
    void Reset() override {
        FData.Reset();
        FForms.Reset();
    }
    std::vector<std::string> NearestWords(const kit::QueryInput &q, const kit::Settings &s) override {
        return q.LangTar == kit::kLangEnglish ? dict::NearestWordsIn(kit::kLangChinese, q, s)
                                              : std::vector<std::string>();
    }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        bool zhEn = kit::IsZhToEn(q.LangSrc, q.LangTar), enZh = kit::IsEnToZh(q.LangSrc, q.LangTar);
        if ((!zhEn && !enZh) || q.Text.empty()) return std::nullopt;
        auto d = data::CedictOf(FData, s);
        if (!d) return std::nullopt;
        Json items = Json::array();
        if (zhEn) {
            // The reading is the label, the senses the meanings.
            for (std::uint32_t e : d->Lookup(q.Text))
                items.push_back({{"Cixing", d->S(d->Entry(e).Pinyin)}, {"Explain", SensesLine(*d, e)}});
        } else {
            for (std::uint32_t e : EnglishMatches(*d, q.Text, s)) {
                const auto &en = d->Entry(e);
                std::string label(d->S(en.Simp));
                if (d->S(en.Trad) != d->S(en.Simp)) label += "（" + std::string(d->S(en.Trad)) + "）";
                label += " " + std::string(d->S(en.Pinyin));
                items.push_back({{"Cixing", label}, {"Explain", SensesLine(*d, e)}});
            }
        }
        if (items.empty()) return std::nullopt;
        return items;
    }

private:
    // An entry's senses on one line, in CC-CEDICT's order.
    static Json SensesLine(const data::Cedict &d, std::uint32_t entry) {
        const auto senses = d.Senses(entry);
        if (senses.empty()) return Json::array();
        return Json::array({kit::JoinSenses(senses, kit::kEnglishSenseSeparator)});
    }

    // The word itself; else its base form ("went" -> go, found through
    // ECDICT's inflection links); else entries holding it in a longer gloss.
    std::vector<std::uint32_t> EnglishMatches(const data::Cedict &d, const std::string &text, const kit::Settings &s) {
        using Match = data::Cedict::Match;
        auto hits = d.Reverse(text, 20, Match::Exact);
        if (!hits.empty()) return hits;
        if (auto ec = data::EcdictOf(FForms, s)) {
            for (const auto &b : ec->Inflections(text)) {
                hits = d.Reverse(ec->S(ec->Entry(b.Base).Key), 20, Match::Exact);
                if (!hits.empty()) return hits;
            }
        }
        return d.Reverse(text, 20);
    }

    kit::DataSlot<data::Cedict> FData;
    kit::DataSlot<data::Ecdict> FForms;
};

class WordNetEngine : public kit::Engine {
public:
    std::string Name() const override { return "WordNet"; }
    void Reset() override { FData.Reset(); }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        // English definitions answer English -> Chinese (or English), never
        // a Japanese or Korean target.
        if (q.LangSrc != kit::kLangEnglish || (q.LangTar != kit::kLangChinese && q.LangTar != kit::kLangEnglish))
            return std::nullopt;
        if (q.Text.empty() || kit::ContainsHan(q.Text)) return std::nullopt;
        auto w = data::WordNetOf(FData, s);
        if (!w) return std::nullopt;
        static const char *const labels[4] = {"n.", "v.", "adj.", "adv."};
        std::string word = kit::AsciiLower(q.Text);
        Json items = Json::array();
        auto groups = w->Lookup(q.Text);
        // The part of speech with the most senses is, as a rule, the one the
        // word is most used as ("run" v. before n.): it comes first.
        std::stable_sort(groups.begin(), groups.end(),
                         [](const auto &a, const auto &b) { return a.Glosses.size() > b.Glosses.size(); });
        for (const auto &g : groups) {
            // An inflected query shows which word it was found under: "run v.".
            std::string label = g.Lemma == word ? labels[g.Pos] : g.Lemma + " " + labels[g.Pos];
            // Numbered, most common first (WordNet's order): a long list
            // stays easy to find one's way in.
            Json explain = Json::array();
            for (std::size_t i = 0; i < g.Glosses.size(); ++i) explain.push_back(kit::NumberedSense(i, g.Glosses[i]));
            items.push_back({{"Cixing", label}, {"Explain", explain}});
        }
        if (items.empty()) return std::nullopt;
        return items;
    }

private:
    kit::DataSlot<data::WordNet> FData;
};

std::vector<std::unique_ptr<kit::Engine>> MakeEngines() {
    std::vector<std::unique_ptr<kit::Engine>> e;
    e.push_back(dict::MakeEcdictEngine());
    e.push_back(std::make_unique<CedictEngine>());
    e.push_back(std::make_unique<WordNetEngine>());
    e.push_back(dict::MakeEdictEngine());
    e.push_back(dict::MakeHanjaEngine());
    e.push_back(text::MakeModelExplainEngine());
    return e;
}

}  // namespace

PELLORA_ENGINE_LIBRARY_MORE("DictTS", pellora::dict::MakeUserDictSource())
