/*
 * Cuts text into tokens of Chinese words, Latin words, white space and single other characters.
 * Segment walks the text by code point and groups runs of one kind; a run of Chinese characters
 * goes to SegmentHan, which picks the best-scoring split by dynamic programming over the lexicon.
 * Tokens come out in text order.
 */
#include "enginelibs/data/Segmenter.h"

#include <cmath>
#include <limits>

#include "enginelibs/kit/Utf.h"

namespace pellora::data {

namespace {

constexpr double kKnownBonus = 4.0;   // preference for words CC-CEDICT knows
constexpr double kUnknownChar = 0.5;  // weight of a character no lexicon word covers

// best[i] is the highest log score of a split of the first i characters, and from[i] is where the
// last word of that split starts.
void SegmentHan(const Cedict &dict, const std::u32string &run, std::vector<Token> &out) {
    std::string utf8;
    std::vector<std::size_t> at;  // byte offset of each character, plus the end
    for (char32_t c : run) {
        at.push_back(utf8.size());
        kit::AppendUtf8(utf8, c);
    }
    at.push_back(utf8.size());
    const std::size_t n = run.size();
    // The floor of 1 keeps the logarithm finite when the index reports no total.
    const double logTotal = std::log(double(std::max<std::uint64_t>(dict.Meta().TotalFreq, 1)));
    const std::size_t maxLen = std::max<std::uint32_t>(dict.Meta().MaxWordChars, 1);
    std::vector<double> best(n + 1, -std::numeric_limits<double>::infinity());
    std::vector<std::size_t> from(n + 1, 0);
    best[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (best[i] == -std::numeric_limits<double>::infinity()) continue;
        for (std::size_t len = 1; len <= maxLen && i + len <= n; ++len) {
            std::string_view w(utf8.data() + at[i], at[i + len] - at[i]);
            const idx::LexWord *lex = dict.Lex(w);
            double weight;
            if (lex) {
                // Adding 1 keeps a listed word with frequency 0 from scoring log(0).
                weight = (double(lex->Freq) + 1.0) * (lex->Entry ? kKnownBonus : 1.0);
            } else if (len == 1) {
                weight = kUnknownChar;
            } else {
                // When no lexicon word begins with w, no longer piece from this start can match
                // either, so the inner loop ends.
                if (!dict.LexHasPrefix(w)) break;
                continue;
            }
            // Each word pays logTotal, which favours fewer, longer words. With a total of
            // 1,000,000, two unknown characters score about -29.0 together, while one
            // two-character CC-CEDICT word of frequency 0 scores about -12.4.
            double score = best[i] + std::log(weight) - logTotal;
            if (score > best[i + len]) {
                best[i + len] = score;
                from[i + len] = i;
            }
        }
    }
    std::vector<Token> words;
    // Following `from` back from the end yields the last word first, hence the reversed insert.
    for (std::size_t j = n; j > 0; j = from[j])
        words.push_back({Token::Han, utf8.substr(at[from[j]], at[j] - at[from[j]])});
    out.insert(out.end(), words.rbegin(), words.rend());
}

}  // namespace

std::vector<Token> Segment(const Cedict &dict, std::string_view text) {
    std::u32string s = kit::ToUtf32(text);
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        // Starting one past i guarantees progress whichever branch is taken.
        std::size_t j = i + 1;
        if (kit::IsHan(s[i])) {
            while (j < s.size() && kit::IsHan(s[j])) ++j;
            SegmentHan(dict, s.substr(i, j - i), out);
        } else if (kit::IsAsciiAlnum(s[i])) {
            // Latin words keep inner apostrophes and hyphens ("don't", "e-mail").
            while (j < s.size() && (kit::IsAsciiAlnum(s[j]) ||
                                    ((s[j] == '\'' || s[j] == '-') && j + 1 < s.size() && kit::IsAsciiAlnum(s[j + 1]))))
                ++j;
            out.push_back({Token::Latin, kit::ToUtf8(s.substr(i, j - i))});
        } else if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == 0x3000) {
            while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r' || s[j] == 0x3000)) ++j;
            out.push_back({Token::Space, kit::ToUtf8(s.substr(i, j - i))});
        } else {
            out.push_back({Token::Other, kit::ToUtf8(s.substr(i, 1))});
        }
        i = j;
    }
    return out;
}

}  // namespace pellora::data
