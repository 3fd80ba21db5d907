// Japanese (EDICT) and Korean (hanja.txt) indexes. The Chinese side comes
// from CC-CEDICT: a Japanese kanji form or a Korean hanja form is mapped
// character by character to simplified Chinese (CC-CEDICT's traditional /
// simplified pairs and its "Japanese variant of" entries, Unihan's variant
// table) and kept when CC-CEDICT has the word; a Japanese word also finds
// Chinese words through its English senses.
#include "enginelibs/idxc/JaKo.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "enginelibs/data/JaKoFormat.h"
#include "enginelibs/idxc/CedictRank.h"
#include "enginelibs/idxc/Common.h"
#include "enginelibs/idxc/Ranking.h"
#include "enginelibs/kit/Pinyin.h"
#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::idxc {
namespace {

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Fail("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t nl = text.find('\n', i);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(i, nl - i);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        i = nl + 1;
    }
    return out;
}

// EUC-JP to UTF-8 through iconv; a sequence iconv cannot read becomes U+FFFD.
std::string EucJpToUtf8(const std::string &in) {
    iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    if (cd == iconv_t(-1)) throw Fail("iconv cannot convert EUC-JP");
    std::string out;
    out.resize(in.size() * 2 + 16);
    char *src = const_cast<char *>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t done = 0;
    while (srcLeft > 0) {
        char *dst = out.data() + done;
        std::size_t dstLeft = out.size() - done;
        std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        done = std::size_t(dst - out.data());
        if (r != std::size_t(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {  // EILSEQ or EINVAL: skip one byte
            if (out.size() - done < 3) out.resize(out.size() * 2);
            out.replace(done, 3, "\xEF\xBF\xBD");
            done += 3;
            ++src;
            --srcLeft;
        }
    }
    iconv_close(cd);
    out.resize(done);
    return out;
}

std::vector<std::string> SplitSemicolons(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= s.size()) {
        std::size_t semi = std::min(s.find(';', i), s.size());
        std::string part(kit::Trim(s.substr(i, semi - i)));
        if (!part.empty()) out.push_back(std::move(part));
        i = semi + 1;
    }
    return out;
}

// Two glosses agree when they share a content word; "every" and "everybody"
// (one starts the other, five letters or more) and "economics" and "economy"
// (the same first six letters) count as shared.
bool Agree(const std::set<std::string> &a, const std::set<std::string> &b) {
    for (const auto &x : a)
        for (const auto &y : b) {
            if (x == y) return true;
            std::size_t n = std::min(x.size(), y.size());
            if (n >= 5 && x.compare(0, n, y, 0, n) == 0) return true;
            if (n >= 6 && x.compare(0, 6, y, 0, 6) == 0) return true;
        }
    return false;
}

// How a gloss is matched against CC-CEDICT senses: lower case, remarks and a
// leading article removed, but "to " kept, since both dictionaries write verbs
// that way ("train" is no "to train").
std::string ExactKey(std::string_view gloss) {
    std::string s = kit::AsciiLower(kit::StripParens(gloss));
    for (std::string_view lead : {"a ", "an ", "the "})
        if (s.size() > lead.size() && s.compare(0, lead.size(), lead) == 0) {
            s.erase(0, lead.size());
            break;
        }
    return s;
}

bool AllHan(const std::u32string &s) {
    if (s.empty()) return false;
    for (char32_t c : s)
        if (!kit::IsHan(c)) return false;
    return true;
}

// Content words of an English text, for telling whether two glosses agree.
std::set<std::string> ContentWords(std::string_view text) {
    static const std::unordered_set<std::string> stop = {
        "a",      "an",   "the",  "to",   "of",   "in",   "on",  "at",        "for",     "and",      "or",     "be",
        "one",    "s",    "with", "by",   "as",   "from", "sth", "sb",        "etc",     "e",        "g",      "esp",
        "is",     "it",   "that", "this", "not",  "up",   "out", "off",       "into",    "who",      "which",  "what",
        "do",     "make", "have", "get",  "very", "so",   "no",  "something", "someone", "somebody", "person", "thing",
        "things", "used", "also", "kind", "type", "lit",  "fig", "someone's", "oneself", "way"};
    std::set<std::string> out;
    for (auto w : kit::AsciiWords(kit::StripParens(text))) {
        if (stop.count(w)) continue;
        if (w.size() > 3 && w.back() == 's') w.pop_back();
        out.insert(w);
    }
    return out;
}

// A gloss with its remarks read as words: "(cow's) milk" -> "cow's milk",
// "Japanese (language)" -> "Japanese language". Remarks that say how the word
// is used rather than what it means ("(uk)", "(col)") are never in glosses.
std::string WithRemarks(std::string_view gloss) {
    std::string out;
    for (char c : kit::Trim(gloss))
        if (c != '(' && c != ')') out += c;
    return out;
}

// CC-CEDICT with the jieba frequencies: what both indexes look Chinese words up in.
class ChineseSide {
public:
    void Load(const std::string &cedictPath, const std::string &jiebaPath, const std::string &unihanPath) {
        const auto freq = ReadJiebaFrequencies(jiebaPath);
        std::map<std::pair<char32_t, char32_t>, std::uint32_t> pairCount;
        for (const auto &line : ReadLines(cedictPath)) {
            auto entry = ReadCedictEntry(line);
            if (!entry) continue;
            Entry e;
            static_cast<CedictEntry &>(e) = std::move(*entry);
            auto f = freq.find(e.Simp);
            e.Freq = f == freq.end() ? 0 : f->second;

            std::u32string t = kit::ToUtf32(e.Trad), s = kit::ToUtf32(e.Simp);
            if (t.size() == s.size())
                for (std::size_t i = 0; i < t.size(); ++i)
                    if (t[i] != s[i] && kit::IsHan(t[i]) && kit::IsHan(s[i])) ++pairCount[{t[i], s[i]}];
            // "Japanese variant of 經|经", "old variant of 步": a character's other forms.
            if (t.size() == 1) {
                for (const auto &sense : e.Senses) {
                    auto at = sense.find("variant of ");
                    if (at == std::string::npos) continue;
                    std::u32string target = kit::ToUtf32(sense.substr(at + 11));
                    std::size_t bar = target.find(U'|');
                    char32_t v = bar != std::u32string::npos && bar + 1 < target.size() ? target[bar + 1]
                                 : target.empty()                                       ? 0
                                                                                        : target[0];
                    if (kit::IsHan(v) && v != t[0]) AddUnique(FVariants[t[0]], v);
                }
            }
            std::uint32_t id = std::uint32_t(FEntries.size());
            FBySimp[e.Simp].push_back(id);
            if (e.Trad != e.Simp) FTradToSimp[e.Trad].push_back(e.Simp);
            // An archaic or literary reading (那 nuó "beautiful") is no
            // everyday word, however common its character.
            for (std::string_view lead : {"(archaic", "(literary", "(old", "(classical", "(Classical", "(dialect"})
                if (e.Senses.front().rfind(lead, 0) == 0) e.Old = true;
            // "letter; mail" is the sense "letter" and the sense "mail".
            if (!e.Old)
                for (std::uint32_t si = 0; si < e.Senses.size(); ++si) {
                    if (kit::IsReferenceSense(e.Senses[si])) continue;
                    for (const auto &part : SplitSemicolons(e.Senses[si])) {
                        // "study (room)" is a study only in a narrower sense;
                        // a name ("Opera (web browser)") is no word in one.
                        std::uint32_t rank = part.find('(') != std::string::npos ? 9 : si;
                        auto &list = FExact[ExactKey(part)];
                        if ((rank != 9 || !e.Proper) && (list.empty() || list.back().Entry != id))
                            list.push_back({id, rank});
                        // ... and exactly a "study room" ("(common) cold" is a "common cold").
                        if (rank == 9) {
                            auto &whole = FExact[ExactKey(WithRemarks(part))];
                            if (whole.empty() || whole.back().Entry != id) whole.push_back({id, si});
                        }
                    }
                }
            FEntries.push_back(std::move(e));
        }
        if (FEntries.empty()) throw Fail(cedictPath + ": no entries");
        // Common words first, names last, within every headword and exact sense.
        // Readings of one headword share its frequency: the one with more
        // senses is the common one (看 kàn before kān).
        auto better = [&](std::uint32_t a, std::uint32_t b) {
            const auto &ea = FEntries[a], &eb = FEntries[b];
            if (ea.Proper != eb.Proper) return eb.Proper;
            if (ea.Old != eb.Old) return eb.Old;
            if (ea.Freq != eb.Freq) return ea.Freq > eb.Freq;
            if (ea.Senses.size() != eb.Senses.size()) return ea.Senses.size() > eb.Senses.size();
            return a < b;
        };
        for (auto &[w, list] : FBySimp) std::stable_sort(list.begin(), list.end(), better);
        // An exact sense near the top of its entry first (写 "to write" before
        // 做, whose third sense it is), then as above.
        for (auto &[w, list] : FExact)
            std::stable_sort(list.begin(), list.end(), [&](const ExactHit &a, const ExactHit &b) {
                if (SenseFactor(a.Sense) != SenseFactor(b.Sense)) return SenseFactor(a.Sense) > SenseFactor(b.Sense);
                return better(a.Entry, b.Entry);
            });
        for (const auto &[p, n] : pairCount) FToSimpCount[p.first].push_back({n, p.second});
        for (auto &[c, list] : FToSimpCount) std::sort(list.rbegin(), list.rend());

        // Unihan: simplified forms and semantic / z-variants of a character.
        if (!unihanPath.empty()) {
            for (const auto &line : ReadLines(unihanPath)) {
                if (line.rfind("U+", 0) != 0) continue;
                std::istringstream ls(line);
                std::string cp, field, value;
                if (!(ls >> cp >> field)) continue;
                char32_t c = char32_t(std::stoul(cp.substr(2), nullptr, 16));
                bool simp = field == "kSimplifiedVariant";
                if (!simp && field != "kSemanticVariant" && field != "kZVariant") continue;
                while (ls >> value) {
                    if (value.rfind("U+", 0) != 0) continue;
                    char32_t v = char32_t(std::stoul(value.substr(2, value.find('<') - 2), nullptr, 16));
                    if (v == c) continue;
                    if (simp)
                        AddUnique(FUnihanSimp[c], v);
                    else
                        AddUnique(FVariants[c], v);
                }
            }
        }
    }

    // Simplified CC-CEDICT headwords for a word written in Chinese characters
    // (a Japanese kanji form, a Korean hanja form), most frequent first.
    std::vector<std::string> Simplified(const std::u32string &form) const {
        std::vector<std::string> out;
        std::set<std::string> seen;
        for (const auto &s : Spellings(form)) {
            if (FBySimp.count(s) && seen.insert(s).second) out.push_back(s);
            if (auto t = FTradToSimp.find(s); t != FTradToSimp.end())
                for (const auto &simp : t->second)
                    if (seen.insert(simp).second) out.push_back(simp);
        }
        std::stable_sort(out.begin(), out.end(), [&](const auto &a, const auto &b) { return Freq(a) > Freq(b); });
        return out;
    }
    // The ways of writing a word in Chinese characters with each character
    // as itself, a simplified form or a variant (會社 -> 会社, 映畵 -> 映画):
    // the first 256, the word as written first. None for other words.
    std::vector<std::string> Spellings(const std::u32string &form) const {
        std::u32string word;
        for (char32_t c : form) {  // 々 repeats the character before it
            if (c == U'々' && !word.empty()) c = word.back();
            word += c;
        }
        std::vector<std::string> out;
        if (!AllHan(word) || word.size() > 12) return out;
        std::vector<std::vector<char32_t>> options;
        for (char32_t c : word) options.push_back(Options(c));
        std::u32string cur;
        auto walk = [&](auto &self, std::size_t i) -> void {
            if (out.size() > 256) return;
            if (i == options.size()) {
                out.push_back(kit::ToUtf8(cur));
                return;
            }
            for (char32_t c : options[i]) {
                cur.push_back(c);
                self(self, i + 1);
                cur.pop_back();
            }
        };
        walk(walk, 0);
        return out;
    }

    std::uint32_t Freq(const std::string &simp) const {
        auto it = FBySimp.find(simp);
        return it == FBySimp.end() ? 0 : FEntries[it->second.front()].Freq;
    }
    // The reading of the word's most common entry.
    std::string Pinyin(const std::string &simp) const {
        auto it = FBySimp.find(simp);
        return it == FBySimp.end() ? std::string() : FEntries[it->second.front()].Pinyin;
    }
    // The reading of the word's entry that has one of `glosses` (ExactKey
    // form) as a sense: 雨 yǔ "rain", not yù "to rain".
    std::string PinyinFor(const std::string &simp, const std::set<std::string> &glosses) const {
        auto it = FBySimp.find(simp);
        if (it == FBySimp.end()) return {};
        for (std::uint32_t id : it->second)
            for (const auto &sense : FEntries[id].Senses)
                for (const auto &part : SplitSemicolons(sense))
                    if (glosses.count(ExactKey(part))) return FEntries[id].Pinyin;
        return FEntries[it->second.front()].Pinyin;
    }
    // Up to `max` of the word's senses (pointers to other words left out).
    std::string English(const std::string &simp, std::size_t max) const {
        std::string out;
        std::size_t n = 0;
        auto it = FBySimp.find(simp);
        if (it == FBySimp.end()) return out;
        for (std::uint32_t id : it->second) {
            for (const auto &s : FEntries[id].Senses) {
                if (kit::IsReferenceSense(s) || n == max) continue;
                out += (out.empty() ? "" : "; ") + s;
                ++n;
            }
        }
        return out;
    }
    std::set<std::string> Words(const std::string &simp) const {
        std::set<std::string> out;
        auto it = FBySimp.find(simp);
        if (it == FBySimp.end()) return out;
        for (std::uint32_t id : it->second) {
            for (const auto &s : FEntries[id].Senses)
                if (!kit::IsReferenceSense(s)) out.merge(ContentWords(s));
        }
        return out;
    }
    std::vector<std::string> TradForms(const std::string &simp) const {
        std::vector<std::string> out;
        auto it = FBySimp.find(simp);
        if (it == FBySimp.end()) return out;
        for (std::uint32_t id : it->second)
            if (FEntries[id].Trad != simp && std::find(out.begin(), out.end(), FEntries[id].Trad) == out.end())
                out.push_back(FEntries[id].Trad);
        return out;
    }
    // How much an exact sense counts by its place in the entry: first 3, second or third 2, later 1.
    static std::size_t SenseFactor(std::uint32_t sense) { return sense == 0 ? 3 : sense <= 2 ? 2 : 1; }
    struct Found {
        std::string Word, Pinyin;
        std::size_t Factor;
    };
    // Simplified headwords with a sense that is exactly `english` (see
    // ExactKey), best first, each with the reading of that sense's entry.
    std::vector<Found> Exact(const std::string &english, std::size_t max) const {
        std::vector<Found> out;
        auto it = FExact.find(ExactKey(english));
        if (it == FExact.end()) return out;
        for (const auto &hit : it->second) {
            const auto &s = FEntries[hit.Entry].Simp;
            if (std::none_of(out.begin(), out.end(), [&](const Found &f) { return f.Word == s; }))
                out.push_back({s, FEntries[hit.Entry].Pinyin, SenseFactor(hit.Sense)});
            if (out.size() == max) break;
        }
        return out;
    }

private:
    struct Entry : CedictEntry {
        std::uint32_t Freq = 0;
        bool Old = false;  // archaic, literary or dialect reading
    };
    struct ExactHit {
        std::uint32_t Entry, Sense;
    };
    static void AddUnique(std::vector<char32_t> &list, char32_t c) {
        if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
    }
    // The character itself, its simplified forms, its variants and theirs.
    std::vector<char32_t> Options(char32_t c) const {
        std::vector<char32_t> out{c};
        auto addSimp = [&](char32_t x) {
            if (auto it = FToSimpCount.find(x); it != FToSimpCount.end())
                for (const auto &[n, s] : it->second) AddUnique(out, s);
            if (auto it = FUnihanSimp.find(x); it != FUnihanSimp.end())
                for (char32_t s : it->second) AddUnique(out, s);
        };
        addSimp(c);
        if (auto it = FVariants.find(c); it != FVariants.end())
            for (char32_t v : it->second) {
                AddUnique(out, v);
                addSimp(v);
            }
        if (out.size() > 5) out.resize(5);
        return out;
    }

    std::vector<Entry> FEntries;
    std::unordered_map<std::string, std::vector<std::uint32_t>> FBySimp;
    std::unordered_map<std::string, std::vector<std::string>> FTradToSimp;
    std::unordered_map<std::string, std::vector<ExactHit>> FExact;
    std::unordered_map<char32_t, std::vector<std::pair<std::uint32_t, char32_t>>> FToSimpCount;
    std::unordered_map<char32_t, std::vector<char32_t>> FUnihanSimp;
    std::unordered_map<char32_t, std::vector<char32_t>> FVariants;
};

// ---------------------------------------------------------------- EDICT

struct JaRaw {
    std::string Kanji, Reading;
    std::vector<std::vector<std::string>> Senses;
    std::vector<bool> Suru;  // per sense: a noun that also is a verb with する ("study", "to study")
    bool Common = false, Outdated = false;
    bool Conjugates = false;  // the first sense is a verb or an i-adjective (笑う, 冷たい; not 笑い, 新た)
};

std::vector<std::string> SplitCommas(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= s.size()) {
        std::size_t c = std::min(s.find(',', i), s.size());
        out.emplace_back(s.substr(i, c - i));
        i = c + 1;
    }
    return out;
}

