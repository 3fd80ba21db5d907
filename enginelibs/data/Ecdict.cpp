/*
 * Looks up English words in a compiled index and splits their stored translation text on demand.
 * Open binds spans to the sections of the file; Find then turns a word into an entry id, and Lines
 * and FirstSense read that entry's text. Inflected forms and phrase words have sorted tables of
 * their own, searched the same way. Results are mostly views into the index, so they must not
 * outlive the Ecdict.
 */
#include "enginelibs/data/Ecdict.h"

#include <algorithm>

#include "enginelibs/kit/Utf.h"

namespace pellora::data {

std::shared_ptr<const Ecdict> Ecdict::Open(const std::string &path, std::string *error) {
    auto d = std::shared_ptr<Ecdict>(new Ecdict);
    auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return std::shared_ptr<const Ecdict>();
    };
    if (!d->FIndex.Open(path, idx::kKindEcdict)) return fail(d->FIndex.Error());
    auto &ix = d->FIndex;
    d->FPool = ix.Bytes(idx::kSecEcPool);
    d->FEntries = ix.Array<idx::EcEntry>(idx::kSecEcEntries);
    d->FInflections = ix.Array<idx::EcInflection>(idx::kSecEcInflections);
    d->FPhraseWords = ix.Array<idx::EcWordKey>(idx::kSecEcPhraseWords);
    d->FPhrasePost = ix.Array<std::uint32_t>(idx::kSecEcPhrasePost);
    d->FCommon = ix.Array<idx::EcCommonWord>(idx::kSecEcCommon);
    if (d->FEntries.empty() || d->FPool.empty()) return fail(path + ": incomplete index");
    return d;
}

// An id out of range yields a shared blank entry, whose text gives no lines.
const idx::EcEntry &Ecdict::Entry(std::uint32_t i) const {
    static const idx::EcEntry none{};
    return i < FEntries.size() ? FEntries[i] : none;
}

std::optional<std::uint32_t> Ecdict::Find(std::string_view word) const {
    // The table keys are lower case, so the query is trimmed and lowered before the byte-wise
    // search.
    std::string key = kit::AsciiLower(kit::Trim(word));
    if (key.empty()) return std::nullopt;
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), key,
                               [&](const idx::EcEntry &e, const std::string &k) { return S(e.Key) < k; });
    if (it == FEntries.end() || S(it->Key) != key) return std::nullopt;
    // The position in the sorted table is itself the entry id.
    return std::uint32_t(it - FEntries.begin());
}

std::vector<Ecdict::Line> Ecdict::Lines(std::uint32_t entry) const {
    std::vector<Line> out;
    // The text holds one line per label, with tabs before the senses: "n.\tcat\tpet" gives the
    // label "n." and the senses "cat" and "pet".
    std::string_view text = S(Entry(entry).Lines);
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line must be handled apart: npos + 1 wraps to 0, which would keep the whole
        // text and never end the loop.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        Line l;
        std::size_t tab = line.find('\t');
        l.Label = line.substr(0, tab);
        while (tab != std::string_view::npos) {
            std::size_t next = line.find('\t', tab + 1);
            std::string_view sense = line.substr(tab + 1, next == std::string_view::npos ? next : next - tab - 1);
            // Two tabs in a row enclose an empty sense, which is skipped.
            if (!sense.empty()) l.Senses.push_back(sense);
            tab = next;
        }
        // A line without senses is dropped, so each returned Line has at least one; FirstSense
        // indexes Senses[0] relying on this.
        if (!l.Senses.empty()) out.push_back(std::move(l));
    }
    return out;
}

std::string_view Ecdict::FirstSense(std::uint32_t entry) const {
    auto lines = Lines(entry);
    // The view points into the pool, not into the local vector, so it stays valid after the
    // return.
    return lines.empty() ? std::string_view() : lines[0].Senses[0];
}

std::span<const idx::EcInflection> Ecdict::Inflections(std::string_view form) const {
    std::string key = kit::AsciiLower(kit::Trim(form));
    auto lo = std::lower_bound(FInflections.begin(), FInflections.end(), key,
                               [&](const idx::EcInflection &e, const std::string &k) { return S(e.Form) < k; });
    // Rows with the same form are adjacent. When the form is absent the walk stops at once and the
    // span is empty.
    auto hi = lo;
    while (hi != FInflections.end() && S(hi->Form) == key) ++hi;
    return {lo, hi};
}

std::span<const std::uint32_t> Ecdict::Phrases(std::string_view word) const {
    // Unlike Find and Inflections, this search uses the word as given, so the caller must lower
    // and trim it.
    auto it = std::lower_bound(FPhraseWords.begin(), FPhraseWords.end(), word,
                               [&](const idx::EcWordKey &k, std::string_view w) { return S(k.Word) < w; });
    if (it == FPhraseWords.end() || S(it->Word) != word) return {};
    if (std::uint64_t(it->First) + it->Count > FPhrasePost.size()) return {};
    return FPhrasePost.subspan(it->First, it->Count);
}

std::string InflectionName(std::uint32_t kinds) {
    // Several kinds can be set at once, and the names follow the order of the tests below, not of
    // the bits.
    std::vector<std::string> parts;
    if (kinds & idx::kEcPast) parts.push_back("过去式");
    if (kinds & idx::kEcPastParticiple) parts.push_back("过去分词");
    if (kinds & idx::kEcPresentParticiple) parts.push_back("现在分词");
    if (kinds & idx::kEcThirdPerson) parts.push_back("第三人称单数");
    if (kinds & idx::kEcComparative) parts.push_back("比较级");
    if (kinds & idx::kEcSuperlative) parts.push_back("最高级");
    if (kinds & idx::kEcPlural) parts.push_back("复数");
    if (parts.empty()) return "变化形式";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The last name is joined with "和" and earlier ones with "、": three kinds read
        // "过去式、过去分词和复数", two read "过去式和过去分词".
        if (i) out += i + 1 == parts.size() ? "和" : "、";
        out += parts[i];
    }
    return out;
}

}  // namespace pellora::data
