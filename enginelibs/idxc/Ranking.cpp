/*
 * Orders the Chinese translations of an English entry, so that the likeliest part of speech and
 * the commonest word come first. Load gathers the evidence once: jieba frequencies, the CC-CEDICT
 * words found under each English sense, and WordNet's counts per part of speech. RankLines then
 * reads that data without changing it: it cuts an entry into labelled lines, splits these into
 * senses, sorts the senses within each line and finally sorts the lines. Lookups match exact
 * strings, so the English key and the Chinese senses are normalized before they are looked up.
 */
#include "enginelibs/idxc/Ranking.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "enginelibs/idxc/Common.h"
#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::idxc {

RankingData RankingData::Load(const std::string &cedictPath, const std::string &jiebaPath,
                              const std::string &wordnetDir) {
    RankingData rd;
    rd.Jieba = ReadJiebaFrequencies(jiebaPath);
    // With an empty path CedictSenses stays empty, Agreement gives 0 throughout, and ranking rests
    // on frequency, repeats, position and part of speech.
    if (!cedictPath.empty()) {
        for (const auto &line : ReadLines(cedictPath)) {
            auto c = ParseCedictLine(line);
            if (!c || c->Proper()) continue;  // names
            const std::string &simp = c->Simp;
            bool first = true;
            for (const auto &sense : kit::SplitSenses(c->Senses)) {
                // Skipped before first is cleared, so a cross-reference at the head of an entry
                // does not cost the next real sense its top level.
                if (kit::IsReferenceSense(sense)) continue;
                // "to like; to be fond of" holds two senses in CC-CEDICT's style too.
                for (std::size_t a = 0; a <= sense.size();) {
                    std::size_t b = sense.find(';', a);
                    if (b == std::string::npos) b = sense.size();
                    std::string norm = kit::NormalizeSense(kit::Trim(sense.substr(a, b - a)));
                    if (!norm.empty()) {
                        // Level 3 means the entry's first real sense, 2 a later one. The same pair
                        // can turn up again in another entry, so max lets a level rise but never
                        // fall.
                        auto &level = rd.CedictSenses[norm][simp];
                        level = std::max<std::uint8_t>(level, first ? 3 : 2);
                        // "to look at" says something of "look" too, if less.
                        auto words = kit::AsciiWords(norm);
                        // A phrase of two or three words also credits its first word, at level 1.
                        // The compare makes sure that the phrase really begins with that word and
                        // not with something AsciiWords passed over.
                        if (words.size() >= 2 && words.size() <= 3 && norm.compare(0, words[0].size(), words[0]) == 0) {
                            auto &partial = rd.CedictSenses[words[0]][simp];
                            partial = std::max<std::uint8_t>(partial, 1);
                        }
                    }
                    // After the last piece b equals the size, so a moves one past it and the loop
                    // ends.
                    a = b + 1;
                }
                first = false;
            }
        }
    }
    // Tagged-corpus counts: "like%2:37:05:: 1 41" is sense 1 of the verb, seen 41 times.
    std::ifstream cnt(wordnetDir + "/cntlist.rev", std::ios::binary);
    std::string key;
    // senseNo is read only to get past its column; the counts of a lemma's senses are added up per
    // part of speech.
    std::uint32_t senseNo = 0, count = 0;
    while (cnt >> key >> senseNo >> count) {
        auto pct = key.find('%');
        // Also guarantees that the character after '%' exists before it is read as the type digit.
        if (pct == std::string::npos || pct + 1 >= key.size()) continue;
        std::string lemma = key.substr(0, pct);
        std::replace(lemma.begin(), lemma.end(), '_', ' ');
        int type = key[pct + 1] - '0';
        // WordNet's types 3 and 5 (adjective and adjective satellite) share slot 2. "like%2:..."
        // has type 2, so its 41 goes to slot 1, the verb. The slots must match the numbers
        // PosOfLabel returns.
        int pos = type == 1 ? 0 : type == 2 ? 1 : type == 3 || type == 5 ? 2 : type == 4 ? 3 : -1;
        if (pos >= 0) rd.PosCounts[kit::AsciiLower(lemma)][std::size_t(pos)] += count;
    }
    rd.Exceptions = ReadWordNetExceptions(wordnetDir);
    return rd;
}

// Gives 3 for a first sense, 2 for a later one, 1 when only a longer phrase starts with the
// English word, 0 for an unknown pair. The English must already be in NormalizeSense's form, as
// the keys are.
int RankingData::Agreement(const std::string &english, const std::string &chinese) const {
    auto it = CedictSenses.find(english);
    if (it == CedictSenses.end()) return 0;
    auto c = it->second.find(chinese);
    return c == it->second.end() ? 0 : c->second;
}

