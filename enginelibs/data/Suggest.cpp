/*
 * Proposes words for a piece of typed text: completions, wildcard matches and spelling
 * corrections. Each language has a source class over its index that appends candidates with a
 * cost, where lower is better. The Suggester opens those sources on the first query for a
 * language, adds the sources given through Add and Replace, and merges the candidates by cost with
 * one entry per word. Suggest and WhileTyping are the policies on top, differing in whether
 * corrections or completions come first. FMu guards the source lists, while the queries themselves
 * run outside it.
 */
#include "enginelibs/data/Suggest.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "enginelibs/data/Cedict.h"
#include "enginelibs/data/Ecdict.h"
#include "enginelibs/data/JaKo.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Typo.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::data {

namespace {

// A word nobody has counted: behind every counted one.
constexpr double kUncounted = 14;

// [first, last) of a sorted table whose keys begin with `prefix`.
template <class T, class KeyFn>
std::pair<const T *, const T *> PrefixRange(std::span<const T> table, std::string_view prefix, KeyFn key) {
    // The table must be sorted by the bytes of its keys. Keys sharing a prefix then stand
    // together, starting at the first key not below the prefix. An empty prefix selects the whole
    // table.
    auto lo = std::lower_bound(table.begin(), table.end(), prefix,
                               [&](const T &t, std::string_view p) { return key(t) < p; });
    auto hi = lo;
    while (hi != table.end() && key(*hi).starts_with(prefix)) ++hi;
    return {table.data() + (lo - table.begin()), table.data() + (hi - table.begin())};
}

// Keeps the `limit` cheapest, one per word.
void Keep(std::vector<Suggestion> &found, std::size_t limit) {
    // Sorting first means that the cheapest copy of a repeated word is the one kept. The sort is
    // stable, so words of equal cost stay in the order they were found.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.Cost < b.Cost; });
    std::unordered_set<std::string_view> seen;
    std::vector<Suggestion> out;
    for (auto &s : found) {
        if (out.size() >= limit) break;
        if (seen.insert(s.Word).second) out.push_back(s);
    }
    // `seen` points into `found`: copy before `found` is replaced.
    found = std::move(out);
}

// Trims one source's own finds before adding them, leaving what earlier sources put in `out`
// untouched.
void Append(std::vector<Suggestion> &found, std::vector<Suggestion> &out, std::size_t limit) {
    Keep(found, limit);
    out.insert(out.end(), found.begin(), found.end());
}

// Accepts lower case only, so callers have to lower the word first. Digits, spaces and accented
// letters make it false.
bool IsAsciiWord(std::string_view w) {
    if (w.empty()) return false;
    for (char c : w)
        if (!(c >= 'a' && c <= 'z') && c != '-' && c != '\'') return false;
    return true;
}

// ---- English: ECDICT ----
class EcdictSource : public SuggestSource {
public:
    explicit EcdictSource(std::shared_ptr<const Ecdict> d) : FData(std::move(d)) {}
    std::int32_t Lang() const override { return kit::kLangEnglish; }

    void Complete(std::string_view prefix, std::size_t limit, std::vector<Suggestion> &out) const override {
        const std::string p = kit::AsciiLower(prefix);
        if (p.empty()) return;
        // The search runs over Key but the suggestion shows Word, so the two may differ in
        // spelling.
        auto [lo, hi] = PrefixRange(FData->Entries(), p, [&](const idx::EcEntry &e) { return FData->S(e.Key); });
        std::vector<Suggestion> found;
        for (auto e = lo; e != hi; ++e) found.push_back({std::string(FData->S(e->Word)), Cost(*e)});
        Append(found, out, limit);
    }

    void Match(std::string_view pattern, std::size_t limit, std::vector<Suggestion> &out) const override {
        const std::string p = kit::AsciiLower(pattern);
        // Only keys sharing the pattern's fixed beginning are tested. The less fixed text a
        // pattern starts with, the more of the table is scanned.
        auto [lo, hi] = PrefixRange(FData->Entries(), kit::WildcardPrefix(p),
                                    [&](const idx::EcEntry &e) { return FData->S(e.Key); });
        std::vector<Suggestion> found;
        for (auto e = lo; e != hi; ++e)
            if (kit::WildcardMatch(p, FData->S(e->Key))) found.push_back({std::string(FData->S(e->Word)), Cost(*e)});
        Append(found, out, limit);
    }

