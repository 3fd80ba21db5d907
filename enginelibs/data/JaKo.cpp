/*
 * Serves Japanese and Korean word lookups, each also reachable from Chinese, out of two compiled
 * indexes with the same key-table layout. Both classes pass their tables to the shared Find, which
 * gives entry ids, and then drop ids that lie outside their own entry table. Only the Japanese
 * word lookup has a second attempt, with the word's kana switched to the other script. The spans
 * refer to the index each object holds, so they must not outlive it.
 */
#include "enginelibs/data/JaKo.h"

#include <algorithm>

#include "enginelibs/kit/Utf.h"

namespace pellora::data {

std::vector<std::uint32_t> JaKoIndex::Find(std::span<const idx::JaKoKey> keys, std::string_view key,
                                           std::size_t limit) const {
    // The key tables must be sorted in byte order for this search; rows with equal keys stand
    // together, and their order is kept as the ranking.
    auto it = std::lower_bound(keys.begin(), keys.end(), key,
                               [&](const idx::JaKoKey &k, std::string_view w) { return S(k.Key) < w; });
    std::vector<std::uint32_t> out;
    // An entry listed twice under one key is taken once, and the repeat does not count towards the
    // limit.
    for (; it != keys.end() && S(it->Key) == key && out.size() < limit; ++it)
        if (std::find(out.begin(), out.end(), it->Entry) == out.end()) out.push_back(it->Entry);
    return out;
}

// Hiragana <-> katakana: the two kana blocks lie 0x60 apart.
std::string OtherKana(std::string_view word) {
    // Work on code points, since a kana takes several bytes in UTF-8.
    std::u32string s = kit::ToUtf32(word);
    bool changed = false;
    for (char32_t &c : s) {
        // Each character switches on its own: か (0x304B) becomes カ (0x30AB), and a mixed word such
        // as カな becomes かナ. Characters outside both ranges, such as kanji and the long mark ー
        // (0x30FC), stay as they are.
        if (c >= 0x3041 && c <= 0x3096)
            c += 0x60, changed = true;
        else if (c >= 0x30A1 && c <= 0x30F6)
            c -= 0x60, changed = true;
    }
    // An empty result tells the caller that there is no other spelling to try.
    return changed ? kit::ToUtf8(s) : std::string();
}

std::shared_ptr<const Edict> Edict::Open(const std::string &path, std::string *error) {
    auto e = std::shared_ptr<Edict>(new Edict);
    if (!e->FIndex.Open(path, idx::kKindEdict)) {
        if (error) *error = e->FIndex.Error();
        return nullptr;
    }
    e->FPool = e->FIndex.Bytes(idx::kSecJaPool);
    e->FEntries = e->FIndex.Array<idx::JaEntry>(idx::kSecJaEntries);
    e->FCands = e->FIndex.Array<idx::JaCand>(idx::kSecJaCands);
    e->FKeys = e->FIndex.Array<idx::JaKoKey>(idx::kSecJaKeys);
    e->FZh = e->FIndex.Array<idx::JaKoKey>(idx::kSecJaZh);
    // Entries and keys are required; without candidates or Chinese keys the index still opens and
    // those queries come back empty.
    if (e->FEntries.empty() || e->FKeys.empty()) {
        if (error) *error = path + ": incomplete index";
        return nullptr;
    }
    return e;
}

const idx::JaEntry &Edict::Entry(std::uint32_t i) const {
    static const idx::JaEntry none{};
    return i < FEntries.size() ? FEntries[i] : none;
}

std::span<const idx::JaCand> Edict::Cands(std::uint32_t entry) const {
    const auto &e = Entry(entry);
    // The range comes from the file, so it is checked in 64 bits, where the sum cannot wrap. The
    // blank entry has a count of 0 and gives an empty span.
    if (std::uint64_t(e.FirstCand) + e.CandCount > FCands.size()) return {};
    return FCands.subspan(e.FirstCand, e.CandCount);
}

std::vector<std::uint32_t> Edict::Lookup(std::string_view word, std::size_t limit) const {
    // The spelling as typed goes first, and the other script is tried only when it finds nothing,
    // so the two result lists are never mixed.
    auto out = Find(FKeys, word, limit);
    if (out.empty())
        if (std::string other = OtherKana(word); !other.empty()) out = Find(FKeys, other, limit);
    std::erase_if(out, [&](std::uint32_t e) { return e >= FEntries.size(); });
    return out;
}

std::vector<std::uint32_t> Edict::Reverse(std::string_view chinese, std::size_t limit) const {
    auto out = Find(FZh, chinese, limit);
    // The ids come from the file; those kept are sure to name a real entry.
    std::erase_if(out, [&](std::uint32_t e) { return e >= FEntries.size(); });
    return out;
}

std::shared_ptr<const Hanja> Hanja::Open(const std::string &path, std::string *error) {
    auto h = std::shared_ptr<Hanja>(new Hanja);
    if (!h->FIndex.Open(path, idx::kKindHanja)) {
        if (error) *error = h->FIndex.Error();
        return nullptr;
    }
    h->FPool = h->FIndex.Bytes(idx::kSecKoPool);
    h->FEntries = h->FIndex.Array<idx::KoEntry>(idx::kSecKoEntries);
    h->FKeys = h->FIndex.Array<idx::JaKoKey>(idx::kSecKoKeys);
    h->FZh = h->FIndex.Array<idx::JaKoKey>(idx::kSecKoZh);
    // The same rule as for Edict: entries and keys must be there, while the Chinese keys may be
    // empty.
    if (h->FEntries.empty() || h->FKeys.empty()) {
        if (error) *error = path + ": incomplete index";
        return nullptr;
    }
    return h;
}

// As in Edict, an id out of range gives a shared blank entry instead of a read past the table.
const idx::KoEntry &Hanja::Entry(std::uint32_t i) const {
    static const idx::KoEntry none{};
    return i < FEntries.size() ? FEntries[i] : none;
}

std::vector<std::uint32_t> Hanja::Lookup(std::string_view hangul, std::size_t limit) const {
    // The word must match a key byte for byte; no other spelling is tried.
    auto out = Find(FKeys, hangul, limit);
    std::erase_if(out, [&](std::uint32_t e) { return e >= FEntries.size(); });
    return out;
}

std::vector<std::uint32_t> Hanja::Reverse(std::string_view chinese, std::size_t limit) const {
    // This searches the Chinese key table, but its ids point into the same entry table as those of
    // Lookup.
    auto out = Find(FZh, chinese, limit);
    std::erase_if(out, [&](std::uint32_t e) { return e >= FEntries.size(); });
    return out;
}

}  // namespace pellora::data
