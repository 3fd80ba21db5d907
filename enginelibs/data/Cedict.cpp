/*
 * Answers Chinese and English dictionary queries from a compiled index, by binary search over
 * sorted tables. Open binds typed spans to the sections of the file, and the queries only read
 * them. Rows hold their strings as offset and length into one pool, so comparisons go through S.
 * Most queries hand out entry ids, which Entry and Senses turn into records and glosses. Returned
 * spans, views and pointers refer to the index itself, so the Cedict must outlive them.
 */
#include "enginelibs/data/Cedict.h"

#include <algorithm>
#include <set>

#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::data {

std::shared_ptr<const Cedict> Cedict::Open(const std::string &path, std::string *error) {
    auto c = std::shared_ptr<Cedict>(new Cedict);
    auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return std::shared_ptr<const Cedict>();
    };
    if (!c->FIndex.Open(path, idx::kKindCedict)) return fail(c->FIndex.Error());
    auto &ix = c->FIndex;
    c->FPool = ix.Bytes(idx::kSecPool);
    c->FEntries = ix.Array<idx::CedictEntry>(idx::kSecEntries);
    c->FHeads = ix.Array<idx::HeadKey>(idx::kSecHeads);
    c->FRevWords = ix.Array<idx::WordKey>(idx::kSecRevWords);
    c->FRevPost = ix.Array<std::uint32_t>(idx::kSecRevPost);
    c->FChars = ix.Array<idx::CharKey>(idx::kSecChars);
    c->FCharPost = ix.Array<std::uint32_t>(idx::kSecCharPost);
    c->FLex = ix.Array<idx::LexWord>(idx::kSecLexicon);
    auto meta = ix.Array<idx::CedictMeta>(idx::kSecMeta);
    // Entries and exactly one meta record are required. Another table may be empty, and a search
    // over it then finds nothing.
    if (meta.size() != 1 || c->FEntries.empty()) return fail(path + ": incomplete index");
    c->FMeta = meta[0];
    return c;
}

// An id out of range yields one shared blank entry, so the returned reference is valid for every
// id and callers need no check.
const idx::CedictEntry &Cedict::Entry(std::uint32_t i) const {
    static const idx::CedictEntry none{};
    return i < FEntries.size() ? FEntries[i] : none;
}

std::vector<std::string> Cedict::Senses(std::uint32_t entry) const { return kit::SplitSenses(S(Entry(entry).Senses)); }

std::vector<std::uint32_t> Cedict::Lookup(std::string_view word) const {
    // equal_range calls the comparator both ways round, row against word and word against row, so
    // the lambda looks at the type of its first argument to know which side is the key.
    auto range = std::equal_range(FHeads.begin(), FHeads.end(), word, [&](const auto &a, const auto &b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, idx::HeadKey>)
            return S(a.Key) < b;
        else
            return a < S(b.Key);
    });
    std::vector<std::uint32_t> out;
    // Several entries can share a headword; they come out in table order, and ids past the entry
    // table are dropped.
    for (auto it = range.first; it != range.second; ++it)
        if (it->Entry < FEntries.size()) out.push_back(it->Entry);
    return out;
}

std::span<const std::uint32_t> Cedict::Postings(std::string_view word) const {
    auto it = std::lower_bound(FRevWords.begin(), FRevWords.end(), word,
                               [&](const idx::WordKey &k, std::string_view w) { return S(k.Word) < w; });
    // For an absent word lower_bound stops at the next greater one or at the end, so equality must
    // be tested.
    if (it == FRevWords.end() || S(it->Word) != word) return {};
    // The sum is taken in 64 bits: First 0xFFFFFFFF with Count 2 would wrap to 1 in 32 bits and
    // pass the test.
    if (std::uint64_t(it->First) + it->Count > FRevPost.size()) return {};
    return FRevPost.subspan(it->First, it->Count);
}