    void Correct(std::string_view word, std::size_t limit, std::vector<Suggestion> &out) const override {
        const std::string w = kit::AsciiLower(kit::Trim(word));
        if (!IsAsciiWord(w)) return;
        // Short words allow one slip, longer ones two or three.
        const double cutoff = w.size() <= 4 ? 1.0 : w.size() <= 7 ? 2.0 : 2.6;
        // Counted once here, because the loop below compares it with the whole list of common
        // words.
        const Letters typed(w);
        std::vector<Suggestion> found;
        for (const auto &c : FData->CommonWords()) {
            const std::string_view cand = FData->S(c.Word);
            // The margins are added rather than subtracted because sizes are unsigned: a
            // one-letter word minus 2 would wrap around. The word itself is no correction and is
            // left out.
            if (cand.size() + 2 < w.size() || cand.size() > w.size() + 2 || cand == w) continue;
            // Each letter too many or too few costs at least 0.3: most words
            // are too far off to be worth the full comparison.
            if (0.3 * typed.Difference(Letters(cand)) > cutoff) continue;
            // The cutoff is tested on the distance alone. The share for commonness is added
            // afterwards and only affects the order: a Cost of 8000 adds 0.4.
            const double d = kit::TypoDistance(w, cand, cutoff);
            // How common a word is decides between near ties.
            if (d <= cutoff) found.push_back({std::string(cand), d + 0.05 * c.Cost / 1000.0});
        }
        Append(found, out, limit);
    }

    // Looks in the common words, not in the full entry table, so a rare word that has an entry
    // still counts as unknown here. The binary search needs that list sorted by word.
    bool Knows(std::string_view word) const override {
        const std::string w = kit::AsciiLower(kit::Trim(word));
        const auto common = FData->CommonWords();
        auto it = std::lower_bound(common.begin(), common.end(), w, [&](const idx::EcCommonWord &c, const std::string &k) {
            return FData->S(c.Word) < k;
        });
        return it != common.end() && FData->S(it->Word) == w;
    }

private:
    // Frq acts as a rank, where 1 costs 0 and 1000 costs about 6.9. Without one, a Collins or
    // Oxford mark gives a flat 10. The rest start at 14 and grow with length, so an eight-byte key
    // costs 14.8.
    static double Cost(const idx::EcEntry &e) {
        if (e.Frq > 0) return std::log(double(e.Frq));
        if (e.Collins > 0 || e.Oxford) return 10;
        return kUncounted + 0.1 * e.Key.Len;
    }

    // How often each letter occurs in a word.
    struct Letters {
        explicit Letters(std::string_view w) {
            for (char c : w)
                if (c >= 'a' && c <= 'z') ++Count[c - 'a'];
        }
        // Sums the differences in count over the 26 letters. "cat" and "dog" share none and give
        // 6, which Correct turns into 1.8, over the cutoff of 1.0 for a three-letter word. Letters
        // in another order give 0, so a swap always reaches the full comparison.
        int Difference(const Letters &o) const {
            int d = 0;
            for (int i = 0; i < 26; ++i) d += std::abs(Count[i] - o.Count[i]);
            return d;
        }
        // Zeroed before the constructor's body runs, which the counting there relies on.
        std::array<int, 26> Count{};
    };

    std::shared_ptr<const Ecdict> FData;
};

// ---- Chinese: CC-CEDICT, by characters or by toneless pinyin ----
class CedictSource : public SuggestSource {
public:
    explicit CedictSource(std::shared_ptr<const Cedict> d) : FData(std::move(d)) {}
    std::int32_t Lang() const override { return kit::kLangChinese; }

