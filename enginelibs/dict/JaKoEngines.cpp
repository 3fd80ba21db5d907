// Japanese and Korean dictionary engines over edict.idx and hanja.idx. Every
// Chinese word says how it was found: written the same (汉字同形), through an
// English sense (经英语释义), or through a Sino-Korean word's hanja (汉字词).
#include "enginelibs/dict/JaKoEngines.h"

#include <algorithm>

#include "enginelibs/data/JaKo.h"
#include "enginelibs/data/KoreanForms.h"
#include "enginelibs/data/Mecab.h"
#include "enginelibs/dict/NearestWords.h"
#include "enginelibs/kit/DataSlot.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::dict {
namespace {

using kit::Json;

constexpr std::size_t kMaxItems = 12;

std::string WithPinyin(std::string_view word, std::string_view pinyin) {
    std::string s(word);
    if (!pinyin.empty()) s += " " + std::string(pinyin);
    return s;
}

// A conjugated verb or adjective and the dictionary form it comes from
// (食べた -> 食べる, 書いて -> 書く, 高かった -> 高い). EDICT lists
// dictionary forms only.
struct Inflection {
    std::string Ending;      // of the conjugated form
    std::string Dictionary;  // the dictionary form's ending in its place
    std::string_view Name;
};

const std::vector<Inflection> &Inflections() {
    static const std::vector<Inflection> table = [] {
        std::vector<Inflection> t;
        // Five-row verbs: dictionary ending, its i-row and a-row kana, and
        // the past and te endings.
        struct Row {
            const char *U, *I, *A, *Ta, *Te;
        };
        const Row rows[] = {
            {"く", "き", "か", "いた", "いて"}, {"ぐ", "ぎ", "が", "いだ", "いで"}, {"す", "し", "さ", "した", "して"},
            {"つ", "ち", "た", "った", "って"}, {"ぬ", "に", "な", "んだ", "んで"}, {"ぶ", "び", "ば", "んだ", "んで"},
            {"む", "み", "ま", "んだ", "んで"}, {"る", "り", "ら", "った", "って"}, {"う", "い", "わ", "った", "って"}};
        for (const Row &r : rows) {
            t.push_back({std::string(r.I) + "ませんでした", r.U, "敬体否定过去式"});
            t.push_back({std::string(r.I) + "ました", r.U, "敬体过去式"});
            t.push_back({std::string(r.I) + "ません", r.U, "敬体否定形"});
            t.push_back({std::string(r.I) + "ます", r.U, "敬体"});
            t.push_back({std::string(r.I) + "たい", r.U, "愿望形"});
            t.push_back({std::string(r.A) + "なかった", r.U, "否定过去式"});
            t.push_back({std::string(r.A) + "ない", r.U, "否定形"});
            t.push_back({r.Ta, r.U, "过去式"});
            t.push_back({r.Te, r.U, "て形"});
        }
        // One-row verbs (食べる, 見る) and the irregular する and 来る.
        for (const auto &[end, dict] : {std::pair{"", "る"}, {"し", "する"}, {"来", "来る"}, {"き", "くる"}}) {
            t.push_back({std::string(end) + "ませんでした", dict, "敬体否定过去式"});
            t.push_back({std::string(end) + "ました", dict, "敬体过去式"});
            t.push_back({std::string(end) + "ません", dict, "敬体否定形"});
            t.push_back({std::string(end) + "ます", dict, "敬体"});
            t.push_back({std::string(end) + "たい", dict, "愿望形"});
            t.push_back({std::string(end) + "た", dict, "过去式"});
            t.push_back({std::string(end) + "て", dict, "て形"});
        }
        for (const auto &[end, dict] : {std::pair{"", "る"}, {"し", "する"}, {"来", "来る"}, {"こ", "くる"}}) {
            t.push_back({std::string(end) + "なかった", dict, "否定过去式"});
            t.push_back({std::string(end) + "ない", dict, "否定形"});
        }
        // 行く conjugates out of its row: 行った, not 行いた.
        t.push_back({"行った", "行く", "过去式"});
        t.push_back({"行って", "行く", "て形"});
        t.push_back({"られる", "る", "被动形"});
        t.push_back({"させる", "る", "使役形"});
        // Adjectives in -い.
        t.push_back({"くなかった", "い", "否定过去式"});
        t.push_back({"かった", "い", "过去式"});
        t.push_back({"くない", "い", "否定形"});
        t.push_back({"くて", "い", "て形"});
        // The longest ending first: 書きました before 書きます.
        std::stable_sort(t.begin(), t.end(),
                         [](const Inflection &a, const Inflection &b) { return a.Ending.size() > b.Ending.size(); });
        return t;
    }();
    return table;
}

class EdictEngine : public kit::Engine {
public:
    std::string Name() const override { return "EDICT"; }
    void Reset() override { FData.Reset(); }
    std::vector<std::string> NearestWords(const kit::QueryInput &q, const kit::Settings &s) override {
        return NearestWordsIn(kit::kLangJapanese, q, s);
    }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        const bool jaZh = q.LangSrc == kit::kLangJapanese && q.LangTar == kit::kLangChinese;
        const bool zhJa = q.LangSrc == kit::kLangChinese && q.LangTar == kit::kLangJapanese;
        const bool jaEn = q.LangSrc == kit::kLangJapanese && q.LangTar == kit::kLangEnglish;
        if ((!jaZh && !zhJa && !jaEn) || q.Text.empty()) return std::nullopt;
        std::string path = s.DictDir + "/edict.idx";
        auto d = FData.Get(path, [&] { return data::Edict::Open(path); });
        if (!d) return std::nullopt;
        Json items = Json::array();
        if (zhJa) {
            for (std::uint32_t e : d->Reverse(q.Text, kMaxItems)) items.push_back(FromChinese(*d, e, q.Text));
        } else {
            for (std::uint32_t e : d->Lookup(q.Text, kMaxItems)) items.push_back(ToTarget(*d, e, jaZh));
            // A conjugated form: a line that says what it is, then the
            // dictionary form's entries.
            const std::string word(kit::Trim(q.Text));
            for (const Inflection &f : items.empty() ? Inflections() : std::vector<Inflection>{}) {
                // A whole word only for the irregular verbs (した, 来た, 行った).
                if (!word.ends_with(f.Ending) || (word.size() == f.Ending.size() && f.Dictionary.size() <= 3)) continue;
                const std::string stem = word.substr(0, word.size() - f.Ending.size());
                const std::string base = stem + f.Dictionary;
                auto found = d->Lookup(base, kMaxItems);
                // 勉強した: EDICT has the noun 勉強, which takes する.
                if (found.empty() && f.Dictionary == "する" && !stem.empty()) found = d->Lookup(stem, kMaxItems);
                if (found.empty()) continue;
                items.push_back(
                    {{"Cixing", word + "：" + base + " 的" + std::string(f.Name)}, {"Explain", Json::array()}});
                for (std::uint32_t e : found) items.push_back(ToTarget(*d, e, jaZh));
                break;
            }
            if (items.empty()) {
                AddAnalysed(*d, word, jaZh, items);
            } else if (const auto own = d->Lookup(q.Text, kMaxItems); jaZh && !own.empty() && !HasChinese(*d, own)) {
                // EDICT lists some forms as words of their own without a
                // Chinese word (食べられる, 話せる): the dictionary form's
                // entries come first.
                Json analysed = Json::array();
                AddAnalysed(*d, word, jaZh, analysed);
                for (auto &item : items) analysed.push_back(std::move(item));
                items = std::move(analysed);
            }
        }
        if (items.empty()) return std::nullopt;
        return items;
    }

private:
    // Forms the endings above do not know (食べている, 行かないで,
    // 食べられる, 書ける): MeCab's dictionary form of the first word, with
    // a line that says what the form is.
    static void AddAnalysed(const data::Edict &d, const std::string &word, bool chinese, Json &items) {
        const data::JapaneseAnalyser *mecab = data::JapaneseAnalyser::Get();
        if (!mecab) return;
        const auto morphemes = mecab->Parse(word);
        if (morphemes.empty()) return;
        const data::Morpheme &head = morphemes[0];
        const bool suru = head.Pos == "名詞" && head.Detail == "サ変接続";
        if (head.Pos != "動詞" && head.Pos != "形容詞" && !suru) return;
        std::string rest;
        for (std::size_t i = 1; i < morphemes.size(); ++i) rest += morphemes[i].Surface;
        if (rest.empty() && head.Base == head.Surface && !PotentialBase(head.Base)) return;
        std::string name = data::JapaneseFormName(rest);
        std::string base = head.Base, shown = suru ? head.Base + "する" : head.Base;
        auto found = d.Lookup(base, kMaxItems);
        // A potential verb of its own in MeCab's dictionary (書ける, 話せる):
        // its five-row verb (書く, 話す).
        if ((found.empty() || (chinese && !HasChinese(d, found))) && PotentialBase(base)) {
            const std::string verb = *PotentialBase(base);
            if (auto five = d.Lookup(verb, kMaxItems); !five.empty()) {
                base = shown = verb;
                found = std::move(five);
                if (name.empty() || rest.empty()) name = "可能形";
            }
        }
        if (found.empty() || shown == word) return;
        if (name.empty()) name = "活用形";
        items.push_back({{"Cixing", word + "：" + shown + " 的" + name}, {"Explain", Json::array()}});
        for (std::uint32_t e : found) items.push_back(ToTarget(d, e, chinese));
    }

