// ECDICT as a learner's dictionary: the headword with its phonetic, the
// translation lines by part of speech (ranked when the index was built; one
// line each, its senses joined), the
// marks (Collins stars, Oxford 3000, exam tags), and for an inflected form a
// line saying what it is ("running：run 的现在分词") before its base's entry.
#include "enginelibs/dict/EcdictEngine.h"

#include "enginelibs/dict/NearestWords.h"

#include "enginelibs/data/Ecdict.h"
#include "enginelibs/data/Shared.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::dict {

namespace {

using kit::Json;

// ECDICT's own entry of a form often only says what it is ("go的过去式");
// that is said by the inflection line, in the same words for every form.
bool IsFormNote(std::string_view sense) {
    for (std::string_view note :
         {"的过去式", "的过去分词", "的现在分词", "的复数", "第三人称", "的比较级", "的最高级", "的现在式", "现在时"})
        if (sense.find(note) != std::string_view::npos) return true;
    return false;
}

std::string Marks(const data::Ecdict &d, const idx::EcEntry &e) {
    std::vector<std::string> parts;
    if (e.Collins > 0 && e.Collins <= 5) {
        std::string stars;
        for (int i = 0; i < 5; ++i) stars += i < e.Collins ? "★" : "☆";
        parts.push_back("柯林斯 " + stars);
    }
    if (e.Oxford) parts.push_back("牛津 3000");
    static const std::pair<std::string_view, std::string_view> tags[] = {
        {"zk", "中考"}, {"gk", "高考"},     {"cet4", "CET4"},   {"cet6", "CET6"},
        {"ky", "考研"}, {"toefl", "TOEFL"}, {"ielts", "IELTS"}, {"gre", "GRE"}};
    std::string exams;
    for (const auto &w : kit::AsciiWords(d.S(e.Tags)))
        for (auto [tag, name] : tags)
            if (w == tag) exams += (exams.empty() ? "" : " ") + std::string(name);
    if (!exams.empty()) parts.push_back(exams);
    std::string out;
    for (const auto &p : parts) out += (out.empty() ? "" : " · ") + p;
    return out;
}

// One entry as result items: the headword line, one item per translation
// line, the marks last. False when no line is left to show.
bool AddEntry(const data::Ecdict &d, std::uint32_t entry, Json &items) {
    const auto &e = d.Entry(entry);
    Json lines = Json::array();
    for (const auto &line : d.Lines(entry)) {
        std::vector<std::string_view> senses;
        for (auto s : line.Senses)
            if (!IsFormNote(s)) senses.push_back(s);
        if (senses.empty()) continue;
        // One line per part of speech, its senses in their ranked order.
        lines.push_back({{"Cixing", line.Label.empty() ? std::string("释义") : std::string(line.Label)},
                         {"Explain", Json::array({kit::JoinSenses(senses, kit::kChineseSenseSeparator)})}});
    }
    if (lines.empty()) return false;
    std::string head(d.S(e.Word));
    std::string_view phonetic = d.S(e.Phonetic);
    if (!phonetic.empty()) head += " /" + std::string(phonetic) + "/";
    items.push_back({{"Cixing", head}, {"Explain", Json::array()}});
    for (auto &l : lines) items.push_back(std::move(l));
    std::string marks = Marks(d, e);
    if (!marks.empty()) items.push_back({{"Cixing", marks}, {"Explain", Json::array()}});
    return true;
}

class EcdictEngine : public kit::Engine {
public:
    std::string Name() const override { return "ECDICT"; }
    void Reset() override { FData.Reset(); }
    std::vector<std::string> NearestWords(const kit::QueryInput &q, const kit::Settings &s) override {
        return q.LangTar == kit::kLangChinese ? NearestWordsIn(kit::kLangEnglish, q, s) : std::vector<std::string>();
    }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (!kit::IsEnToZh(q.LangSrc, q.LangTar) || q.Text.empty() || kit::ContainsHan(q.Text)) return std::nullopt;
        auto d = data::EcdictOf(FData, s);
        if (!d) return std::nullopt;
        std::string word(kit::Trim(q.Text));
        auto own = d->Find(word);
        if (!own) {
            // "Hello!" or "apple," as copied from a text.
            while (!word.empty() && std::string_view(".,;:!?\"'()").find(word.back()) != std::string_view::npos)
                word.pop_back();
            while (!word.empty() && std::string_view("\"'(").find(word.front()) != std::string_view::npos)
                word.erase(0, 1);
            own = d->Find(word);
        }
        auto bases = d->Inflections(word);
        if (bases.size() > 2) bases = bases.first(2);

        Json items = Json::array();
        // A form that is a word of its own ("better", "glasses") shows its own
        // entry first; a verb form ("went", "running") its base first.
        bool ownFirst = own && (bases.empty() ||
                                ((bases[0].Kinds & (idx::kEcPast | idx::kEcPastParticiple | idx::kEcPresentParticiple |
                                                    idx::kEcThirdPerson | idx::kEcOtherForm)) == 0 &&
                                 (d->Entry(*own).Collins >= 3 || d->Entry(*own).Oxford)));
        if (ownFirst) AddEntry(*d, *own, items);
        for (const auto &b : bases) {
            Json entry = Json::array();
            if (!AddEntry(*d, b.Base, entry)) continue;
            std::string baseWord(d->S(d->Entry(b.Base).Word));
            items.push_back({{"Cixing", word + "：" + baseWord + " 的" + data::InflectionName(b.Kinds)},
                             {"Explain", Json::array()}});
            for (auto &i : entry) items.push_back(std::move(i));
        }
        if (own && !ownFirst) AddEntry(*d, *own, items);
        if (items.empty()) return std::nullopt;
        return items;
    }

private:
    kit::DataSlot<data::Ecdict> FData;
};

}  // namespace

std::unique_ptr<kit::Engine> MakeEcdictEngine() { return std::make_unique<EcdictEngine>(); }

}  // namespace pellora::dict
