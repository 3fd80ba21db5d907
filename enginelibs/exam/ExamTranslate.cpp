// libExamTranslate.so: example sentences. Engines, in order: WordNet 例句
// (WordNet's example sentences of an English word's senses), ECDICT 词组
// (English phrases from ECDICT), CC-CEDICT 词组 (phrases from CC-CEDICT),
// Tatoeba (online), 例句库 (a local sentence file), 大模型例句 (a language
// model, online).
#include <sys/stat.h>

#include <set>

#include "enginelibs/data/SentenceFile.h"
#include "enginelibs/data/Shared.h"
#include "enginelibs/exam/EcdictPhrases.h"
#include "enginelibs/exam/WordNetExamples.h"
#include "enginelibs/kit/Exports.h"
#include "enginelibs/kit/Http.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Pinyin.h"
#include "enginelibs/kit/Script.h"
#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"
#include "enginelibs/text/OnlineEngines.h"

using namespace pellora;
using kit::Json;

namespace {

constexpr std::size_t kMaxPairs = 20;

Json PairJson(std::string_view source, std::string_view target) {
    return {{"Source", std::string(source)}, {"Target", std::string(target)}};
}

// Phrases from CC-CEDICT: headwords containing the Chinese word, or entries
// with a sense that holds the English word (as a whole word) in a longer phrase.
class PhraseEngine : public kit::Engine {
public:
    std::string Name() const override { return "CC-CEDICT 词组"; }
    void Reset() override { FData.Reset(); }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        bool zhEn = kit::IsZhToEn(q.LangSrc, q.LangTar), enZh = kit::IsEnToZh(q.LangSrc, q.LangTar);
        if ((!zhEn && !enZh) || q.Text.empty()) return std::nullopt;
        auto d = data::CedictOf(FData, s);
        if (!d) return std::nullopt;
        Json pairs = zhEn ? Chinese(*d, q.Text) : English(*d, q.Text);
        if (pairs.empty()) return std::nullopt;
        return pairs;
    }

private:
    static std::string Meaning(const data::Cedict &d, std::uint32_t e) {
        std::string out;
        for (const auto &sense : d.Senses(e)) {
            if (kit::IsReferenceSense(sense)) continue;
            std::string s = kit::StripParens(sense);
            if (s.empty()) continue;
            out += (out.empty() ? "" : "; ") + s;
        }
        return out;
    }

    // An entry's reading with tone marks ("kān").
    static std::string Reading(const data::Cedict &d, std::uint32_t e) {
        return kit::PinyinMarks(d.S(d.Entry(e).Pinyin));
    }

    static Json Chinese(const data::Cedict &d, const std::string &word) {
        Json pairs = Json::array();
        std::span<const std::uint32_t> rarest;
        bool any = false;
        for (char32_t c : kit::ToUtf32(word)) {
            if (!kit::IsHan(c)) continue;
            auto p = d.CharPostings(c);
            if (p.empty()) return pairs;
            if (!any || p.size() < rarest.size()) rarest = p;
            any = true;
        }
        for (std::uint32_t e : rarest) {
            const auto &en = d.Entry(e);
            std::string_view simp = d.S(en.Simp), trad = d.S(en.Trad);
            std::string_view phrase = simp.find(word) != std::string_view::npos   ? simp
                                      : trad.find(word) != std::string_view::npos ? trad
                                                                                  : std::string_view();
            if (phrase.empty() || phrase == word) continue;
            std::string meaning = Meaning(d, e);
            if (meaning.empty()) continue;
            // Words written alike are told apart by their reading.
            pairs.push_back(PairJson(phrase, Reading(d, e) + " · " + meaning));
            if (pairs.size() == kMaxPairs) break;
        }
        return pairs;
    }

    static Json English(const data::Cedict &d, const std::string &text) {
        Json pairs = Json::array();
        auto words = kit::AsciiWords(text);
        if (words.empty()) return pairs;
        std::span<const std::uint32_t> rarest;
        std::set<std::string> seen;
        for (const auto &w : words) {
            auto p = d.Postings(w);
            if (p.empty()) return pairs;
            if (rarest.empty() || p.size() < rarest.size()) rarest = p;
        }
        for (std::uint32_t p : rarest) {
            std::uint32_t e = p & idx::kPostingEntry;
            for (const auto &sense : d.Senses(e)) {
                if (kit::IsReferenceSense(sense)) continue;
                std::string plain = kit::StripParens(sense);
                auto senseWords = kit::AsciiWords(plain);
                // A phrase: the word with more around it, not the word itself.
                if (senseWords.size() > words.size() && kit::ContainsWords(senseWords, words)) {
                    // The same phrase and word under another reading (看 kān
                    // and kàn, "to look after") says its reading; the same
                    // one twice is shown once.
                    std::string target = std::string(d.S(d.Entry(e).Simp)) + " " + Reading(d, e);
                    if (seen.insert(plain + '\n' + target).second) pairs.push_back(PairJson(plain, target));
                    break;
                }
            }
            if (pairs.size() == kMaxPairs) break;
        }
        return pairs;
    }