    static bool HasChinese(const data::Edict &d, const std::vector<std::uint32_t> &entries) {
        for (std::uint32_t e : entries)
            for (const auto &c : d.Cands(e))
                if (c.Route != idx::kRouteFalseFriend) return true;
        return false;
    }

    // 書ける -> 書く: the e-row kana before る back to its u-row.
    static std::optional<std::string> PotentialBase(const std::string &verb) {
        static const std::pair<std::string_view, std::string_view> rows[] = {
            {"ける", "く"}, {"げる", "ぐ"}, {"せる", "す"}, {"てる", "つ"}, {"ねる", "ぬ"},
            {"べる", "ぶ"}, {"める", "む"}, {"れる", "る"}, {"える", "う"}};
        for (const auto &[e, u] : rows)
            if (verb.size() > e.size() && verb.ends_with(e)) return verb.substr(0, verb.size() - e.size()) + std::string(u);
        return std::nullopt;
    }

    static std::string Headword(const data::Edict &d, const idx::JaEntry &e) {
        std::string_view kanji = d.S(e.Kanji), reading = d.S(e.Reading);
        return kanji.empty() ? std::string(reading) : std::string(kanji) + "【" + std::string(reading) + "】";
    }

    static void AddSenses(const data::Edict &d, const idx::JaEntry &e, Json &explain) {
        std::string_view senses = d.S(e.Senses);
        std::vector<std::string_view> lines;
        for (std::size_t i = 0; i <= senses.size();) {
            std::size_t nl = std::min(senses.find('\n', i), senses.size());
            if (nl > i) lines.push_back(senses.substr(i, nl - i));
            i = nl + 1;
        }
        for (std::size_t i = 0; i < lines.size(); ++i)
            explain.push_back(
                (lines.size() > 1 ? "英文释义 " + std::to_string(i + 1) + "：" : std::string("英文释义：")) +
                std::string(lines[i]));
    }

