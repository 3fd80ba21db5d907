#include "enginelibs/text/EnglishWords.h"

#include <vector>

#include "enginelibs/data/Segmenter.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::text {

namespace {

std::string_view ToChinesePunct(std::string_view p) {
    static const std::pair<std::string_view, std::string_view> map[] = {
        {",", "，"}, {".", "。"}, {"!", "！"}, {"?", "？"}, {":", "："}, {";", "；"}, {"(", "（"}, {")", "）"}};
    for (auto [en, zh] : map)
        if (p == en) return zh;
    return p;
}

bool HasLetter(std::string_view s) {
    for (char c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}

// A sense as running text: remarks and ECDICT's placeholders out
// ("(使)跳动" -> "跳动", "给...浇水" -> "给浇水").
std::string Plain(std::string_view sense) {
    std::u32string in = kit::ToUtf32(sense), out;
    int depth = 0;
    for (char32_t c : in) {
        if (c == U'(' || c == U'（' || c == U'[' || c == U'【')
            ++depth;
        else if ((c == U')' || c == U'）' || c == U']' || c == U'】') && depth > 0)
            --depth;
        else if (depth == 0 && c != U'.' && c != U'…' && c != U' ')
            out += c;
    }
    return kit::ToUtf8(out);
}

bool IsVerbLabel(std::string_view label) { return label == "v." || label == "vt." || label == "vi."; }

// A preposition's frame keeps its head in running text: the words that fill
// it follow anyway ("in the kitchen": 在...里 -> 在 厨房).
std::string_view FrameHead(std::string_view sense) {
    for (std::string_view mark : {"...", "…"}) {
        const std::size_t at = sense.find(mark);
        if (at != std::string_view::npos && at > 0) return sense.substr(0, at);
    }
    return sense;
}

class Renderer {
public:
    Renderer(const data::Ecdict *ec, const data::Cedict &ce) : FEc(ec), FCe(ce) {}

    // The first sense of an entry as running text.
    std::string FirstSense(std::uint32_t e) const {
        auto lines = FEc->Lines(e);
        if (lines.empty()) return {};
        std::string_view s = lines[0].Senses[0];
        return Plain(lines[0].Label == "prep." ? FrameHead(s) : s);
    }

    // The everyday translation of one word, through its base form for an
    // inflected one; empty when neither dictionary knows it.
    std::string Word(const std::string &lower) const {
        if (FEc) {
            auto bases = FEc->Inflections(lower);
            auto own = FEc->Find(lower);
            // Like the dictionary: a verb form reads as its verb.
            // As the dictionary shows it: a form that is a word of its own
            // ("better", "glasses") reads as itself, any other as its base.
            bool ownFirst = own && Usable(*own) &&
                            (bases.empty() ||
                             ((bases[0].Kinds & ~(idx::kEcComparative | idx::kEcSuperlative | idx::kEcPlural)) == 0 &&
                              (FEc->Entry(*own).Collins >= 3 || FEc->Entry(*own).Oxford)));
            if (!bases.empty() && !ownFirst)
                if (auto s = FirstSense(bases[0].Base); !s.empty()) return s;
            if (own && Usable(*own)) return FirstSense(*own);
            for (const auto &b : bases)
                if (auto s = FirstSense(b.Base); !s.empty()) return s;
        }
        auto hits = FCe.Reverse(lower, 1, data::Cedict::Match::Exact);
        if (!hits.empty()) return std::string(FCe.S(FCe.Entry(hits[0]).Simp));
        return {};
    }

    // A multi-word entry starting at word i of `words` (longest first):
    // how many words it takes and its translation.
    std::pair<std::size_t, std::string> Phrase(const std::vector<std::string> &words, std::size_t i) const {
        if (!FEc) return {0, {}};
        for (std::size_t n = std::min<std::size_t>(5, words.size() - i); n >= 2; --n) {
            std::string key;
            for (std::size_t k = i; k < i + n; ++k) key += (k > i ? " " : "") + words[k];
            auto e = FEc->Find(key);
            if (!e || !Usable(*e)) continue;
            // ECDICT holds many loose word pairs ("like to"): a phrase counts
            // when a learner's list marks it or CC-CEDICT has it as a sense.
            const auto &entry = FEc->Entry(*e);
            if (!entry.Oxford && !entry.Collins && FEc->S(entry.Tags).empty() &&
                FCe.Reverse(key, 1, data::Cedict::Match::Exact).empty())
                continue;
            if (auto s = Plain(FEc->FirstSense(*e)); !s.empty()) return {n, s};
        }
        return {0, {}};
    }

    // The base form of a verb form ("went" -> "go"); the word itself otherwise.
    std::string Base(const std::string &lower) const {
        if (!FEc) return lower;
        for (const auto &b : FEc->Inflections(lower))
            if (b.Kinds & (idx::kEcPast | idx::kEcPastParticiple | idx::kEcPresentParticiple | idx::kEcThirdPerson))
                return std::string(FEc->S(FEc->Entry(b.Base).Key));
        return lower;
    }

    bool IsVerb(const std::string &lower) const {
        if (!FEc) return false;
        auto own = FEc->Find(lower);
        if (own) {
            auto lines = FEc->Lines(*own);
            if (!lines.empty() && IsVerbLabel(lines[0].Label)) return true;
        }
        return false;
    }

private:
    // An entry with an everyday line (not only a subject's jargon or a note).
    bool Usable(std::uint32_t e) const {
        auto lines = FEc->Lines(e);
        return !lines.empty() && !(lines[0].Label.size() && lines[0].Label[0] == '[') &&
               kit::ContainsHan(lines[0].Senses[0]) && lines[0].Senses[0].find("的过去") == std::string_view::npos;
    }

    const data::Ecdict *FEc;
    const data::Cedict &FCe;
};

}  // namespace

std::string RenderEnglish(const data::Ecdict *ecdict, const data::Cedict &cedict, std::string_view text) {
    Renderer r(ecdict, cedict);
    std::vector<data::Token> tokens = data::Segment(cedict, text);
    std::string out;
    bool lastLatin = false;  // a word kept in English needs blanks around it
    auto keep = [&](const std::string &t) {
        if (lastLatin) out += ' ';
        out += t;
        lastLatin = true;
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto &t = tokens[i];
        switch (t.K) {
            case data::Token::Space:
                if (t.Text.find('\n') != std::string::npos) {
                    out += '\n';
                    lastLatin = false;
                }
                break;
            case data::Token::Other:
                // "3.14", "1,000": a number's own marks stay.
                if ((t.Text == "." || t.Text == ",") && i > 0 && i + 1 < tokens.size() &&
                    tokens[i - 1].K == data::Token::Latin && !HasLetter(tokens[i - 1].Text) &&
                    tokens[i + 1].K == data::Token::Latin && !HasLetter(tokens[i + 1].Text)) {
                    out += t.Text + tokens[i + 1].Text;
                    ++i;
                    lastLatin = true;
                    break;
                }
                out += ToChinesePunct(t.Text);
                lastLatin = false;
                break;
            case data::Token::Han:
                out += t.Text;
                lastLatin = false;
                break;
            case data::Token::Latin: {
                // Numbers and codes mean themselves: "1949", "110", "A4".
                if (!HasLetter(t.Text)) {
                    keep(t.Text);
                    break;
                }
                // The words that follow on the same line, for multi-word entries.
                std::vector<std::string> words{kit::AsciiLower(t.Text)};
                std::vector<std::size_t> at{i};
                for (std::size_t j = i + 1; j + 1 < tokens.size() && words.size() < 5; j += 2) {
                    if (tokens[j].K != data::Token::Space || tokens[j].Text != " " ||
                        tokens[j + 1].K != data::Token::Latin)
                        break;
                    words.push_back(kit::AsciiLower(tokens[j + 1].Text));
                    at.push_back(j + 1);
                }
                const std::string &lower = words[0];
                // Chinese has no articles, and the infinitive's "to" has no word of its own.
                if (lower == "a" || lower == "an" || lower == "the") break;
                if (lower == "to" && words.size() > 1 && r.IsVerb(words[1])) break;
                auto phrase = r.Phrase(words, 0);
                if (phrase.first < 2) {
                    // "went Dutch" is "go Dutch".
                    auto based = words;
                    based[0] = r.Base(lower);
                    if (based[0] != lower) phrase = r.Phrase(based, 0);
                }
                if (auto [n, zh] = phrase; n >= 2) {
                    out += zh;
                    lastLatin = false;
                    i = at[n - 1];
                    break;
                }
                std::string zh = r.Word(lower);
                if (zh.empty()) {
                    keep(t.Text);
                } else {
                    out += zh;
                    lastLatin = false;
                }
                break;
            }
        }
    }
    return std::string(kit::Trim(out));
}

}  // namespace pellora::text