    kit::DataSlot<data::Cedict> FData;
};

// Tatoeba's public search: GET <BaseUrl>/en/api_v0/search?from=..&to=..&query=..
class TatoebaEngine : public kit::Engine {
public:
    std::string Name() const override { return "Tatoeba"; }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        const char *from = kit::Iso639_3(q.LangSrc), *to = kit::Iso639_3(q.LangTar);
        if (!from || !to || q.LangSrc == q.LangTar || q.Text.empty()) return std::nullopt;
        std::string base = s.Get(Name(), "BaseUrl", "https://tatoeba.org");
        while (!base.empty() && base.back() == '/') base.pop_back();
        std::string url = base + "/en/api_v0/search?from=" + from + "&to=" + to + "&trans_filter=limit&trans_to=" + to +
                          "&orphans=no&unapproved=no&query=" + kit::UrlEscape(q.Text);
        auto r = kit::HttpRequest(url, nullptr, {"Accept: application/json"}, q.CancelFlag);
        if (!r.Ok()) return std::nullopt;
        Json doc = Json::parse(r.Body, nullptr, false);
        if (!doc.is_object() || !doc.contains("results") || !doc["results"].is_array()) return std::nullopt;
        Json pairs = Json::array();
        for (const auto &res : doc["results"]) {
            if (!res.is_object() || !res.contains("text") || !res["text"].is_string()) continue;
            // Translations come grouped (direct, indirect) or as one list.
            std::vector<const Json *> translations;
            if (res.contains("translations") && res["translations"].is_array())
                for (const auto &t : res["translations"]) {
                    if (t.is_array())
                        for (const auto &tt : t) translations.push_back(&tt);
                    else
                        translations.push_back(&t);
                }
            for (const Json *t : translations) {
                if (!t->is_object() || !t->contains("text") || !(*t)["text"].is_string()) continue;
                if (t->contains("lang") && (*t)["lang"].is_string() && (*t)["lang"] != to) continue;
                pairs.push_back(PairJson(res["text"].get<std::string>(), (*t)["text"].get<std::string>()));
                break;
            }
            if (pairs.size() == kMaxPairs) break;
        }
        if (pairs.empty()) return std::nullopt;
        return pairs;
    }
};

// 例句库: the file named in [例句库] File=, relative to the program folder
// unless absolute; read again when it changes.
class SentenceFileEngine : public kit::Engine {
public:
    std::string Name() const override { return "例句库"; }
    void Reset() override { FData.Reset(true); }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        std::string file = s.Get(Name(), "File");
        if (file.empty() || q.Text.empty()) return std::nullopt;
        if (file[0] != '/') file = s.LibDir + "/" + file;
        struct stat st {};
        if (stat(file.c_str(), &st) != 0) return std::nullopt;
        std::string key = file + "\n" + std::to_string(st.st_size) + "\n" + std::to_string(st.st_mtim.tv_sec) + "." +
                          std::to_string(st.st_mtim.tv_nsec);
        auto f = FData.Get(key, [&] { return data::SentenceFile::Open(file); });
        if (!f) return std::nullopt;
        Json pairs = Json::array();
        // The file names no languages: a pair counts only when its sides are
        // written in the query's source and target languages.
        for (const auto &p : f->Find(q.Text, kMaxPairs))
            if (kit::CanBeLanguage(p.Source, q.LangSrc) && kit::CanBeLanguage(p.Target, q.LangTar))
                pairs.push_back(PairJson(p.Source, p.Target));
        if (pairs.empty()) return std::nullopt;
        return pairs;
    }

private:
    kit::DataSlot<data::SentenceFile> FData;
};

std::vector<std::unique_ptr<kit::Engine>> MakeEngines() {
    std::vector<std::unique_ptr<kit::Engine>> e;
    e.push_back(exam::MakeWordNetExampleEngine());
    e.push_back(exam::MakeEcdictPhraseEngine());
    e.push_back(std::make_unique<PhraseEngine>());
    e.push_back(std::make_unique<TatoebaEngine>());
    e.push_back(std::make_unique<SentenceFileEngine>());
    e.push_back(text::MakeModelExampleEngine());
    return e;
}

}  // namespace

PELLORA_ENGINE_LIBRARY("ExamTS")
