// pellora-idxc: compiles the dictionary sources into the binary indexes that
// the engine libraries map into memory.
//
//   pellora-idxc cedict <cedict_ts.u8> <jieba dict.txt> <out.idx> [<ecdict.sqlite> <wordnet folder>]
//   pellora-idxc wordnet <wordnet folder> <out.idx>
//   pellora-idxc ecdict <ecdict.sqlite> <cedict_ts.u8> <jieba dict.txt> <wordnet folder> <out.idx>
//
// The output is written to a temporary file and renamed into place, so an
// interrupted build never leaves a half-written index behind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "enginelibs/idxc/CedictRank.h"
#include "enginelibs/idxc/Common.h"
#include "enginelibs/idxc/Ecdict.h"
#include "enginelibs/idxc/JaKo.h"
#include "enginelibs/idxc/Ranking.h"
#include "enginelibs/kit/IndexFormat.h"
#include "enginelibs/kit/Pinyin.h"
#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"

using namespace pellora;
using idx::Str;
using namespace pellora::idxc;

namespace {

// Counts code points, not bytes, so the two-character word 你好 gives 2 although it takes six bytes
// in UTF-8.
std::size_t CharCount(std::string_view s) { return kit::ToUtf32(s).size(); }

// ---------------------------------------------------------------- CC-CEDICT

struct RawEntry : CedictEntry {
    // The larger of the jieba frequencies of the two spellings; 0 when jieba lists neither.
    std::uint32_t Freq = 0;
    int Badness = 0;     // EntryBadness
    double Backing = 0;  // how well ECDICT backs this reading
    double Usage = 0;    // a character's reading: how common the words are that read it so
};

int CompileCedict(const std::string &cedictPath, const std::string &jiebaPath, const std::string &out,
                  const std::string &ecdictPath, const std::string &wordnetDir) {
    // Without an ECDICT path a default-constructed CedictRank stands in, so the ranking code below
    // asks for scores the same way in both cases.
    const CedictRank rank = ecdictPath.empty()
                                ? CedictRank()
                                : CedictRank::Load(ecdictPath, RankingData::Load(cedictPath, jiebaPath, wordnetDir));
    std::uint64_t total = 0;
    const auto freq = ReadJiebaFrequencies(jiebaPath, &total);

    // The position of an entry in this vector is its id in every section written below. After the
    // loop nothing may be removed or reordered, or the postings would point at the wrong entries.
    std::vector<RawEntry> raw;
    for (const auto &line : ReadLines(cedictPath)) {
        auto entry = ReadCedictEntry(line);
        if (!entry) continue;
        RawEntry e;
        // Only the CedictEntry part is moved in; the ranking fields keep their defaults until the
        // next lines set them from the moved strings.
        static_cast<CedictEntry &>(e) = std::move(*entry);
        auto fs = freq.find(e.Simp), ft = freq.find(e.Trad);
        e.Freq = std::max(fs == freq.end() ? 0u : fs->second, ft == freq.end() ? 0u : ft->second);
        e.Badness = EntryBadness(e.Proper, e.Senses);
        e.Backing = rank.ReadingScore(e.Simp, e.Senses);
        raw.push_back(std::move(e));
    }
    // Stops a wrong or unreadable source here, before any index is written.
    if (raw.empty()) throw Fail(cedictPath + ": no entries");

    // Which reading of a character the language uses: the jieba frequencies
    // of the longer words that read it that way (觉 in 觉得 jué, 睡觉 jiào).
    {
        std::unordered_map<std::string, double> usage;  // simp, trad, syllable -> frequency
        auto key = [](char32_t s, char32_t t, std::string_view syllable) {
            std::string k;
            kit::AppendUtf8(k, s);
            kit::AppendUtf8(k, t);
            // The two characters come first and the syllable last, so different triples cannot run
            // together into one key. Lower-casing lets a capitalised syllable count with the plain
            // one.
            return k + kit::AsciiLower(syllable);
        };
        for (const auto &e : raw) {
            std::u32string s = kit::ToUtf32(e.Simp), t = kit::ToUtf32(e.Trad);
            // Characters are paired by position, so both spellings must have the same length.
            // Names are left out because their readings would distort the count for ordinary
            // words.
            if (s.size() < 2 || s.size() != t.size() || e.Proper) continue;
            std::vector<std::string> syl;
            std::istringstream ps(e.Pinyin);
            for (std::string x; ps >> x;) syl.push_back(x);
            // Without exactly one syllable per character, position k of the pinyin would not
            // belong to position k of the word, so such a word is skipped.
            if (syl.size() != s.size()) continue;
            // A word of frequency 500 written "jue2 de5" adds 500 to the jue2 reading of its first
            // character and 500 to the de5 reading of its second.
            for (std::size_t k = 0; k < s.size(); ++k) usage[key(s[k], t[k], syl[k])] += e.Freq;
        }
        // The whole pinyin of a one-character entry serves as the syllable. An entry whose reading
        // was met in no longer word keeps a Usage of 0.
        for (auto &e : raw) {
            std::u32string s = kit::ToUtf32(e.Simp), t = kit::ToUtf32(e.Trad);
            if (s.size() != 1 || t.size() != 1) continue;
            auto it = usage.find(key(s[0], t[0], e.Pinyin));
            if (it != usage.end()) e.Usage = it->second;
        }
    }

    Pool pool;
    std::vector<idx::CedictEntry> entries;
    for (const auto &e : raw) {
        std::string joined;
        for (const auto &s : e.Senses) {
            if (!joined.empty()) joined += '/';
            joined += s;
        }
        // Pushed in the order of raw, so entries[i] and raw[i] describe the same entry from here
        // on.
        entries.push_back({pool.Add(e.Trad), pool.Add(e.Simp), pool.Add(e.Pinyin), pool.Add(joined), e.Freq, 0});
    }

    // Headwords.
    std::vector<idx::HeadKey> heads;
    for (std::uint32_t i = 0; i < raw.size(); ++i) {
        heads.push_back({entries[i].Simp, i});
        // An entry is reachable by both spellings. When they are equal a second key would list the
        // entry twice under one headword.
        if (raw[i].Trad != raw[i].Simp) heads.push_back({entries[i].Trad, i});
    }
    // The entries of one headword in the order a reader wants them: common
    // entries before surnames, pointers, abbreviations and variants; of two
    // readings the one ECDICT backs more (打 dǎ "to hit" before dá "dozen")
    // and the language uses more.
    std::sort(heads.begin(), heads.end(), [&](const idx::HeadKey &a, const idx::HeadKey &b) {
        auto ka = pool.Get(a.Key), kb = pool.Get(b.Key);
        // Comparing the text first brings all the entries of one headword together; the rules
        // below only order entries inside such a group.
        if (ka != kb) return ka < kb;
        const auto &ea = raw[a.Entry], &eb = raw[b.Entry];
        if (ea.Badness != eb.Badness) return ea.Badness < eb.Badness;
        // The logarithm keeps usage from drowning the ECDICT score: a Usage of 999 adds 0.3 * 3 =
        // 0.9, a Usage of 0 adds nothing.
        double sa = ea.Backing + 0.3 * std::log10(1.0 + ea.Usage), sb = eb.Backing + 0.3 * std::log10(1.0 + eb.Usage);
        if (sa != sb) return sa > sb;
        // The entry id settles ties in source order. std::sort is not stable, so without it equal
        // entries could come out in a different order.
        return a.Entry < b.Entry;
    });

    // English reverse index: ranked at build time, so a lookup only reads.
    struct Posting {
        std::uint32_t Entry;
        // The whole normalised sense is this one word, not merely a gloss that contains it.
        bool Exact;
        std::uint32_t Sense;
        bool First = false;  // the entry's first sense is exactly the word
        int Bad = 0;         // SenseBadness of the sense that matched
    };
    std::map<std::string, std::vector<Posting>> rev;
    for (std::uint32_t i = 0; i < raw.size(); ++i) {
        // Collects at most one posting per word for this entry, however many of its senses contain
        // the word, so no entry appears twice in a word's list.
        std::map<std::string, Posting> mine;
        for (std::uint32_t si = 0; si < raw[i].Senses.size(); ++si) {
            const auto &sense = raw[i].Senses[si];
            // A skipped sense still uses up its number. When sense 0 is a reference, an exact
            // match in sense 1 therefore does not count as First.
            if (kit::IsReferenceSense(sense)) continue;
            std::string norm = kit::NormalizeSense(sense);
            auto words = kit::AsciiWords(norm);
            bool exact = words.size() == 1 && words[0] == norm;
            // Names get at least 3, which puts them past the limit of 2 that the sort below uses
            // to move postings back.
            int bad = std::max(SenseBadness(sense), raw[i].Proper ? 3 : 0);
            for (const auto &w : words) {
                bool isExact = exact && w == norm;
                auto [it, fresh] = mine.emplace(w, Posting{i, isExact, si, isExact && si == 0, bad});
                // An exact sense replaces an earlier inexact one and brings its own badness. If
                // sense 0 merely contains the word and sense 2 is exactly the word, the posting
                // ends as Exact with Sense 2 and First false. Between senses of the same kind the
                // earlier one stays and only the lower badness is taken over; an inexact sense
                // after an exact one changes nothing.
                if (!fresh && isExact && !it->second.Exact)
                    it->second = Posting{i, true, si, si == 0, bad};
                else if (!fresh && it->second.Exact == isExact)
                    it->second.Bad = std::min(it->second.Bad, bad);
            }
        }
        for (auto &[w, p] : mine) rev[w].push_back(p);
    }
    std::vector<idx::WordKey> revWords;
    std::vector<std::uint32_t> revPost;
    for (auto &[w, posts] : rev) {
        // Exact first senses, then exact senses, then words inside longer
        // glosses; in each, surnames, pointers and archaic senses last, words
        // ECDICT also gives for the English word first, free words before
        // bound single characters, then by frequency.
        const std::string &word = w;
        auto backs = [&](const Posting &p) { return rank.Agreement(raw[p.Entry].Simp, word) > 0; };
        // A one-character headword counts as single only when ECDICT does not give it for this
        // word, so a backed character is not pushed behind longer words.
        auto single = [&](const Posting &p) { return kit::ToUtf32(raw[p.Entry].Simp).size() == 1 && !backs(p); };
        std::sort(posts.begin(), posts.end(), [&](const Posting &a, const Posting &b) {
            const auto &ea = raw[a.Entry], &eb = raw[b.Entry];
            if (a.Exact != b.Exact) return a.Exact;
            // Tested before First: among exact matches, a name whose first sense is the word comes
            // after an ordinary entry that has it only as its third sense.
            if ((a.Bad >= 2) != (b.Bad >= 2)) return a.Bad < 2;
            if (a.First != b.First) return a.First;
            double ba = rank.Agreement(raw[a.Entry].Simp, word), bb = rank.Agreement(raw[b.Entry].Simp, word);
            if (ba != bb) return ba > bb;
            // Reached only with equal agreement, so this decides between entries that ECDICT does
            // not back.
            if (single(a) != single(b)) return !single(a);
            if (a.Bad != b.Bad) return a.Bad < b.Bad;
            if (ea.Freq != eb.Freq) return ea.Freq > eb.Freq;
            if (ea.Proper != eb.Proper) return eb.Proper;
            if (a.Sense != b.Sense) return a.Sense < b.Sense;
            // An entry occurs once per word, so comparing ids leaves no ties and the order is
            // fully determined.
            return a.Entry < b.Entry;
        });
        // First is the size of revPost before this word's postings are appended, so the key must
        // be pushed before the loop below. Words come from a std::map and are therefore already
        // sorted.
        revWords.push_back({pool.Add(w), std::uint32_t(revPost.size()), std::uint32_t(posts.size())});
        // The flags share one integer with the entry id, which works as long as the ids stay clear
        // of those bits. Sense and Bad served the ordering alone and are not stored.
        for (const auto &p : posts)
            revPost.push_back(p.Entry | (p.Exact ? idx::kExactBit : 0) | (p.First ? idx::kFirstBit : 0));
    }

    // Characters of multi-character headwords, for phrase search.
    std::map<char32_t, std::vector<std::uint32_t>> chars;
    for (std::uint32_t i = 0; i < raw.size(); ++i) {
        std::u32string s = kit::ToUtf32(raw[i].Simp), t = kit::ToUtf32(raw[i].Trad);
        if (s.size() < 2) continue;
        // A set, so a character that is repeated in the word or shared by both spellings posts the
        // entry once: 妈妈 gives one posting for 妈.
        std::set<char32_t> cps(s.begin(), s.end());
        cps.insert(t.begin(), t.end());
        for (char32_t c : cps)
            if (kit::IsHan(c)) chars[c].push_back(i);
    }
    std::vector<idx::CharKey> charKeys;
    std::vector<std::uint32_t> charPost;
    for (auto &[c, list] : chars) {
        // The lists were filled in ascending entry order, and the stable sort keeps that order
        // where frequency and the name flag are equal.
        std::stable_sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (raw[a].Freq != raw[b].Freq) return raw[a].Freq > raw[b].Freq;
            return raw[a].Proper < raw[b].Proper;
        });
        charKeys.push_back({std::uint32_t(c), std::uint32_t(charPost.size()), std::uint32_t(list.size())});
        charPost.insert(charPost.end(), list.begin(), list.end());
    }

    // Segmentation lexicon: jieba's words and every CC-CEDICT headword. A
    // headword points at its first common-word entry (names last).
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> lex;  // word -> freq, entry+1
    // Entry numbers are stored plus one, so 0 can mean a word that jieba knows but CC-CEDICT does
    // not.
    for (const auto &[w, f] : freq) lex[w] = {f, 0};
    for (std::uint32_t i = 0; i < raw.size(); ++i) {
        for (const std::string *w : {&raw[i].Simp, &raw[i].Trad}) {
            // A headword missing from jieba gets a new slot of zeros here: frequency 0 and no
            // entry yet.
            auto &slot = lex[*w];
            // If entry 5 is a name and entries 9 and 12 are common words, the slot goes from 6 to
            // 10 and then stays at 10.
            if (slot.second == 0 || (raw[slot.second - 1].Proper && !raw[i].Proper)) slot.second = i + 1;
        }
    }
    std::vector<idx::LexWord> lexWords;
    std::uint32_t maxChars = 1;
    for (const auto &[w, fe] : lex) {
        lexWords.push_back({pool.Add(w), fe.first, fe.second});
        maxChars = std::max<std::uint32_t>(maxChars, std::uint32_t(CharCount(w)));
    }
    // Caps only the length recorded in the meta data; longer words stay in the lexicon.
    maxChars = std::min<std::uint32_t>(maxChars, 32);

    idx::CedictMeta meta{total, maxChars, std::uint32_t(entries.size())};
    Writer wr;
    // The pool is handed over after the lexicon words, the last strings added to it, because every
    // Str above refers to its contents.
    wr.AddBytes(idx::kSecPool, pool.Bytes());
    wr.Add(idx::kSecEntries, entries);
    wr.Add(idx::kSecHeads, heads);
    wr.Add(idx::kSecRevWords, revWords);
    wr.Add(idx::kSecRevPost, revPost);
    wr.Add(idx::kSecChars, charKeys);
    wr.Add(idx::kSecCharPost, charPost);
    wr.Add(idx::kSecLexicon, lexWords);
    wr.Add(idx::kSecMeta, std::vector<idx::CedictMeta>{meta});
    wr.Write(out, idx::kKindCedict);
    return 0;
}