    void Complete(std::string_view prefix, std::size_t limit, std::vector<Suggestion> &out) const override {
        std::vector<Suggestion> found;
        // Text with a Chinese character is looked up among the headwords; anything else is taken
        // as pinyin and answered with the simplified form.
        if (kit::ContainsHan(prefix)) {
            auto [lo, hi] = PrefixRange(FData->Heads(), prefix, [&](const idx::HeadKey &h) { return FData->S(h.Key); });
            for (auto h = lo; h != hi; ++h) found.push_back({std::string(FData->S(h->Key)), Cost(h->Entry)});
        } else {
            const std::string p = Toneless(prefix);
            // Text without a usable letter, such as digits alone, reduces to nothing. Going on
            // would match the entire pinyin table.
            if (p.empty()) return;
            const auto &table = Pinyin();
            auto lo = std::lower_bound(table.begin(), table.end(), p,
                                       [](const auto &k, const std::string &v) { return k.first < v; });
            for (auto it = lo; it != table.end() && it->first.starts_with(p); ++it)
                found.push_back({std::string(FData->S(FData->Entry(it->second).Simp)), Cost(it->second)});
        }
        Append(found, out, limit);
    }

    // Patterns are compared with headwords only, never with pinyin.
    void Match(std::string_view pattern, std::size_t limit, std::vector<Suggestion> &out) const override {
        auto [lo, hi] = PrefixRange(FData->Heads(), kit::WildcardPrefix(pattern),
                                    [&](const idx::HeadKey &h) { return FData->S(h.Key); });
        std::vector<Suggestion> found;
        for (auto h = lo; h != hi; ++h)
            if (kit::WildcardMatch(pattern, FData->S(h->Key)))
                found.push_back({std::string(FData->S(h->Key)), Cost(h->Entry)});
        Append(found, out, limit);
    }

    bool Knows(std::string_view word) const override { return !FData->Lookup(word).empty(); }

private:
    // The negative logarithm of the word's share of the corpus: 1000 out of 1,000,000 costs about
    // 6.9. An entry without a frequency costs 24.
    double Cost(std::uint32_t entry) const {
        const std::uint32_t f = FData->Entry(entry).Freq;
        const double total = double(std::max<std::uint64_t>(FData->Meta().TotalFreq, 1));
        return f ? std::log(total / f) : kUncounted + 10;
    }

    // Toneless pinyin -> entry, sorted; built on the first pinyin query.
    const std::vector<std::pair<std::string, std::uint32_t>> &Pinyin() const {
        // Queries from several threads can reach one source at the same time, since the
        // Suggester's lock is no longer held here. call_once lets one of them build the table
        // while the others wait.
        std::call_once(FPinyinOnce, [&] {
            const auto entries = FData->Entries();
            FPinyin.reserve(entries.size());
            for (std::uint32_t i = 0; i < entries.size(); ++i)
                if (std::string key = Toneless(FData->S(entries[i].Pinyin)); !key.empty()) FPinyin.emplace_back(key, i);
            // Pairs sort by pinyin first, which is the order that the search in Complete needs.
            std::sort(FPinyin.begin(), FPinyin.end());
        });
        return FPinyin;
    }

    std::shared_ptr<const Cedict> FData;
    mutable std::once_flag FPinyinOnce;
    mutable std::vector<std::pair<std::string, std::uint32_t>> FPinyin;
};

// ---- Japanese and Korean: their key tables ----
template <class Index>
class JaKoSource : public SuggestSource {
public:
    JaKoSource(std::shared_ptr<const Index> d, std::int32_t lang) : FData(std::move(d)), FLang(lang) {}
    std::int32_t Lang() const override { return FLang; }

    void Complete(std::string_view prefix, std::size_t limit, std::vector<Suggestion> &out) const override {
        std::vector<Suggestion> found;
        Collect(prefix, prefix, found);
        // When OtherKana gives another spelling, its keys join the same list, and Append drops a
        // word that both spellings found.
        if (std::string other = OtherKana(prefix); !other.empty()) Collect(other, other, found);
        Append(found, out, limit);
    }

    void Match(std::string_view pattern, std::size_t limit, std::vector<Suggestion> &out) const override {
        std::vector<Suggestion> found;
        Collect(kit::WildcardPrefix(pattern), pattern, found);
        Append(found, out, limit);
    }

