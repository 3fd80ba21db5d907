/*
 * Looks words up in a compiled index and returns their glosses by part of speech. Open ties the
 * spans to sections of the index file. Lookup normalises the query, finds its senses by binary
 * search, then asks BaseForms for uninflected forms and looks those up the same way. The glosses
 * are views into the pool, not copies, so they are usable only while the WordNet object lives.
 */
#include "enginelibs/data/WordNet.h"

#include <algorithm>

#include "enginelibs/kit/Utf.h"

namespace pellora::data {

std::shared_ptr<const WordNet> WordNet::Open(const std::string &path, std::string *error) {
    auto w = std::shared_ptr<WordNet>(new WordNet);
    auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return std::shared_ptr<const WordNet>();
    };
    if (!w->FIndex.Open(path, idx::kKindWordNet)) return fail(w->FIndex.Error());
    w->FPool = w->FIndex.Bytes(idx::kSecWnPool);
    w->FLemmas = w->FIndex.Array<idx::WnLemma>(idx::kSecWnLemmas);
    w->FSenses = w->FIndex.Array<idx::WnSense>(idx::kSecWnSenses);
    w->FGlosses = w->FIndex.Array<idx::Str>(idx::kSecWnGlosses);
    w->FExc = w->FIndex.Array<idx::WnExc>(idx::kSecWnExc);
    // The other tables may be empty: S, SensesOf and Lookup check their offsets and yield nothing
    // for one out of range.
    if (w->FLemmas.empty()) return fail(path + ": incomplete index");
    return w;
}

std::span<const idx::WnSense> WordNet::SensesOf(std::string_view lemma) const {
    // The search needs the lemmas sorted by the bytes of their text.
    auto it = std::lower_bound(FLemmas.begin(), FLemmas.end(), lemma,
                               [&](const idx::WnLemma &l, std::string_view w) { return S(l.Lemma) < w; });
    if (it == FLemmas.end() || S(it->Lemma) != lemma) return {};
    // Adding in 64 bits keeps a large First plus Count from wrapping round and passing the check.
    if (std::uint64_t(it->First) + it->Count > FSenses.size()) return {};
    return FSenses.subspan(it->First, it->Count);
}

std::vector<std::string> WordNet::BaseForms(std::string_view word, std::uint32_t pos) const {
    struct Rule {
        std::string_view Suffix, Ending;
    };
    // Indexed by pos, which must be 0 to 3. Each matching rule is tried, and add drops a result
    // with no sense in that part of speech: the verb "hoping" gives "hope", then "hop".
    static const std::vector<Rule> rules[4] = {
        {{"s", ""},
         {"ses", "s"},
         {"xes", "x"},
         {"zes", "z"},
         {"ches", "ch"},
         {"shes", "sh"},
         {"men", "man"},
         {"ies", "y"}},
        {{"s", ""}, {"ies", "y"}, {"es", "e"}, {"es", ""}, {"ed", "e"}, {"ed", ""}, {"ing", "e"}, {"ing", ""}},
        {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}},
        {},
    };
    auto hasPos = [&](std::string_view lemma) {
        for (const auto &s : SensesOf(lemma))
            if (s.Pos == pos) return true;
        return false;
    };
    std::vector<std::string> out;
    auto add = [&](std::string base) {
        if (base != word && hasPos(base) && std::find(out.begin(), out.end(), base) == out.end())
            out.push_back(std::move(base));
    };
    // Irregular forms come only from the exception lists.
    auto range = std::equal_range(FExc.begin(), FExc.end(), word, [&](const auto &a, const auto &b) {
        // equal_range calls this with the entry on either side, so both argument orders are
        // handled; FExc must be sorted by Form.
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, idx::WnExc>)
            return S(a.Form) < b;
        else
            return a < S(b.Form);
    });
    bool irregular = false;
    for (auto it = range.first; it != range.second; ++it)
        if (it->Pos == pos) {
            // Set even when add rejects the base, so a listed form never reaches the suffix rules.
            irregular = true;
            add(std::string(S(it->Base)));
        }
    if (irregular) return out;
    // Without this the "s" rule would try "kindnes" for "kindness".
    if (pos == 0 && word.size() > 4 && word.substr(word.size() - 4) == "ness") return out;
    for (const auto &r : rules[pos]) {
        if (word.size() > r.Suffix.size() && word.substr(word.size() - r.Suffix.size()) == r.Suffix)
            add(std::string(word.substr(0, word.size() - r.Suffix.size())) + std::string(r.Ending));
    }
    return out;
}

std::vector<WordNet::PosGroup> WordNet::Lookup(std::string_view query) const {
    std::string word = kit::AsciiLower(kit::Trim(query));
    std::replace(word.begin(), word.end(), '_', ' ');
    std::vector<PosGroup> out;
    if (word.empty()) return out;
    auto own = SensesOf(word);
    for (std::uint32_t pos = 0; pos < 4; ++pos) {
        PosGroup g{word, pos, {}};
        for (const auto &s : own)
            if (s.Pos == pos && s.Gloss < FGlosses.size()) g.Glosses.push_back(S(FGlosses[s.Gloss]));
        if (!g.Glosses.empty()) out.push_back(std::move(g));
        for (const auto &base : BaseForms(word, pos)) {
            PosGroup b{base, pos, {}};
            for (const auto &s : SensesOf(base))
                if (s.Pos == pos && s.Gloss < FGlosses.size()) b.Glosses.push_back(S(FGlosses[s.Gloss]));
            if (!b.Glosses.empty()) out.push_back(std::move(b));
        }
    }
    return out;
}

}  // namespace pellora::data