// A leading "(n)", "(v1,vt)", "(uk)", "(2)" or "{comp}" of an EDICT gloss.
bool IsTag(std::string_view t) {
    static const std::unordered_set<std::string_view> words = {
        "n",    "v",   "vs",   "vt",      "vi",     "uk",       "ok",    "ik",   "io",   "oK",    "iK",
        "uK",   "P",   "adv",  "exp",     "int",    "pn",       "pref",  "suf",  "prt",  "conj",  "ctr",
        "aux",  "col", "hon",  "hum",     "pol",    "sl",       "abbr",  "arch", "obs",  "id",    "X",
        "vulg", "fem", "male", "ateji",   "gikun",  "rare",     "dated", "hist", "poet", "joc",   "derog",
        "yoji", "unc", "num",  "cop",     "net-sl", "m-sl",     "ek",    "eK",   "oik",  "gikun", "rK",
        "sK",   "sk",  "form", "proverb", "quote",  "aphorism", "ksb",   "ktb",  "kyb",  "osb",   "hob",
        "thb",  "tsb", "tsug", "kyu",     "rkb",    "nab",      "abbr"};
    if (t.empty() || t.size() > 16) return false;
    bool special = false;
    for (char c : t) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ',' || c == '-' || c == ':')) return false;
        if (std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '-' || c == ':') special = true;
    }
    return special || words.count(t) > 0;
}