// ---------------------------------------------------------------- WordNet

int CompileWordNet(const std::string &dir, const std::string &out) {
    // The position in this array is the part-of-speech number stored with each sense, so the order
    // must not change.
    static const char *const posNames[4] = {"noun", "verb", "adj", "adv"};
    Pool pool;
    // Shared by all four parts of speech, so a gloss index is unique across the whole output.
    std::vector<Str> glosses;
    std::map<std::string, std::vector<idx::WnSense>> lemmas;
    for (std::uint32_t pos = 0; pos < 4; ++pos) {
        // Made anew for each part of speech: an offset is a position within one data file, and the
        // same number may occur in another.
        std::unordered_map<std::string, std::uint32_t> glossOf;  // synset offset -> gloss index
        for (const auto &line : ReadLines(dir + "/data." + posNames[pos])) {
            if (line.empty() || line[0] == ' ') continue;  // licence header
            std::size_t sp = line.find(' ');
            std::size_t bar = line.find(" | ");
            std::string gloss = bar == std::string::npos ? "" : std::string(kit::Trim(line.substr(bar + 3)));
            // The index is taken before the push below, while size() still equals the position the
            // gloss will get. A line without a gloss stores an empty one, so its offset still
            // resolves.
            glossOf[line.substr(0, sp)] = std::uint32_t(glosses.size());
            glosses.push_back(pool.Add(gloss));
        }
        for (const auto &line : ReadLines(dir + "/index." + posNames[pos])) {
            if (line.empty() || line[0] == ' ') continue;
            std::istringstream ls(line);
            std::string lemma, p;
            std::size_t synsets = 0, pointers = 0;
            // After the two counts come the pointer symbols, two more counts and then the offsets.
            // With synsets 2 and pointers 1, one symbol and two counts are skipped and two offsets
            // are read.
            if (!(ls >> lemma >> p >> synsets >> pointers)) continue;
            std::string skip;
            for (std::size_t k = 0; k < pointers; ++k) ls >> skip;
            ls >> skip >> skip;  // sense_cnt, tagsense_cnt
            std::replace(lemma.begin(), lemma.end(), '_', ' ');
            // The same lemma gathers senses from all four passes: nouns first, then verbs,
            // adjectives and adverbs, each in the order of its index file.
            auto &senses = lemmas[lemma];
            for (std::size_t k = 0; k < synsets; ++k) {
                std::string off;
                if (!(ls >> off)) break;
                auto g = glossOf.find(off);
                // An offset without a line in the data file is dropped, which can leave a lemma
                // with no senses at all.
                if (g != glossOf.end()) senses.push_back({pos, g->second});
            }
        }
    }
    if (lemmas.empty()) throw Fail(dir + ": no WordNet lemmas");

    std::vector<idx::WnLemma> lemmaKeys;
    std::vector<idx::WnSense> senses;
    for (const auto &[lemma, list] : lemmas) {
        // A lemma none of whose offsets resolved would give a key with nothing behind it.
        if (list.empty()) continue;
        lemmaKeys.push_back({pool.Add(lemma), std::uint32_t(senses.size()), std::uint32_t(list.size())});
        senses.insert(senses.end(), list.begin(), list.end());
    }

    std::vector<WordNetException> exc = ReadWordNetExceptions(dir);
    std::sort(exc.begin(), exc.end());
    std::vector<idx::WnExc> excKeys;
    for (const auto &[form, base, pos] : exc) excKeys.push_back({pool.Add(form), pool.Add(base), pos});

    Writer wr;
    wr.AddBytes(idx::kSecWnPool, pool.Bytes());
    wr.Add(idx::kSecWnLemmas, lemmaKeys);
    wr.Add(idx::kSecWnSenses, senses);
    wr.Add(idx::kSecWnGlosses, glosses);
    wr.Add(idx::kSecWnExc, excKeys);
    wr.Write(out, idx::kKindWordNet);
    return 0;
}

