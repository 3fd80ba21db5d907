#include "enginelibs/idxc/EcdictCommon.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace pellora::idxc {

namespace {

bool IsPlainWord(std::string_view w) {
    if (w.empty()) return false;
    for (char c : w)
        if (!(c >= 'a' && c <= 'z') && c != '-' && c != '\'') return false;
    return true;
}

}  // namespace

std::vector<idx::EcCommonWord> CommonWords(const Pool &pool, const std::vector<idx::EcEntry> &entries,
                                           const std::vector<idx::EcInflection> &inflections) {
    // ECDICT also lists rare words and common misspellings ("accomodate"):
    // only words a corpus counted, Collins starred or the Oxford 3000 holds,
    // and their inflected forms, a little rarer than their base.
    std::map<std::string_view, std::uint32_t> cost;
    for (const auto &e : entries) {
        if (!(e.Frq > 0 || e.Collins > 0 || e.Oxford)) continue;
        const std::string_view key = pool.Get(e.Key);
        if (!IsPlainWord(key)) continue;
        const double c = e.Frq > 0 ? std::log(double(e.Frq)) : 10.0;
        cost.emplace(key, std::uint32_t(std::lround(c * 1000)));
    }
    for (const auto &f : inflections) {
        if (f.Base >= entries.size()) continue;
        auto base = cost.find(pool.Get(entries[f.Base].Key));
        const std::string_view form = pool.Get(f.Form);
        if (base == cost.end() || !IsPlainWord(form)) continue;
        const std::uint32_t c = base->second + 300;
        auto [it, added] = cost.emplace(form, c);
        if (!added) it->second = std::min(it->second, c);
    }
    std::vector<idx::EcCommonWord> out;
    out.reserve(cost.size());
    for (const auto &[word, c] : cost) {
        // Every word is a key or a form already in the pool.
        const std::string_view all = pool.Bytes();
        const auto off = std::uint32_t(word.data() - all.data());
        out.push_back({{off, std::uint32_t(word.size())}, c});
    }
    return out;
}

}  // namespace pellora::idxc