JaRaw ParseEdictLine(const std::string &line) {
    JaRaw e;
    std::size_t slash = line.find(" /");
    if (slash == std::string::npos) return e;
    std::string head = line.substr(0, slash);
    if (auto lb = head.find(" ["); lb != std::string::npos && head.back() == ']') {
        e.Kanji = head.substr(0, lb);
        e.Reading = head.substr(lb + 2, head.size() - lb - 3);
    } else {
        e.Reading = head;
    }
    std::vector<std::string> cur;
    bool first = true, suru = false, curSuru = false;
    for (auto &gloss : kit::SplitSenses(std::string_view(line).substr(slash + 1))) {
        if (gloss == "(P)") {
            e.Common = true;
            continue;
        }
        if (gloss.rfind("EntL", 0) == 0) continue;
        std::string_view g = gloss;
        bool newSense = false;
        while (!g.empty() && (g[0] == '(' || g[0] == '{')) {
            char close = g[0] == '(' ? ')' : '}';
            std::size_t end = g.find(close);
            if (end == std::string_view::npos) break;
            std::string_view tag = g.substr(1, end - 1);
            if (g[0] == '(' && !IsTag(tag)) break;
            if (!tag.empty() &&
                std::all_of(tag.begin(), tag.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                newSense = true;
            for (const auto &part : SplitCommas(tag)) {
                if (part == "vs") suru = true;
                if (first && (part.rfind("v1", 0) == 0 || part.rfind("v5", 0) == 0 || part == "vk" || part == "vz" ||
                              part.rfind("vs-", 0) == 0 || part.rfind("adj-i", 0) == 0))
                    e.Conjugates = true;
            }
            if (first && (tag == "ok" || tag == "ik" || tag == "oK" || tag == "iK" || tag == "io" || tag == "oik"))
                e.Outdated = true;
            g.remove_prefix(end + 1);
            while (!g.empty() && g[0] == ' ') g.remove_prefix(1);
        }
        first = false;
        if (newSense && !cur.empty()) {
            e.Senses.push_back(std::move(cur));
            e.Suru.push_back(curSuru);
            cur.clear();
        }
        if (cur.empty()) curSuru = suru;
        suru = false;
        if (!g.empty()) cur.emplace_back(g);
    }
    if (!cur.empty()) {
        e.Senses.push_back(std::move(cur));
        e.Suru.push_back(curSuru);
    }
    return e;
}

// How long a word is to say: its reading's morae (a small ゃ, ゅ, ょ and the
// like join the kana before them), and two more for an honorific お or ご
// in front. Everyday words are short (食べる before 喫する, 本 before 冊子,
// 寝る before 寝付く); among the Japanese words one Chinese word leads to,
// the shorter goes first.
std::uint32_t SpokenLength(const JaRaw &e) {
    static const std::u32string small = U"ゃゅょぁぃぅぇぉゎャュョァィゥェォヮ";
    const std::u32string reading = kit::ToUtf32(e.Reading);
    std::uint32_t morae = 0;
    for (char32_t c : reading) morae += small.find(c) == std::u32string::npos ? 1 : 0;
    const std::u32string kanji = kit::ToUtf32(e.Kanji);
    const bool honorific = !reading.empty() && (reading[0] == U'お' || reading[0] == U'ご') && !kanji.empty() &&
                           (kanji[0] == U'お' || kanji[0] == U'ご' || kanji[0] == U'御');
    return morae + (honorific ? 2 : 0);
}

// A key with the rank it is sorted by; the file keeps only the order.
struct RankedKey {
    idx::Str Key;
    std::uint32_t Entry;
    std::uint64_t Rank;
};

// How common a Japanese word is, from JMdict's priority marks of its
// written forms: "ichi1" marks everyday words, the other first-grade marks
// (news1, spec1, gai1) common ones, the second grade (news2, ...) the less
// common; "nf01" to "nf48" place a word among the newspapers' words by five
// hundreds. Of(form, reading) gives the tier (0 everyday, 1 common, 2 less
// common, 3 unmarked) and the place (49 without one).
class JapaneseUsage {
public:
    struct Usage {
        std::uint32_t Tier = 3, Nf = 49;
    };

    // A file of "written<TAB>reading<TAB>mark,mark,..." lines.
    void Load(const std::string &path) {
        if (path.empty()) return;
        for (const auto &line : ReadLines(path)) {
            const std::size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
            if (t2 == std::string::npos) continue;
            Usage u;
            for (const auto &mark : SplitCommas(std::string_view(line).substr(t2 + 1))) {
                if (mark.size() == 4 && mark.compare(0, 2, "nf") == 0 && std::isdigit((unsigned char)mark[2]) &&
                    std::isdigit((unsigned char)mark[3]))
                    u.Nf = std::min<std::uint32_t>(u.Nf, std::uint32_t(std::stoi(mark.substr(2))));
                else if (mark == "ichi1")
                    u.Tier = 0;
                else if (!mark.empty() && mark.back() == '1')
                    u.Tier = std::min(u.Tier, 1u);
                else if (!mark.empty() && mark.back() == '2')
                    u.Tier = std::min(u.Tier, 2u);
            }
            Keep(line.substr(0, t2), u);
            // Under another reading the form says less (開く read あく or ひらく).
            Keep(line.substr(0, t1), {std::min(u.Tier + 1, 3u), std::min(u.Nf + 4, 49u)});
        }
        if (FUsage.empty()) throw Fail(path + ": no priority marks");
    }
    Usage Of(const std::string &form, const std::string &reading) const {
        if (auto it = FUsage.find(form + "\t" + reading); it != FUsage.end()) return it->second;
        if (auto it = FUsage.find(form); it != FUsage.end()) return it->second;
        return {};
    }

private:
    void Keep(const std::string &key, Usage u) {
        auto [it, fresh] = FUsage.emplace(key, u);
        if (!fresh) it->second = {std::min(it->second.Tier, u.Tier), std::min(it->second.Nf, u.Nf)};
    }
    std::unordered_map<std::string, Usage> FUsage;
};

std::vector<idx::JaKoKey> Unranked(const std::vector<RankedKey> &keys) {
    std::vector<idx::JaKoKey> out;
    out.reserve(keys.size());
    for (const auto &k : keys) out.push_back({k.Key, k.Entry});
    return out;
}

struct Cand {
    std::string Word, Via;
    std::uint32_t Route;
    std::string Pinyin;  // empty: the word's most common reading
    bool Lead = true;  // found by the entry's first gloss (or written the same)
};


std::vector<Cand> ChineseFor(const ChineseSide &zh, const CedictRank &rank, const JaRaw &e) {
    std::vector<Cand> out;
    std::set<std::string> mine, glossKeys;
    for (const auto &sense : e.Senses)
        for (const auto &g : sense) {
            mine.merge(ContentWords(g));
            glossKeys.insert(ExactKey(g));
        }

    // Through the English senses (the first three): a word an earlier sense
    // finds goes first. Within a sense, each gloss a word matches adds to its
    // weight, the first gloss most (喝 "to drink" before 吞咽 "to gulp; to
    // swallow" for 飲む; 信 "letter; mail" before 字 "letter" for 手紙), each
    // times how near the top of the Chinese entry the matching sense stands.
    struct Score {
        std::size_t FirstSense = 99;
        std::size_t Weight = 0;
        std::size_t Order = 0;
        double Freq = 0;  // a single character counts a sixth: often a bound form (报纸 before 报)
        double Backing = 0;  // how ECDICT backs the word as a translation of the sense's glosses
        bool Lead = false;   // the first gloss of the first sense found it
        std::string Via, Pinyin;
    };
    std::map<std::string, Score> english;
    std::size_t order = 0;
    for (std::size_t si = 0; si < e.Senses.size() && si < 3; ++si) {
        const auto &sense = e.Senses[si];
        for (std::size_t gi = 0; gi < sense.size() && gi < 6; ++gi) {
            std::string plain = kit::StripParens(sense[gi]);
            if (plain.empty()) continue;
            // Read with its remark first: "Japanese (language)" is 日语
            // before it is "Japanese" (日本), and counts twice.
            const std::string whole = WithRemarks(sense[gi]);
            auto found = whole != plain ? zh.Exact(whole, 5) : decltype(zh.Exact(plain, 5))();
            const std::size_t wholeFound = found.size();
            for (auto &f : zh.Exact(plain, 5))
                if (std::none_of(found.begin(), found.end(), [&](const auto &x) { return x.Word == f.Word; }))
                    found.push_back(std::move(f));
            // A noun that is also a verb with する finds the Chinese verbs of
            // its sense, not only the few rare ones that hold it first: the
            // everyday word may hold it second (勉強 "study": 学习 "to learn;
            // to study", not 研究 "a study").
            if (si < e.Suru.size() && e.Suru[si] && plain.rfind("to ", 0) != 0)
                for (auto &p : zh.Exact("to " + plain, 12))
                    if (std::none_of(found.begin(), found.end(), [&](const auto &f) { return f.Word == p.Word; }))
                        found.push_back(std::move(p));
            for (std::size_t fi = 0; fi < found.size(); ++fi) {
                const auto &[w, pinyin, factor] = found[fi];
                auto &sc = english[w];
                if (sc.Via.empty()) {
                    sc.FirstSense = si;
                    sc.Order = order++;
                    sc.Via = fi < wholeFound ? whole : plain;
                    sc.Pinyin = pinyin;
                    // Found by the gloss a remark narrows ("ear (of plant)")
                    // is not found by the first gloss (穂 is no 耳朵).
                    sc.Lead = si == 0 && gi == 0 && (whole == plain || fi < wholeFound);
                    sc.Freq = zh.Freq(w) / (kit::ToUtf32(w).size() == 1 ? 6.0 : 1.0);
                }
                if (si == sc.FirstSense) {
                    sc.Weight += (gi == 0 ? 4 : gi == 1 ? 2 : 1) * factor * (fi < wholeFound ? 2 : 1);
                    sc.Backing = std::max(sc.Backing, rank.Agreement(w, kit::NormalizeSense(plain)));
                }
            }
        }
    }

    std::u32string kanji = kit::ToUtf32(e.Kanji);
    if (AllHan(kanji) || (kanji.find(U'々') != std::u32string::npos && kanji.size() > 1)) {
        std::string falseFriend;
        for (const auto &w : zh.Simplified(kanji)) {
            std::set<std::string> theirs = zh.Words(w);
            bool agrees = english.count(w) > 0 || Agree(mine, theirs);
            // A second same-form word only when it is nearly as common as the
            // first (not the radical 氵 next to 水).
            if (agrees && (out.empty() || (out.size() < 2 && zh.Freq(w) * 10 > zh.Freq(out.front().Word))))
                out.push_back({w, "", idx::kRouteSameForm, zh.PinyinFor(w, glossKeys)});
            else if (!agrees && falseFriend.empty())
                falseFriend = w;
        }
        // Written the same but meaning something else (手紙 and 手纸): shown
        // last, with what the Chinese word means, when nothing agreed.
        if (out.empty() && !falseFriend.empty())
            out.push_back({falseFriend, zh.English(falseFriend, 2), idx::kRouteFalseFriend, ""});
    }
    std::vector<std::pair<std::string, Score>> ranked(english.begin(), english.end());
    std::sort(ranked.begin(), ranked.end(), [&](const auto &a, const auto &b) {
        if (a.second.FirstSense != b.second.FirstSense) return a.second.FirstSense < b.second.FirstSense;
        // How well the glosses fit, times how common the word is (on a log
        // scale): 学习 before the rare 修习 for "to study"; and times how
        // much ECDICT translates the gloss by it: 写 before 著作 for "to
        // write", 学习 before 研究 for "study".
        auto score = [](const Score &x) {
            return double(x.Weight) * std::log10(x.Freq + 10.0) * (1.0 + x.Backing);
        };
        if (score(a.second) != score(b.second)) return score(a.second) > score(b.second);
        return a.second.Order < b.second.Order;
    });
    std::size_t taken = 0;
    // Next to a same-form word, only the first sense's best English-found words.
    const bool sameForm = !out.empty() && out.front().Route == idx::kRouteSameForm;
    for (const auto &[w, sc] : ranked) {
        if (std::any_of(out.begin(), out.end(), [&](const Cand &c) { return c.Word == w; })) continue;
        if (taken == (sameForm ? 2 : 4) || (sameForm && sc.FirstSense > 0)) break;
        if (taken > 0 && zh.Freq(w) < 5) continue;  // hardly used in Chinese
        // Same-form words first, then the English ones, then a false friend last.
        auto pos =
            std::find_if(out.begin(), out.end(), [](const Cand &c) { return c.Route == idx::kRouteFalseFriend; });
        out.insert(pos, {w, sc.Via, idx::kRouteEnglish, sc.Pinyin, sc.Lead});
        ++taken;
    }
    // A same-form word that Chinese hardly uses any more (犬, 驿) goes after
    // the everyday word its first sense gives (狗, 火车站).
    if (sameForm && out.size() > 1 && out[1].Route == idx::kRouteEnglish && english[out[1].Word].FirstSense == 0 &&
        english[out[1].Word].Freq > 5.0 * zh.Freq(out[0].Word) / (kanji.size() == 1 ? 6.0 : 1.0))
        std::swap(out[0], out[1]);
    return out;
}

}  // namespace

int CompileEdict(const std::string &edictPath, const std::string &cedictPath, const std::string &jiebaPath,
                 const std::string &unihanPath, const std::string &out, const std::string &ecdictPath,
                 const std::string &wordnetDir, const std::string &priorityPath) {
    ChineseSide zh;
    zh.Load(cedictPath, jiebaPath, unihanPath);
    const CedictRank rank = ecdictPath.empty()
                                ? CedictRank()
                                : CedictRank::Load(ecdictPath, RankingData::Load(cedictPath, jiebaPath, wordnetDir));

    JapaneseUsage usage;
    usage.Load(priorityPath);

    Pool pool;
    std::vector<idx::JaEntry> entries;
    std::vector<idx::JaCand> cands;
    std::vector<RankedKey> keys, zhKeys;
    // The keys that rank a word written with the Chinese word's characters
    // and kana endings first (see below), with that word's reading, first
    // gloss and usage.
    struct OkuriganaKeys {
        std::size_t First, End;
        std::string Spelling;  // reading and first gloss
        JapaneseUsage::Usage Usage;
    };
    std::vector<OkuriganaKeys> okuriKeys;
    // By reading and gloss, the most used word read so with that gloss
    // (見る among 見る, 観る and 看る for "to look after").
    std::map<std::string, JapaneseUsage::Usage> bestSpelling;
    auto better = [](JapaneseUsage::Usage a, JapaneseUsage::Usage b) {
        return a.Tier != b.Tier ? a.Tier < b.Tier : a.Nf < b.Nf;
    };
    constexpr std::uint32_t kNotOkurigana = 2;
    // The place of those two bits in a key's rank: above the rest of it
    // (route 2, place 2, kana 1, tier 2, length 4, lead 1, length 5, native
    // 1, nf 6 and id 20 bits: 44), below the entry's class.
    constexpr int kOkuriganaShift = 44;
    for (const auto &line : Lines(EucJpToUtf8(ReadAll(edictPath)))) {
        JaRaw e = ParseEdictLine(line);
        if (e.Reading.empty() || e.Senses.empty() || e.Reading.rfind("\xE3\x80\x80", 0) == 0) continue;  // header line
        std::string senses;
        for (const auto &s : e.Senses) {
            std::string joined;
            for (const auto &g : s) joined += (joined.empty() ? "" : "; ") + g;
            senses += (senses.empty() ? "" : "\n") + joined;
        }
        const auto id = std::uint32_t(entries.size());
        const std::uint32_t cls = (e.Outdated ? 2u : 0u) + (e.Common ? 0u : 1u);
        auto found = ChineseFor(zh, rank, e);
        // The other way round: a Chinese word whose first sense is exactly
        // this entry's first gloss (笑 "to laugh" and 笑う "to laugh"; 牛奶
        // "cow's milk" and 牛乳 "(cow's) milk", a leading remark read as part
        // of the gloss) leads to the entry however far down its own Chinese
        // words it stands, and is added to them when it is missing. A gloss
        // narrowed by a remark after it ("to sleep (lying down)") is left out.
        std::set<std::string> mutual;
        if (!e.Senses.empty())
            for (std::size_t gi = 0; gi < e.Senses[0].size() && gi < 2; ++gi) {
                std::string plain(kit::Trim(e.Senses[0][gi]));
                if (!plain.empty() && plain[0] == '(' && plain.find('(', 1) == std::string::npos)
                    plain = WithRemarks(plain);
                if (plain.empty() || plain.find('(') != std::string::npos) continue;
                for (const auto &f : zh.Exact(plain, 12)) {
                    if (f.Factor < 3 || !mutual.insert(f.Word).second) continue;
                    if (std::none_of(found.begin(), found.end(), [&](const Cand &c) { return c.Word == f.Word; }))
                        found.push_back({f.Word, plain, idx::kRouteEnglish, f.Pinyin, gi == 0});
                }
            }
        // A native word written with the Chinese word's own characters and
        // kana endings (新しい for 新, 住む for 住, 笑う for 笑) comes before
        // the bare same-form word, which in Japanese is mostly a bound or
        // Sino-Japanese form (新 "neo-", 住 "dwelling"), when one of its first
        // glosses is the Chinese word's first sense. 走る "to run" is no
        // answer for 走 "to walk".
        std::set<std::string> okurigana;
        if (const std::u32string written = kit::ToUtf32(e.Kanji); !written.empty() && kit::IsHan(written.front())) {
            std::size_t stem = 0;
            while (stem < written.size() && kit::IsHan(written[stem])) ++stem;
            const bool kanaTail = stem < written.size() && std::all_of(written.begin() + std::ptrdiff_t(stem),
                                                                       written.end(), [](char32_t c) {
                                                                           return c >= 0x3041 && c <= 0x3096;
                                                                       });
            if (kanaTail && !e.Senses.empty() && usage.Of(e.Kanji, e.Reading).Tier == 0)
                for (const auto &w : zh.Simplified(written.substr(0, stem)))
                    for (std::size_t gi = 0; gi < e.Senses[0].size() && gi < 3 && !okurigana.count(w); ++gi) {
                        const std::string gloss(kit::Trim(e.Senses[0][gi]));
                        for (const std::string &key :
                             {gloss, gloss.rfind("to ", 0) == 0 ? gloss.substr(3) : std::string()}) {
                            if (key.empty()) continue;
                            const auto hits = zh.Exact(key, 12);
                            if (std::none_of(hits.begin(), hits.end(),
                                             [&](const auto &f) { return f.Word == w && f.Factor == 3; }))
                                continue;
                            okurigana.insert(w);
                            if (std::none_of(found.begin(), found.end(), [&](const Cand &c) { return c.Word == w; }))
                                found.push_back({w, key, idx::kRouteEnglish, "", gi == 0});
                            break;
                        }
                    }
        }
        idx::JaEntry je{pool.Add(e.Kanji),
                        pool.Add(e.Reading),
                        pool.Add(senses),
                        std::uint32_t(cands.size()),
                        std::uint16_t(found.size()),
                        std::uint16_t((e.Common ? idx::kJaCommon : 0) | (e.Outdated ? idx::kJaOutdated : 0))};
        entries.push_back(je);
        // Chinese -> Japanese: common entries first; among them a word
        // written with the Chinese characters and kana endings (see above),
        // then same-form words, then entries whose first English-found words
        // this is, written with kanji before kana-only ones (林檎 before
        // アップル), the everyday words before the others (食べる before 喰う
        // for 吃), the much shorter to say, those whose very first gloss
        // found it (書く before 詠む for 写), the shorter to say, the more
        // frequent in the newspapers (見る before 看る for 看).
        const std::string spelling =
            e.Reading + "\t" + (e.Senses.empty() || e.Senses[0].empty() ? "" : ExactKey(e.Senses[0][0]));
        if (!e.Kanji.empty()) {
            const auto u = usage.Of(e.Kanji, e.Reading);
            for (std::size_t si = 0; si < e.Senses.size() && si < 5; ++si)
                for (const auto &g : e.Senses[si]) {
                    auto [it, fresh] = bestSpelling.emplace(e.Reading + "\t" + ExactKey(g), u);
                    if (!fresh && better(u, it->second)) it->second = u;
                }
        }
        std::set<std::string> keyed;
        auto addKey = [&](const Cand &c, std::uint32_t pos) {
            if (!keyed.insert(c.Word).second) return;
            const std::string &form = e.Kanji.empty() ? e.Reading : e.Kanji;
            const auto [tier, nf] = usage.Of(form, e.Reading);
            // Among such words, one that conjugates (冷たい, 新しい) before
            // one that does not (冷ややか, 新た).
            std::uint32_t okuri = kNotOkurigana;
            if (okurigana.count(c.Word)) okuri = e.Conjugates ? 0 : 1;
            std::uint64_t rank = c.Route;
            rank = rank << 2 | pos;
            rank = rank << 1 | (e.Kanji.empty() ? 1u : 0u);
            rank = rank << 2 | tier;
            // A word much shorter to say comes before one its first gloss
            // found (知る before 心得る for 知道 "to know"); one a mora
            // shorter does not (悪い before 不可 for 坏 "bad"), nor a word of
            // one mora before one of two.
            const std::uint32_t spoken = std::min<std::uint32_t>(SpokenLength(e), 31);
            rank = rank << 4 | std::max<std::uint32_t>(spoken, 2) / 2;
            rank = rank << 1 | (c.Lead ? 0u : 1u);
            rank = rank << 5 | spoken;
            // A native word written with kana endings before a Sino-Japanese
            // one as long (教える before 宗教 for 教, 悪い before 不良 for 坏).
            const std::u32string written = kit::ToUtf32(e.Kanji);
            rank = rank << 1 | (!written.empty() && !AllHan(written) && kit::IsHan(written.front()) ? 0u : 1u);
            rank = rank << 6 | nf;
            rank = rank << 20 | std::min<std::uint32_t>(id, 0xFFFFF);
            rank |= (std::uint64_t(cls) << 2 | okuri) << kOkuriganaShift;
            const std::size_t first = zhKeys.size();
            zhKeys.push_back({pool.Add(c.Word), id, rank});
            for (const auto &t : zh.TradForms(c.Word)) zhKeys.push_back({pool.Add(t), id, rank});
            if (okuri != kNotOkurigana) okuriKeys.push_back({first, zhKeys.size(), spelling, {tier, nf}});
        };
        std::uint32_t englishPos = 0;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto &c = found[i];
            cands.push_back({pool.Add(c.Word), pool.Add(c.Pinyin.empty() ? zh.Pinyin(c.Word) : c.Pinyin),
                             pool.Add(c.Via), c.Route});
            // A false friend (手紙 is no 手纸) is no answer for the Chinese word.
            // Only an entry's first four English-found words lead back to it:
            // further down they are weak guesses (餐 for 食べる).
            if (c.Route == idx::kRouteFalseFriend) {
                keyed.insert(c.Word);
                continue;
            }
            std::uint32_t pos = c.Route == idx::kRouteEnglish ? englishPos++ : 0;
            if (mutual.count(c.Word) || okurigana.count(c.Word)) pos = 0;
            if (pos <= 3) addKey(c, pos);
        }
        std::uint32_t rank = cls << 24 | std::min<std::uint32_t>(id, 0xFFFFFF);
        if (!e.Kanji.empty()) keys.push_back({je.Kanji, id, rank});
        keys.push_back({je.Reading, id, rank});
    }
    if (entries.empty()) throw Fail(edictPath + ": no entries");
    // Only the most used spelling of a word counts as written with kana
    // endings: 看る "to look after" is a narrower way to write 見る, no
    // better an answer for 看 than 見る.
    for (const auto &o : okuriKeys)
        if (better(bestSpelling[o.Spelling], o.Usage))
            for (std::size_t k = o.First; k < o.End; ++k)
                zhKeys[k].Rank = (zhKeys[k].Rank & ~(std::uint64_t(3) << kOkuriganaShift)) |
                                 std::uint64_t(kNotOkurigana) << kOkuriganaShift;
    auto byKey = [&](const RankedKey &a, const RankedKey &b) {
        auto ka = pool.Get(a.Key), kb = pool.Get(b.Key);
        return ka != kb ? ka < kb : a.Rank < b.Rank;
    };
    std::sort(keys.begin(), keys.end(), byKey);
    std::sort(zhKeys.begin(), zhKeys.end(), byKey);

    Writer wr;
    wr.AddBytes(idx::kSecJaPool, pool.Bytes());
    wr.Add(idx::kSecJaEntries, entries);
    wr.Add(idx::kSecJaCands, cands);
    wr.Add(idx::kSecJaKeys, Unranked(keys));
    wr.Add(idx::kSecJaZh, Unranked(zhKeys));
    wr.Write(out, idx::kKindEdict);
    return 0;
}