    bool Knows(std::string_view word) const override { return !FData->Lookup(word, 1).empty(); }

private:
    // Without a wildcard the prefix range is already the answer. With one, the range only narrows
    // what is tested against the pattern.
    void Collect(std::string_view prefix, std::string_view pattern, std::vector<Suggestion> &found) const {
        const bool wild = kit::HasWildcard(pattern);
        auto [lo, hi] = PrefixRange(FData->Keys(), prefix, [&](const idx::JaKoKey &k) { return FData->S(k.Key); });
        for (auto k = lo; k != hi; ++k) {
            std::string_view key = FData->S(k->Key);
            if (wild && !kit::WildcardMatch(pattern, key)) continue;
            // Under one key the best entry comes first.
            const double order = 1e-3 * double(k - lo) / double(hi - lo);
            // `order` stays below 0.001, so it settles near ties in table order without upsetting
            // clear differences in cost. The division is sound because the loop body runs only
            // when hi is beyond lo.
            found.push_back({Word(key, k->Entry), Cost(key, k->Entry) + order});
        }
    }

    // A reading stands for its word in kanji.
    std::string Word(std::string_view key, std::uint32_t entry) const {
        // The key たべる of an entry written 食べる comes back as 食べる. A word without kanji, or a key
        // that is not the entry's reading, is returned as it is. Korean keys skip this at compile
        // time.
        if constexpr (std::is_same_v<Index, Edict>) {
            std::string_view kanji = FData->S(FData->Entry(entry).Kanji);
            if (!kanji.empty() && FData->S(FData->Entry(entry).Reading) == key) return std::string(kanji);
        }
        return std::string(key);
    }

    // Length counts characters, not bytes, at 0.3 each. A common Japanese word of two characters
    // costs 6.6, and an outdated, uncommon one of three costs 16.9. For Korean a higher frequency
    // lowers the cost: 1000 gives about 13.1 before length.
    double Cost(std::string_view key, std::uint32_t entry) const {
        const double length = 0.3 * double(kit::ToUtf32(key).size());
        if constexpr (std::is_same_v<Index, Edict>) {
            const auto flags = FData->Entry(entry).Flags;
            return (flags & idx::kJaCommon ? 6 : 12) + (flags & idx::kJaOutdated ? 4 : 0) + length;
        } else {
            const std::uint32_t f = FData->Entry(entry).Freq;
            return (f ? 20 - std::log(double(f)) : kUncounted + 10) + length;
        }
    }

    std::shared_ptr<const Index> FData;
    std::int32_t FLang;
};

bool IsPattern(std::string_view text) { return kit::HasWildcard(text); }

}  // namespace

// Reduces pinyin to plain lower-case letters with v for ü, dropping spaces, digits and other
// signs. "nǐ hǎo" and "ni3 hao3" both become "nihao", and "lu:4" becomes "lv". The table keys and
// the typed text both pass through here, so a change affects the two alike.
std::string Toneless(std::string_view pinyin) {
    std::string out;
    for (char32_t c : kit::ToUtf32(pinyin)) {
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c >= 'a' && c <= 'z') {
            out += char(c);
            continue;
        }
        // "u:" as CC-CEDICT and many keyboards write ü.
        if (c == ':' && !out.empty() && out.back() == 'u') {
            out.back() = 'v';
            continue;
        }
        // Tone-marked vowels, each row one vowel in its four tones.
        static const std::pair<std::u32string_view, char> marks[] = {
            {U"āáǎàĀÁǍÀ", 'a'}, {U"ēéěèĒÉĚÈ", 'e'}, {U"īíǐìĪÍǏÌ", 'i'},
            {U"ōóǒòŌÓǑÒ", 'o'}, {U"ūúǔùŪÚǓÙ", 'u'}, {U"üǖǘǚǜÜǕǗǙǛ", 'v'}};
        for (const auto &[set, base] : marks)
            if (set.find(c) != std::u32string_view::npos) out += base;
    }
    return out;
}

Suggester::Suggester(std::string dictDir) : FDictDir(std::move(dictDir)) {}
Suggester::~Suggester() = default;

void Suggester::Add(std::shared_ptr<const SuggestSource> source) {
    std::lock_guard lock(FMu);
    FSources.push_back(std::move(source));
}