int Usage() {
    std::cerr
        << "usage: pellora-idxc cedict <cedict_ts.u8> <jieba dict.txt> <out.idx> [<ecdict.sqlite> <wordnet folder>]\n"
           "       pellora-idxc wordnet <wordnet folder> <out.idx>\n"
           "       pellora-idxc ecdict <ecdict.sqlite> <cedict_ts.u8> <jieba dict.txt> <wordnet folder> <out.idx>\n"
           "       pellora-idxc edict|hanja <source> <cedict_ts.u8> <jieba dict.txt> <Unihan_Variants.txt> <out.idx>\n"
           "                    (edict also [<ecdict.sqlite> <wordnet folder>] [<JMdict priority marks>];\n"
           "                     hanja also [<edict>])\n";
    // Differs from the 1 that main returns for a failed build, so a script can tell wrong
    // arguments from a broken source.
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        // The ECDICT file and the WordNet folder come as a pair; with only one of them the count
        // is 5 and the usage text appears.
        if ((a.size() == 4 || a.size() == 6) && a[0] == "cedict")
            return CompileCedict(a[1], a[2], a[3], a.size() == 6 ? a[4] : std::string(),
                                 a.size() == 6 ? a[5] : std::string());
        if (a.size() == 3 && a[0] == "wordnet") return CompileWordNet(a[1], a[2]);
        // Japanese and Korean: pellora-idxc edict|hanja <source> <cedict_ts.u8> <jieba dict.txt> <Unihan_Variants.txt>
        // <out.idx>
        // (edict takes <ecdict.sqlite> <wordnet folder> after them too)
        if ((a.size() == 6 || a.size() == 7 || a.size() == 8 || a.size() == 9) && a[0] == "edict") {
            // The count alone tells the optional arguments apart: 7 adds the priority marks, 8 the
            // ranking pair and 9 both. The marks are always last, so they are a[6] with 7
            // arguments and a[8] with 9.
            const bool ranking = a.size() >= 8, usage = a.size() == 7 || a.size() == 9;
            return idxc::CompileEdict(a[1], a[2], a[3], a[4], a[5], ranking ? a[6] : std::string(),
                                      ranking ? a[7] : std::string(), usage ? a.back() : std::string());
        }
        if ((a.size() == 6 || a.size() == 7) && a[0] == "hanja")
            return idxc::CompileHanja(a[1], a[2], a[3], a[4], a[5], a.size() == 7 ? a[6] : std::string());
        if (a.size() == 6 && a[0] == "ecdict") return idxc::CompileEcdict(a[1], a[2], a[3], a[4], a[5]);
        return Usage();
    } catch (const std::exception &e) {
        // Errors thrown anywhere in a build, such as a source without entries, end here as one
        // line on stderr.
        std::cerr << "pellora-idxc: " << e.what() << "\n";
        return 1;
    }
}