    // Japanese -> Chinese (or English): the Chinese words first, each saying
    // how it was found, then EDICT's English senses.
    static Json ToTarget(const data::Edict &d, std::uint32_t id, bool chinese) {
        const auto &e = d.Entry(id);
        Json explain = Json::array();
        if (chinese) {
            bool any = false;
            for (const auto &c : d.Cands(id)) {
                std::string w = WithPinyin(d.S(c.Word), d.S(c.Pinyin));
                if (c.Route == idx::kRouteSameForm) {
                    explain.push_back(w + "（汉字同形）");
                    any = true;
                } else if (c.Route == idx::kRouteEnglish) {
                    explain.push_back(w + "（经英语释义 " + std::string(d.S(c.Via)) + "）");
                    any = true;
                } else {
                    explain.push_back(w + "（汉字同形，但中文词义不同：" + std::string(d.S(c.Via)) + "）");
                }
            }
            if (!any) explain.insert(explain.begin(), "（未找到对应的中文词）");
        }
        AddSenses(d, e, explain);
        return {{"Cixing", Headword(d, e)}, {"Explain", explain}};
    }

    // Chinese -> Japanese: the Japanese word, how it relates to the query,
    // then its English senses.
    static Json FromChinese(const data::Edict &d, std::uint32_t id, const std::string &query) {
        const auto &e = d.Entry(id);
        auto cands = d.Cands(id);
        const idx::JaCand *hit = nullptr;
        for (const auto &c : cands)
            if (d.S(c.Word) == query) hit = &c;
        if (!hit && !cands.empty()) hit = &cands[0];  // found under a traditional form
        Json explain = Json::array();
        if (hit) {
            std::string w = WithPinyin(d.S(hit->Word), d.S(hit->Pinyin));
            explain.push_back(hit->Route == idx::kRouteSameForm
                                  ? "汉字同形：" + w
                                  : "经英语释义 " + std::string(d.S(hit->Via)) + "：" + w);
        }
        AddSenses(d, e, explain);
        return {{"Cixing", Headword(d, e)}, {"Explain", explain}};
    }