// Swaps the group's whole list, so an empty list withdraws its sources. A query already running
// holds its own shared pointers and finishes with the old ones.
void Suggester::Replace(const std::string &group, std::vector<std::shared_ptr<const SuggestSource>> sources) {
    std::lock_guard lock(FMu);
    for (auto &[name, list] : FGroups)
        if (name == group) {
            list = std::move(sources);
            return;
        }
    FGroups.emplace_back(group, std::move(sources));
}

std::vector<std::shared_ptr<const SuggestSource>> Suggester::SourcesFor(std::int32_t lang) const {
    std::lock_guard lock(FMu);
    if (std::find(FOpened.begin(), FOpened.end(), lang) == FOpened.end()) {
        // Recorded before the index is opened, so a missing file is not looked for again on later
        // queries. The lock is held during opening, which keeps two threads from adding the same
        // source twice.
        FOpened.push_back(lang);
        const std::string dir = FDictDir + "/";
        if (lang == kit::kLangEnglish) {
            if (auto d = Ecdict::Open(dir + "ecdict.idx")) FSources.push_back(std::make_shared<EcdictSource>(d));
        } else if (lang == kit::kLangChinese) {
            if (auto d = Cedict::Open(dir + "cedict.idx")) FSources.push_back(std::make_shared<CedictSource>(d));
        } else if (lang == kit::kLangJapanese) {
            if (auto d = Edict::Open(dir + "edict.idx"))
                FSources.push_back(std::make_shared<JaKoSource<Edict>>(d, kit::kLangJapanese));
        } else if (lang == kit::kLangKorean) {
            if (auto d = Hanja::Open(dir + "hanja.idx"))
                FSources.push_back(std::make_shared<JaKoSource<Hanja>>(d, kit::kLangKorean));
        }
    }
    // Copies of the pointers are returned so that callers can query without the lock. Built-in and
    // added sources come before grouped ones, an order that decides ties in Merge.
    std::vector<std::shared_ptr<const SuggestSource>> out;
    for (const auto &s : FSources)
        if (s->Lang() == lang) out.push_back(s);
    for (const auto &group : FGroups)
        for (const auto &s : group.second)
            if (s->Lang() == lang) out.push_back(s);
    return out;
}

// Each source may add up to `limit` words, so the joint list is sorted, freed of repeats and cut
// once more. Costs of different sources are compared directly, so a new source has to use a
// similar scale.
template <class Fn>
std::vector<std::string> Suggester::Merge(std::int32_t lang, std::size_t limit, Fn &&ask) const {
    std::vector<Suggestion> found;
    for (const auto &s : SourcesFor(lang)) ask(*s, found);
    Keep(found, limit);
    std::vector<std::string> out;
    for (auto &s : found) out.push_back(std::move(s.Word));
    return out;
}

std::vector<std::string> Suggester::Complete(std::int32_t lang, std::string_view prefix, std::size_t limit) const {
    prefix = kit::Trim(prefix);
    if (prefix.empty()) return {};
    return Merge(lang, limit, [&](const SuggestSource &s, auto &out) { s.Complete(prefix, limit, out); });
}

std::vector<std::string> Suggester::Match(std::int32_t lang, std::string_view pattern, std::size_t limit) const {
    pattern = kit::Trim(pattern);
    if (pattern.empty()) return {};
    return Merge(lang, limit, [&](const SuggestSource &s, auto &out) { s.Match(pattern, limit, out); });
}

std::vector<std::string> Suggester::Correct(std::int32_t lang, std::string_view word, std::size_t limit) const {
    word = kit::Trim(word);
    if (word.empty() || IsPattern(word)) return {};
    auto out = Merge(lang, limit, [&](const SuggestSource &s, auto &found) { s.Correct(word, limit, found); });
    // English stops here even with nothing found; the fallback below is for the other languages.
    if (!out.empty() || lang == kit::kLangEnglish) return out;
    // No spelling model: the words the text begins with, longest first.
    std::u32string chars = kit::ToUtf32(word);
    // The full text is not tried, only its shorter beginnings. A single character gives n = 0 and
    // the loop does not run.
    for (std::size_t n = chars.size() - 1; n >= 1 && out.empty(); --n) {
        const std::string head = kit::ToUtf8(std::u32string_view(chars).substr(0, n));
        if (Knows(lang, head)) {
            out = Complete(lang, head, limit);
            // The word found first, then what continues it.
            std::erase(out, head);
            // Complete may have left the word out if cheaper ones filled the limit. Erasing and
            // inserting puts it in front exactly once, and the resize below removes the one word
            // that this can add too many.
            out.insert(out.begin(), head);
            if (out.size() > limit) out.resize(limit);
        }
    }
    return out;
}

