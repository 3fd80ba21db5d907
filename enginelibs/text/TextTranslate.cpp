// libTextTranslate.so: text translation. Engines, in order: 逐词直译 (an
// offline word-by-word rendering over CC-CEDICT and ECDICT, and of Japanese
// through MeCab and the Japanese dictionary), then the online
// engines of OnlineEngines.h (LibreTranslate, 大模型翻译, DeepL, 百度翻译).
#include "enginelibs/data/Segmenter.h"
#include "enginelibs/data/Shared.h"
#include "enginelibs/kit/Exports.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"
#include "enginelibs/text/EnglishWords.h"
#include "enginelibs/text/JapaneseWords.h"
#include "enginelibs/text/OnlineEngines.h"

using namespace pellora;
using kit::Json;

namespace {

// Punctuation keeps its meaning across the two scripts.
const std::pair<std::string_view, std::string_view> kPunct[] = {
    {"，", ","}, {"。", "."}, {"！", "!"}, {"？", "?"}, {"：", ":"}, {"；", ";"},  {"、", ","},  {"（", "("},
    {"）", ")"}, {"“", "\""}, {"”", "\""}, {"‘", "'"},  {"’", "'"},  {"《", "\""}, {"》", "\""},
};

// Compares the whole token, so a token holding two marks matches no row and passes through
// unchanged. The view returned points either into the static table or into the caller's own text,
// so it must not outlive the argument.
std::string_view ToAsciiPunct(std::string_view p) {
    for (auto [zh, en] : kPunct)
        if (p == zh) return en;
    return p;
}

bool IsOpening(std::string_view p) { return p == "(" || p == "[" || p == "\""; }

// Run picks a path by language pair, and each path touches only the slots it needs: Chinese to
// English uses FData, English to Chinese FData and FEnglish, Japanese to Chinese FJapanese alone.
// Where it has nothing to offer (another pair, empty text, no dictionary, an empty rendering) it
// answers nullopt instead of an empty string.
class WordByWordEngine : public kit::Engine {
public:
    std::string Name() const override { return "逐词直译"; }
    void Reset() override {
        FData.Reset();
        FEnglish.Reset();
        FJapanese.Reset();
    }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        // Asked first because this pair needs neither CC-CEDICT nor ECDICT; below this point a
        // missing CC-CEDICT ends the run.
        if (q.LangSrc == kit::kLangJapanese && q.LangTar == kit::kLangChinese && !q.Text.empty())
            return FromJapanese(q, s);
        bool zhEn = kit::IsZhToEn(q.LangSrc, q.LangTar), enZh = kit::IsEnToZh(q.LangSrc, q.LangTar);
        if ((!zhEn && !enZh) || q.Text.empty()) return std::nullopt;
        auto d = data::CedictOf(FData, s);
        if (!d) return std::nullopt;
        // The handle from EcdictOf is a temporary that lives until the end of this statement, long
        // enough for RenderEnglish; the raw pointer must not be kept beyond it.
        std::string out =
            zhEn ? FromChinese(*d, q.Text) : text::RenderEnglish(data::EcdictOf(FEnglish, s).get(), *d, q.Text);
        if (out.empty()) return std::nullopt;
        return Json::array({out});
    }

private:
    std::optional<Json> FromJapanese(const kit::QueryInput &q, const kit::Settings &s) {
        const data::JapaneseAnalyser *mecab = data::JapaneseAnalyser::Get();
        const std::string path = s.DictDir + "/edict.idx";
        auto d = FJapanese.Get(path, [&] { return data::Edict::Open(path); });
        // Both are required: MeCab to analyse the sentence, the dictionary to render it.
        if (!mecab || !d) return std::nullopt;
        std::string out(kit::Trim(text::RenderJapanese(*d, *mecab, q.Text)));
        if (out.empty()) return std::nullopt;
        return Json::array({out});
    }

    static std::string WordMeaning(const data::Cedict &d, std::string_view word) {
        // Common words before names; the first sense that renders well.
        auto entries = d.Lookup(word);
        // The key is whether the pinyin starts with a capital: an entry read "Wang2" goes behind
        // one read "wang2". The sort is stable, so within each group the order Lookup gave is
        // kept.
        std::stable_sort(entries.begin(), entries.end(), [&](std::uint32_t a, std::uint32_t b) {
            auto proper = [&](std::uint32_t e) {
                auto p = d.S(d.Entry(e).Pinyin);
                return !p.empty() && p[0] >= 'A' && p[0] <= 'Z';
            };
            return proper(a) < proper(b);
        });
        for (std::uint32_t e : entries) {
            std::string m = kit::RenderingSense(d.Senses(e));
            // A verb's sense names the infinitive ("to like"); running text
            // wants the bare verb ("I like to learn", not "I to like to learn").
            if (m.size() > 3 && m.compare(0, 3, "to ") == 0) m.erase(0, 3);
            // An entry without a usable sense gives way to the next one; an empty result tells the
            // caller that no entry had any.
            if (!m.empty()) return m;
        }
        return {};
    }