// ---------------------------------------------------------------- Hanja

// The order of a hangul word's hanja words. libhangul lists the hanja words
// of one reading as a Korean input method offers them, the one Korean uses
// most first (공부: 工夫 before 工部), which is the Korean usage signal we
// have; the Chinese word's frequency keeps a rare first listing from
// winning over a common second one (감사: 感謝 before 監査).
// A word spelt as North Korea writes it: an initial ㄹ, or ㄴ before an
// i-like vowel, which the South writes ㅇ or ㄴ (력사 for 역사, 녀자 for
// 여자). hanja.txt lists both; Chinese -> Korean gives the Southern one first.
static bool NorthernSpelling(const std::string &hangul) {
    const std::u32string s = kit::ToUtf32(hangul);
    if (s.empty() || s[0] < 0xAC00 || s[0] > 0xD7A3) return false;
    const std::uint32_t code = s[0] - 0xAC00, initial = code / 588, vowel = code % 588 / 28;
    constexpr std::uint32_t kRieul = 5, kNieun = 2;
    const bool iLike = vowel == 2 || vowel == 6 || vowel == 7 || vowel == 12 || vowel == 17 || vowel == 20;
    return initial == kRieul || (initial == kNieun && iLike);
}

static std::uint32_t HangulRank(std::uint32_t place, std::uint32_t freq) {
    const double score = 1000.0 * std::log10(double(freq) + 10.0) - 700.0 * double(std::min(place, 1000u));
    return std::uint32_t(1000000.0 - score);
}