    kit::DataSlot<data::Edict> FData;
};

class HanjaEngine : public kit::Engine {
public:
    std::string Name() const override { return "Hanja"; }
    void Reset() override { FData.Reset(); }
    std::vector<std::string> NearestWords(const kit::QueryInput &q, const kit::Settings &s) override {
        return NearestWordsIn(kit::kLangKorean, q, s);
    }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        const bool koZh = q.LangSrc == kit::kLangKorean && q.LangTar == kit::kLangChinese;
        const bool zhKo = q.LangSrc == kit::kLangChinese && q.LangTar == kit::kLangKorean;
        if ((!koZh && !zhKo) || q.Text.empty()) return std::nullopt;
        std::string path = s.DictDir + "/hanja.idx";
        auto d = FData.Get(path, [&] { return data::Hanja::Open(path); });
        if (!d) return std::nullopt;
        Json items = Json::array();
        // A native Korean word has no hanja and so no entry: no result.
        for (std::uint32_t id : Found(*d, q.Text, koZh, items)) {
            const auto &e = d->Entry(id);
            std::string hanja(d->S(e.Hanja)), word = WithPinyin(d->S(e.Word), d->S(e.Pinyin));
            Json explain = Json::array();
            explain.push_back(koZh ? word + "（汉字词 " + hanja + "）" : "汉字词 " + hanja + "：" + word);
            if (!d->S(e.Senses).empty()) explain.push_back("英文释义：" + std::string(d->S(e.Senses)));
            items.push_back({{"Cixing", std::string(d->S(e.Hangul)) + "（" + hanja + "）"}, {"Explain", explain}});
        }
        // Only Sino-Korean words are in the offline dictionary: say so
        // plainly instead of showing nothing for a native Korean word.
        if (items.empty() && koZh && AllHangul(q.Text))
            items.push_back({{"Cixing", q.Text},
                             {"Explain", {"离线词典只收汉字词；这个词可能是韩语固有词，请开启在线翻译引擎查询。"}}});
        if (items.empty()) return std::nullopt;
        return items;
    }

private:
    static bool AllHangul(std::string_view text) {
        const std::u32string s = kit::ToUtf32(text);
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) {
            return (c >= 0xAC00 && c <= 0xD7A3) || c == U' ';
        });
    }

    // The entries for the query. A Korean form not found as it stands
    // (감사합니다, 학교에서) gives its noun's, after a line that says what
    // the form is.
    static std::vector<std::uint32_t> Found(const data::Hanja &d, const std::string &text, bool koZh, Json &items) {
        if (!koZh) return d.Reverse(text, kMaxItems);
        auto ids = d.Lookup(text, kMaxItems);
        for (const auto &f : ids.empty() ? data::KoreanForms(text) : std::vector<data::KoreanForm>{}) {
            ids = d.Lookup(f.Stem, kMaxItems);
            constexpr std::uint32_t kCommonNoun = 1000;  // jieba count of the Chinese word
            if (!ids.empty() && f.Weak && d.Entry(ids[0]).Freq < kCommonNoun) ids.clear();
            if (ids.empty()) continue;
            items.push_back({{"Cixing", f.Note}, {"Explain", Json::array()}});
            break;
        }
        return ids;
    }

    kit::DataSlot<data::Hanja> FData;
};

}  // namespace

std::unique_ptr<kit::Engine> MakeEdictEngine() { return std::make_unique<EdictEngine>(); }
std::unique_ptr<kit::Engine> MakeHanjaEngine() { return std::make_unique<HanjaEngine>(); }

}  // namespace pellora::dict