// Reduces a sense to the word to look up: bracketed notes, spaces, dots and tildes go, so "(使)高兴的"
// becomes "高兴". One counter serves all bracket kinds, and text after an unclosed bracket is
// dropped.
std::string NormalizeChinese(std::string_view sense) {
    std::u32string in = kit::ToUtf32(sense), out;
    int depth = 0;
    for (char32_t c : in) {
        if (c == U'(' || c == U'（' || c == U'[' || c == U'【' || c == U'<' || c == U'《') {
            ++depth;
        } else if (c == U')' || c == U'）' || c == U']' || c == U'】' || c == U'>' || c == U'》') {
            // A stray closing bracket is ignored; a negative depth would make the rest of the text
            // vanish.
            if (depth > 0) --depth;
        } else if (depth == 0 && c != U'.' && c != U'…' && c != U' ' && c != U'　' && c != U'~' && c != U'～') {
            out += c;
        }
    }
    // An adjective's or adverb's particle is not part of the word.
    if (out.size() >= 3 && (out.back() == U'的' || out.back() == U'地')) out.pop_back();
    return kit::ToUtf8(out);
}

// Covers the two-character case that NormalizeChinese leaves whole: "好的" gives "好". Anything else
// gives an empty string, which the caller takes as no bare word.
std::string BareWord(std::string_view sense) {
    std::u32string wide = kit::ToUtf32(sense);
    if (wide.size() == 2 && kit::IsHan(wide[0]) && (wide[1] == U'的' || wide[1] == U'地'))
        return kit::ToUtf8(wide.substr(0, 1));
    return {};
}

bool IsDomainLabel(std::string_view label) { return !label.empty() && label[0] == '['; }

namespace {

// The label at the start of a line: "vt. ", "n. ", "[计] ".
std::pair<std::string, std::string_view> SplitLabel(std::string_view line) {
    // The second half of the result is a view into the caller's text, which must outlive it.
    line = kit::Trim(line);
    if (!line.empty() && line[0] == '[') {
        auto close = line.find(']');
        // The limit counts bytes, not characters; a longer bracket is taken as part of the
        // translation.
        if (close != std::string_view::npos && close < 24)
            return {std::string(line.substr(0, close + 1)), kit::Trim(line.substr(close + 1))};
    }
    std::size_t i = 0;
    while (i < line.size() &&
           ((line[i] >= 'a' && line[i] <= 'z') || line[i] == '.' || line[i] == '&' || line[i] == '/'))
        ++i;
    // The run must end in a dot and be followed by a space or the line's end. "vt. 喜欢" stops at i
    // = 3 and passes; a line starting with a plain lower-case word has no dot there and stays
    // whole, without a label.
    if (i > 1 && i <= 12 && line[i - 1] == '.' && (i == line.size() || line[i] == ' '))
        return {std::string(line.substr(0, i)), kit::Trim(line.substr(i))};
    return {std::string(), line};
}

// Cuts at commas and semicolons of either width, but not inside brackets: "喜欢, 爱好(音乐, 艺术); 喜欢"
// gives "喜欢" and "爱好(音乐, 艺术)". A repeat within the line is dropped and the first place kept, since
// position counts in the score.
std::vector<std::string> SplitChineseSenses(std::string_view text) {
    std::vector<std::string> out;
    std::u32string s = kit::ToUtf32(text), cur;
    int depth = 0;
    auto flush = [&] {
        std::string t(kit::Trim(kit::ToUtf8(cur)));
        if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
        cur.clear();
    };
    for (char32_t c : s) {
        if (c == U'(' || c == U'（' || c == U'[' || c == U'【') ++depth;
        if ((c == U')' || c == U'）' || c == U']' || c == U'】') && depth > 0) --depth;
        if (depth == 0 && (c == U',' || c == U';' || c == U'，' || c == U'；')) {
            flush();
        } else {
            cur += c;
        }
    }
    flush();
    return out;
}

// 0 noun, 1 verb, 2 adjective, 3 adverb; -1 a closed class (preposition,
// auxiliary, conjunction, ...), -2 no label, -3 a subject domain.
int PosOfLabel(std::string_view label) {
    if (label.empty()) return -2;
    if (IsDomainLabel(label)) return -3;
    if (label == "n." || label == "pl." || label == "n.pl.") return 0;
    if (label == "v." || label == "vt." || label == "vi." || label == "vt.&vi." || label == "vi.&vt.") return 1;
    if (label == "a." || label == "adj.") return 2;
    if (label == "adv." || label == "ad.") return 3;
    // Labels not listed above, in whatever spelling, also count as closed class.
    return -1;
}

}  // namespace