    // A word only the frequency list knows: numerals as digits ("一九四九"
    // -> "1949"), otherwise the longest CC-CEDICT words inside it, left to right.
    static std::string PiecesMeaning(const data::Cedict &d, std::string_view word) {
        // Both zeros come first, so 〇 (index 0) and 零 (index 1) give 0, and from there the digit
        // is the index less one: 九 at 11 - 1 = 10 would be wrong if either zero were dropped
        // without changing the formula below.
        static const std::u32string digits = U"〇零一二三四五六七八九";
        std::u32string w = kit::ToUtf32(word);
        std::string out;
        std::size_t i = 0;
        while (i < w.size()) {
            std::size_t j = i;
            std::string number;
            while (j < w.size() && digits.find(w[j]) != std::u32string::npos) {
                std::size_t k = digits.find(w[j]);
                number += char('0' + (k == 0 ? 0 : k - 1));
                ++j;
            }
            std::string piece;
            // Only a run of two or more numerals becomes digits; a lone 一 is looked up like any
            // other character.
            if (j - i >= 2) {
                piece = number;
            } else {
                // Tries the longest stretch from i first and shortens it by one character. On a
                // hit j stays at the end of the match; with none it stops at i + 1.
                for (j = w.size(); j > i + 1; --j)
                    if (!(piece = WordMeaning(d, kit::ToUtf8(w.substr(i, j - i)))).empty()) break;
                if (j == i + 1) {
                    piece = WordMeaning(d, kit::ToUtf8(w.substr(i, 1)));
                    // An unknown character is copied as it stands, and j is at least i + 1 here,
                    // so the loop always moves on.
                    if (piece.empty()) piece = kit::ToUtf8(w.substr(i, 1));
                }
            }
            out += (out.empty() ? "" : " ") + piece;
            i = j;
        }
        return out;
    }

    static std::string FromChinese(const data::Cedict &d, std::string_view text) {
        std::string out;
        bool glue = true;  // no blank before the next word (start, after an opening mark)
        for (const auto &t : data::Segment(d, text)) {
            switch (t.K) {
                case data::Token::Space:
                    // Blanks in the source are dropped, since words bring their own; a token with
                    // several line breaks leaves one.
                    if (t.Text.find('\n') != std::string::npos) {
                        out += '\n';
                        glue = true;
                    }
                    break;
                case data::Token::Other: {
                    std::string_view p = ToAsciiPunct(t.Text);
                    // An opening bracket takes a blank before it and none after, other marks the
                    // reverse: "a (b), c".
                    if (IsOpening(p) && !glue) out += ' ';
                    out += p;
                    glue = IsOpening(p);
                    break;
                }
                case data::Token::Han:
                case data::Token::Latin: {
                    // Whole word first, then its pieces; Latin text is copied unchanged.
                    std::string m = t.K == data::Token::Han ? WordMeaning(d, t.Text) : std::string();
                    if (m.empty() && t.K == data::Token::Han) m = PiecesMeaning(d, t.Text);
                    if (!glue) out += ' ';
                    out += m.empty() ? t.Text : m;
                    glue = false;
                    break;
                }
            }
        }
        return std::string(kit::Trim(out));
    }

    kit::DataSlot<data::Cedict> FData;
    kit::DataSlot<data::Ecdict> FEnglish;
    kit::DataSlot<data::Edict> FJapanese;
};

std::vector<std::unique_ptr<kit::Engine>> MakeEngines() {
    std::vector<std::unique_ptr<kit::Engine>> e;
    e.push_back(std::make_unique<WordByWordEngine>());
    // The engines are move-only, so each is moved out of the temporary list, which the loop keeps
    // alive; their order is kept behind the offline engine.
    for (auto &online : text::MakeOnlineEngines()) e.push_back(std::move(online));
    return e;
}

}  // namespace

PELLORA_ENGINE_LIBRARY("TextTS")