// How common a Chinese word found through Japanese counts at most, in
// jieba's counts.
constexpr std::uint32_t kThroughJapaneseFreq = 300;

int CompileHanja(const std::string &hanjaPath, const std::string &cedictPath, const std::string &jiebaPath,
                 const std::string &unihanPath, const std::string &out, const std::string &edictPath) {
    ChineseSide zh;
    zh.Load(cedictPath, jiebaPath, unihanPath);

    // Many Sino-Korean words are written the Japanese way rather than the
    // Chinese (病院, 映畵, 會社 for Chinese 医院, 电影, 公司). A common
    // Japanese word of two or more kanji whose first gloss is exactly the
    // first sense of a Chinese word (病院 "hospital", 医院 "hospital") gives
    // that word to the hanja word written the same, when Chinese does not
    // write it or hardly uses it.
    std::unordered_map<std::string, std::string> viaJapanese;
    if (!edictPath.empty()) {
        for (const auto &line : Lines(EucJpToUtf8(ReadAll(edictPath)))) {
            JaRaw e = ParseEdictLine(line);
            const std::u32string kanji = kit::ToUtf32(e.Kanji);
            if (!e.Common || e.Outdated || kanji.size() < 2 || !AllHan(kanji) || e.Senses.empty() ||
                e.Senses[0].empty() || viaJapanese.count(e.Kanji))
                continue;
            for (const auto &f : zh.Exact(kit::StripParens(e.Senses[0][0]), 5))
                if (f.Factor == 3) {
                    viaJapanese.emplace(e.Kanji, f.Word);
                    break;
                }
        }
    }

    Pool pool;
    std::vector<idx::KoEntry> entries;
    std::vector<RankedKey> keys, zhKeys;
    std::set<std::pair<std::string, std::string>> seen;
    std::map<std::string, std::uint32_t> readings;  // hangul -> lines seen for it
    for (const auto &line : ReadLines(hanjaPath)) {
        if (line.empty() || line[0] == '#') continue;
        std::size_t c1 = line.find(':');
        std::size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
        if (c2 == std::string::npos) continue;
        std::string hangul = line.substr(0, c1), hanja = line.substr(c1 + 1, c2 - c1 - 1);
        if (hangul.empty() || hanja.empty()) continue;
        const std::uint32_t place = readings[hangul]++;
        // Only hanja words that Chinese writes too: the rest has no Chinese
        // answer. Variant hanja of one Chinese word (學, 斈) give it once.
        auto words = zh.Simplified(kit::ToUtf32(hanja));
        // Chinese hardly writes it (病院 is a rare "specialized hospital",
        // 会社 an old "guild"), while Japanese writes it every day.
        bool japanese = false;
        if (words.empty() || zh.Freq(words.front()) < 100)
            for (const auto &spelling : zh.Spellings(kit::ToUtf32(hanja)))
                if (auto it = viaJapanese.find(spelling); it != viaJapanese.end()) {
                    if (!words.empty() && zh.Freq(it->second) < 10 * (zh.Freq(words.front()) + 10)) break;
                    words.assign(1, it->second);
                    japanese = true;
                    break;
                }
        if (words.empty()) continue;
        const std::string &w = words.front();
        if (!seen.insert({hangul, w}).second) continue;
        const auto id = std::uint32_t(entries.size());
        // A word reached through Japanese counts as fairly common at most:
        // 监查 (監査) becomes 检查 through Japanese, yet 감사 is 感謝 first.
        const std::uint32_t freq = japanese ? std::min<std::uint32_t>(zh.Freq(w), kThroughJapaneseFreq) : zh.Freq(w);
        entries.push_back({pool.Add(hangul), pool.Add(hanja), pool.Add(w), pool.Add(zh.Pinyin(w)),
                           pool.Add(zh.English(w, 3)), freq, 0});
        keys.push_back({pool.Add(hangul), id, HangulRank(place, freq)});
        // Chinese -> Korean: words Chinese writes the same way first.
        const std::uint32_t zhPlace =
            std::min(place, 2000u) + (NorthernSpelling(hangul) ? 2000u : 0u) + (japanese ? 4000u : 0u);
        const std::uint32_t zhRank = zhPlace * 1000000u + std::min(id, 999999u);
        zhKeys.push_back({pool.Add(w), id, zhRank});
        if (hanja != w) zhKeys.push_back({pool.Add(hanja), id, zhRank});
    }
    if (entries.empty()) throw Fail(hanjaPath + ": no entries");
    auto byKey = [&](const RankedKey &a, const RankedKey &b) {
        auto ka = pool.Get(a.Key), kb = pool.Get(b.Key);
        return ka != kb ? ka < kb : a.Rank < b.Rank;
    };
    std::stable_sort(keys.begin(), keys.end(), byKey);
    std::stable_sort(zhKeys.begin(), zhKeys.end(), byKey);

    Writer wr;
    wr.AddBytes(idx::kSecKoPool, pool.Bytes());
    wr.Add(idx::kSecKoEntries, entries);
    wr.Add(idx::kSecKoKeys, Unranked(keys));
    wr.Add(idx::kSecKoZh, Unranked(zhKeys));
    wr.Write(out, idx::kKindHanja);
    return 0;
}

}  // namespace pellora::idxc