// Returns the entry's lines reordered, each with its senses reordered; the text of labels and
// senses is unchanged. Lines that hold no sense are dropped, so the result can be empty.
std::vector<TransLine> RankLines(const RankingData &rd, const std::string &englishKey, const std::string &translation,
                                 std::uint32_t corpusRank) {
    std::vector<TransLine> lines;
    std::istringstream in(translation);
    std::string raw;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // rest points into raw, so it has to be split into copies before the next getline
        // overwrites raw.
        auto [label, rest] = SplitLabel(raw);
        TransLine l{label, SplitChineseSenses(rest)};
        if (!l.Senses.empty()) lines.push_back(std::move(l));
    }
    if (lines.empty()) return lines;

    std::map<std::string, int> repeats;  // how often the entry itself gives a word
    for (const auto &l : lines)
        for (const auto &s : l.Senses) ++repeats[NormalizeChinese(s)];

    std::string english = kit::NormalizeSense(englishKey);
    auto senseScore = [&](const std::string &sense, std::size_t position) {
        std::string norm = NormalizeChinese(sense);
        // Senses without a Han character score -5 or less and keep their order among themselves.
        if (norm.empty() || !kit::ContainsHan(norm)) return -5.0 - double(position);
        double f = std::max(rd.Freq(norm), rd.Freq(sense));
        int agree = std::max(rd.Agreement(english, norm), rd.Agreement(english, sense));
        // "在...期间" is a frame around 在: the word before the gap counts, less.
        if (auto gap = sense.find("..."); gap != std::string::npos && gap > 0) {
            // The score is logarithmic, so a tenth of the head's frequency costs about one point
            // against a full match.
            std::string head(kit::Trim(sense.substr(0, gap)));
            if (kit::ContainsHan(head)) f = std::max<double>(f, rd.Freq(head) / 10.0);
        }
        if (std::string bare = BareWord(sense); !bare.empty()) {
            f = std::max<double>(f, rd.Freq(bare));
            agree = std::max(agree, rd.Agreement(english, bare));
        }
        // Agreement adds 2.0 for level 3, 1.5 for level 2 and 0.75 for level 1. A word of
        // frequency 9999 at level 3, given twice in the entry and standing second in its line,
        // gets 4.0 + 2.0 + 0.3 - 0.25 = 6.05.
        double score = std::log10(1.0 + f) + (agree >= 2 ? 1.5 : agree == 1 ? 0.75 : 0.0) + (agree == 3 ? 0.5 : 0.0);
        score += 0.3 * double(repeats[norm] - 1) - 0.25 * double(position);
        return score;
    };

    auto counts = rd.PosCounts.find(english);
    // Stays 0 when WordNet has no counts for the word; the test total > 0 below is therefore also
    // what makes it valid to dereference counts.
    double total = 0;
    if (counts != rd.PosCounts.end())
        for (auto c : counts->second) total += c;

    struct Scored {
        TransLine Line;
        double Score;
        std::size_t Order;
    };
    std::vector<Scored> scored;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        TransLine &l = lines[li];
        std::vector<std::pair<double, std::string>> senses;
        for (std::size_t k = 0; k < l.Senses.size(); ++k) senses.emplace_back(senseScore(l.Senses[k], k), l.Senses[k]);
        // Stable, so senses with equal scores stay in the entry's order.
        std::stable_sort(senses.begin(), senses.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        double best = senses.empty() ? -10 : senses[0].first;
        l.Senses.clear();
        for (auto &s : senses) l.Senses.push_back(std::move(s.second));

        int pos = PosOfLabel(l.Label);
        double share;
        // Counted words get a smoothed share: with 9 noun and 41 verb uses, the verb has 41.5 / 52
        // = 0.80, the noun 9.5 / 52 = 0.18, and an unseen class still more than zero. Without
        // counts, earlier lines are favoured, from 0.5 down to a floor of 0.1. Closed classes get
        // full weight only for corpus ranks 1 to 30; rank 0 does not qualify.
        if (pos >= 0 && total > 0)
            share = (counts->second[std::size_t(pos)] + 0.5) / (total + 2.0);
        else if (pos >= 0)
            share = std::max(0.1, 0.5 - 0.1 * double(li));
        else if (pos == -1)
            share = corpusRank > 0 && corpusRank <= 30 ? 1.0 : 0.5;
        else if (pos == -2)
            share = 0.4;
        else
            share = -100;  // subject domains last, in ECDICT's order
        // A line is judged by its best sense alone, so a long tail of rare senses does not pull it
        // down. Part of speech adds at most 3 points, while a domain's share takes away 300.
        scored.push_back({std::move(l), best + 3.0 * share, li});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) { return a.Score > b.Score; });
    std::vector<TransLine> outLines;
    for (auto &s : scored) outLines.push_back(std::move(s.Line));
    return outLines;
}

}  // namespace pellora::idxc