std::vector<std::uint32_t> Cedict::Reverse(std::string_view english, std::size_t limit, Match match) const {
    // The query is read like a sense: "to be" is the word "be".
    std::vector<std::string> words = kit::AsciiWords(kit::NormalizeSense(english));
    std::vector<std::uint32_t> out;
    // A limit of 0 must leave here, because the single-word loop compares the size with the limit
    // only after adding an entry.
    if (words.empty() || limit == 0) return out;
    std::set<std::string_view> seen;  // one result per simplified headword
    // The first entry taken for a simplified headword wins, so the order of the calls decides
    // which of its entries is shown.
    auto take = [&](std::uint32_t e) {
        if (e < FEntries.size() && seen.insert(S(FEntries[e].Simp)).second) out.push_back(e);
    };
    if (words.size() == 1) {
        // Matches inside longer glosses only when no sense is the word itself.
        for (std::uint32_t p : Postings(words[0])) {
            if (!(p & idx::kExactBit) && (match == Match::Exact || !out.empty())) break;
            // A posting packs flag bits beside the entry id; the mask leaves the id alone.
            take(p & idx::kPostingEntry);
            if (out.size() == limit) break;
        }
        return out;
    }
    // A phrase: walk the rarest word's postings (already ranked by frequency)
    // and keep entries with a sense holding the whole phrase; exact senses first.
    std::span<const std::uint32_t> rarest;
    // One word without postings rules the phrase out. With lists of 900, 40 and 5000 postings,
    // only the 40 are scanned.
    for (const auto &w : words) {
        auto p = Postings(w);
        if (p.empty()) return out;
        if (rarest.empty() || p.size() < rarest.size()) rarest = p;
    }
    std::string phrase;
    for (const auto &w : words) phrase += (phrase.empty() ? "" : " ") + w;
    // The postings are ranked by frequency: the first few thousand hold the
    // words worth showing, and the scan stays bounded for common words.
    constexpr std::size_t kScanLimit = 4000;
    // The size test is needed because span::first with a count beyond the span is undefined.
    if (rarest.size() > kScanLimit) rarest = rarest.first(kScanLimit);
    std::vector<std::uint32_t> exact, partial;
    for (std::uint32_t p : rarest) {
        std::uint32_t e = p & idx::kPostingEntry;
        bool isExact = false, contains = false;
        for (const auto &sense : Senses(e)) {
            if (kit::IsReferenceSense(sense)) continue;
            std::string norm = kit::NormalizeSense(sense);
            // Query and sense went through the same normalizing and splitting, so the word lists
            // compare directly. For "give up", the sense "give up" is exact, while "give up hope"
            // only contains it.
            if (kit::AsciiWords(norm) == words) isExact = true;
            if (kit::ContainsWords(kit::AsciiWords(norm), words)) contains = true;
        }
        // An entry joins one list at most, and an exact sense outweighs a containing one.
        if (isExact)
            exact.push_back(e);
        else if (contains && match == Match::Any)
            partial.push_back(e);
        if (exact.size() >= limit) break;
    }
    for (auto e : exact) {
        // The limit counts distinct headwords, since take adds nothing for one already seen.
        if (out.size() == limit) break;
        take(e);
    }
    for (auto e : partial) {
        if (out.size() == limit) break;
        take(e);
    }
    return out;
}

std::span<const std::uint32_t> Cedict::CharPostings(char32_t cp) const {
    // The table is sorted by numeric code point, not by text.
    auto it = std::lower_bound(FChars.begin(), FChars.end(), std::uint32_t(cp),
                               [](const idx::CharKey &k, std::uint32_t c) { return k.Cp < c; });
    if (it == FChars.end() || it->Cp != cp) return {};
    if (std::uint64_t(it->First) + it->Count > FCharPost.size()) return {};
    return FCharPost.subspan(it->First, it->Count);
}

const idx::LexWord *Cedict::Lex(std::string_view word) const {
    auto it = std::lower_bound(FLex.begin(), FLex.end(), word,
                               [&](const idx::LexWord &k, std::string_view w) { return S(k.Word) < w; });
    return it != FLex.end() && S(it->Word) == word ? &*it : nullptr;
}

bool Cedict::LexHasPrefix(std::string_view prefix) const {
    // Words sharing a prefix stand together, starting at the first word not less than it, so one
    // row settles the question. For "ab", the list "aa", "abc", "b" stops at "abc" and gives true;
    // without "abc" it stops at "b" and gives false. A word counts as its own prefix.
    auto it = std::lower_bound(FLex.begin(), FLex.end(), prefix,
                               [&](const idx::LexWord &k, std::string_view w) { return S(k.Word) < w; });
    return it != FLex.end() && S(it->Word).substr(0, prefix.size()) == prefix;
}

}  // namespace pellora::data
