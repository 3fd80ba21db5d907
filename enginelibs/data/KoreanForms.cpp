/*
 * Splits a Korean word, as it stands in a sentence, into a stem and a known ending. KoreanForms
 * collects the table's endings that the word ends with, orders them longest first, and turns them
 * into forms that carry the stem, the base form and a Chinese note. Nothing is looked up in a
 * dictionary here, so one word can give several forms and a stem need not be a real noun.
 */
#include "enginelibs/data/KoreanForms.h"

#include <algorithm>

namespace pellora::data {

namespace {

struct Ending {
    std::string_view Text;
    // Joined to the stem to make the base: 했어요 carries 하다, so 공부했어요 gives 공부하다. When empty, the
    // base is the stem itself and the note takes its "+" layout.
    std::string_view Verb;  // 하다, 되다, 이다; empty for a particle
    std::string_view Name;
};

// The endings of everyday speech and writing, after a noun.
constexpr Ending kEndings[] = {
    // 하다 verbs
    {"하였습니다", "하다", "过去式（敬体）"}, {"했습니다", "하다", "过去式（敬体）"},
    {"합니다", "하다", "敬体"}, {"했어요", "하다", "过去式（敬体）"}, {"했어", "하다", "过去式"},
    {"해요", "하다", "敬体"}, {"했다", "하다", "过去式"}, {"한다", "하다", "现在式"},
    {"하다", "하다", "原形"}, {"하고", "하다", "连接形（和）"}, {"해서", "하다", "连接形（因为）"},
    {"하면", "하다", "条件形"}, {"하는", "하다", "定语形"}, {"하세요", "하다", "敬体请求"},
    {"하십시오", "하다", "敬体请求"}, {"하지만", "하다", "转折形"}, {"했지만", "하다", "过去转折形"},
    {"하여", "하다", "连接形"}, {"했고", "하다", "过去连接形"}, {"할", "하다", "将来定语形"},
    {"하겠습니다", "하다", "意志形（敬体）"}, {"하고 있어요", "하다", "进行式（敬体）"},
    {"하고 있다", "하다", "进行式"}, {"하지 않아요", "하다", "否定形（敬体）"},
    {"하지 않다", "하다", "否定形"}, {"해야", "하다", "必要形"}, {"하러", "하다", "目的形"},
    // 되다 verbs
    {"되었습니다", "되다", "过去式（敬体）"}, {"됐습니다", "되다", "过去式（敬体）"},
    {"됩니다", "되다", "敬体"}, {"되었어요", "되다", "过去式（敬体）"}, {"됐어요", "되다", "过去式（敬体）"},
    {"돼요", "되다", "敬体"}, {"되어요", "되다", "敬体"}, {"됐다", "되다", "过去式"},
    {"되었다", "되다", "过去式"}, {"된다", "되다", "现在式"}, {"되다", "되다", "原形"},
    {"되고", "되다", "连接形"}, {"되어", "되다", "连接形"}, {"돼서", "되다", "连接形（因为）"},
    {"되는", "되다", "定语形"}, {"된", "되다", "定语形"},
    // The copula
    {"입니다", "이다", "敬体"}, {"이에요", "이다", "敬体"}, {"예요", "이다", "敬体"},
    {"이었어요", "이다", "过去式（敬体）"}, {"였어요", "이다", "过去式（敬体）"}, {"이다", "이다", "原形"},
    {"이었다", "이다", "过去式"}, {"였다", "이다", "过去式"},
    // Particles
    {"에서는", "", "助词 에서는"}, {"에서", "", "助词 에서"}, {"에게서", "", "助词 에게서"},
    {"에게", "", "助词 에게"}, {"한테", "", "助词 한테"}, {"까지", "", "助词 까지"},
    {"부터", "", "助词 부터"}, {"으로", "", "助词 으로"}, {"로", "", "助词 로"}, {"에는", "", "助词 에는"},
    {"에", "", "助词 에"}, {"의", "", "助词 의"}, {"은", "", "助词 은"}, {"는", "", "助词 는"},
    {"이", "", "助词 이"}, {"가", "", "助词 가"}, {"을", "", "助词 을"}, {"를", "", "助词 를"},
    {"도", "", "助词 도"}, {"와", "", "助词 와"}, {"과", "", "助词 과"}, {"만", "", "助词 만"},
    {"들", "", "复数"}, {"님", "", "敬称 님"},
};

}  // namespace

std::vector<KoreanForm> KoreanForms(std::string_view word) {
    std::vector<const Ending *> fitting;
    for (const Ending &e : kEndings)
        if (word.size() > e.Text.size() && word.ends_with(e.Text)) fitting.push_back(&e);
    // 학교에서는 ends with both 에서는 and 는. Sorting by length puts the stem 학교 before the less likely
    // 학교에서.
    std::stable_sort(fitting.begin(), fitting.end(),
                     [](const Ending *a, const Ending *b) { return a->Text.size() > b->Text.size(); });
    std::vector<KoreanForm> out;
    for (const Ending *e : fitting) {
        std::string stem(word.substr(0, word.size() - e->Text.size()));
        // 공부를 하다 and 공부 했어요 are the same words.
        while (!stem.empty() && stem.back() == ' ') stem.pop_back();
        // The size test above only ensures that something precedes the ending. That may be nothing
        // but spaces, which the loop has just removed.
        if (stem.empty()) continue;
        const std::string base = stem + std::string(e->Verb);
        const std::string note = std::string(word) + "：" +
                                 (e->Verb.empty() ? base + " + " + std::string(e->Name)
                                                  : base + " 的" + std::string(e->Name));
        // Sizes are in bytes, and a hangul syllable takes three in UTF-8, so this marks the
        // one-syllable endings without a verb. 할 and 된 are as short but carry a verb, so they are
        // not weak.
        out.push_back({stem, base, note, e->Verb.empty() && e->Text.size() <= 3});
    }
    return out;
}

}  // namespace pellora::data