// Asks only the sources given through Replace, and for a single word, since any hit settles the
// question. The list is copied under the lock and queried after its release.
bool Suggester::GroupsComplete(std::int32_t lang, std::string_view prefix) const {
    std::vector<std::shared_ptr<const SuggestSource>> grouped;
    {
        std::lock_guard lock(FMu);
        for (const auto &group : FGroups)
            for (const auto &s : group.second)
                if (s->Lang() == lang) grouped.push_back(s);
    }
    std::vector<Suggestion> found;
    for (const auto &s : grouped) {
        s->Complete(prefix, 1, found);
        if (!found.empty()) return true;
    }
    return false;
}

// One source that knows the word is enough, whether it is built in or was added.
bool Suggester::Knows(std::int32_t lang, std::string_view word) const {
    word = kit::Trim(word);
    for (const auto &s : SourcesFor(lang))
        if (s->Knows(word)) return true;
    return false;
}

std::vector<std::string> Suggester::Suggest(std::int32_t lang, std::string_view text, std::size_t limit) const {
    text = kit::Trim(text);
    if (text.empty()) return {};
    if (IsPattern(text)) return Match(lang, text, limit);
    // A misspelt English word is corrected before it is completed; a text
    // in any other language is mostly a beginning being typed.
    // A beginning of a headword in the user's own dictionaries (the sources
    // given under a group) is a word being typed, not a misspelt one.
    std::vector<std::string> out;
    // Corrections go ahead of completions only when no source knows the word and no grouped source
    // can continue it. Completions then fill the places left, skipping words already present.
    if (lang == kit::kLangEnglish && !Knows(lang, text) && !GroupsComplete(lang, text)) out = Correct(lang, text, limit);
    for (auto &w : Complete(lang, text, limit))
        if (out.size() < limit && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(std::move(w));
    // The last resort. For languages other than English, this is where the longest known beginning
    // of the text is tried.
    if (out.empty()) out = Correct(lang, text, limit);
    return out;
}

std::vector<std::string> Suggester::WhileTyping(std::int32_t lang, std::string_view text, std::size_t limit) const {
    text = kit::Trim(text);
    if (text.empty()) return {};
    if (IsPattern(text)) return Match(lang, text, limit);
    // Twice the limit is requested because the next step can drop English completions that no
    // source knows; the surplus is cut off afterwards.
    std::vector<std::string> out = Complete(lang, text, 2 * limit);
    if (lang == kit::kLangEnglish) std::erase_if(out, [&](const std::string &w) { return !Knows(lang, w); });
    if (out.size() > limit) out.resize(limit);
    // Corrections only fill the places left after the completions, the reverse of Suggest, so the
    // list stays close to what is being typed.
    if (out.size() < limit)
        for (auto &w : Correct(lang, text, limit))
            if (out.size() < limit && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(std::move(w));
    return out;
}

std::shared_ptr<Suggester> SharedSuggester(const std::string &dictDir) {
    // Kept for the process's life: what a suggester has learnt (the common
    // words, the pinyin table) is built once.
    static std::mutex mu;
    // Keyed by the directory as written, so two spellings of one path get separate suggesters.
    static std::map<std::string, std::shared_ptr<Suggester>> all;
    std::lock_guard lock(mu);
    // A new key starts with a null pointer, which the next line fills. The lock covers both steps,
    // so concurrent first calls share one suggester.
    auto &s = all[dictDir];
    if (!s) s = std::make_shared<Suggester>(dictDir);
    return s;
}

}  // namespace pellora::data
