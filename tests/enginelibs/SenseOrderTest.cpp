// What a reader meets first, judged by hand: the everyday translation of
// common words, base and inflected, in both directions, through the built
// dictionary library over the real indexes.
#include <set>

#include "tests/enginelibs/Harness.h"

namespace {

constexpr int zh = 2052, en = 1033;

// The tests share one program folder and one loaded library, which googletest sets up before the
// first test and takes down after the last. No test may therefore change the library's state in a
// way that another would notice.
class SenseOrder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder comes first, because Install supplies the path from which the library is
        // opened.
        Folder = new ProgramFolder;
        Lib = new EngineLib(Folder->Install("DictTranslate"));
    }
    static void TearDownTestSuite() {
        // The reverse of the set-up order: the library goes before the folder it was loaded from.
        delete Lib;
        delete Folder;
    }
    // Gives null both when the engine has no document and when its document reports failure, so
    // callers need one check. The pointer leads into docs and is valid only as long as that vector
    // lives unchanged.
    static const json *Engine(const std::vector<json> &docs, const std::string &name) {
        const json *d = DocOf(docs, name);
        return d && (*d)["Successed"].get<bool>() ? d : nullptr;
    }
    // The first meaning the page shows under the engine's tab.
    static std::string FirstMeaning(const json &doc) {
        // Items without meanings, such as a heading line, are passed over. For "went" this skips
        // the line naming the form and reaches the meanings of "go".
        for (const auto &item : doc["result"])
            if (!item["Explain"].empty()) return item["Explain"][0].get<std::string>();
        // With no meaning anywhere the result is an empty string, which fails the caller's prefix
        // check instead of reading past the end.
        return {};
    }
    // The first sense of an item whose senses share one line.
    static std::string FirstSense(const json &item, const std::string &separator) {
        if (item["Explain"].empty()) return {};
        const std::string line = item["Explain"][0];
        // For "to beat; to strike" and the separator "; " this gives "to beat". If the separator
        // is missing, find returns npos and the whole line is kept.
        return line.substr(0, line.find(separator));
    }
    static inline ProgramFolder *Folder = nullptr;
    static inline EngineLib *Lib = nullptr;
};

TEST_F(SenseOrder, EnglishWordsGiveTheirEverydayTranslationFirst) {
    // The expected text need only be the start of the first meaning, so "美丽" also accepts "美丽的".
    const std::pair<const char *, const char *> table[] = {// base forms
                                                           {"like", "喜欢"},
                                                           {"beautiful", "美丽"},
                                                           {"house", "房子"},
                                                           {"school", "学校"},
                                                           {"play", "玩"},
                                                           {"always", "总是"},
                                                           {"water", "水"},
                                                           {"good", "好"},
                                                           {"big", "大"},
                                                           {"eat", "吃"},
                                                           {"book", "书"},
                                                           {"run", "跑"},
                                                           {"look", "看"},
                                                           {"can", "能"},
                                                           {"right", "对"},
                                                           {"thing", "东西"},
                                                           {"go", "去"},
                                                           {"child", "孩子"},
                                                           {"give", "给"},
                                                           {"buy", "买"},
                                                           // inflected forms: the base form's everyday translation
                                                           {"went", "去"},
                                                           {"played", "玩"},
                                                           {"mice", "老鼠"},
                                                           {"children", "孩子"},
                                                           {"running", "跑"},
                                                           {"ate", "吃"},
                                                           {"bought", "买"},
                                                           {"houses", "房子"},
                                                           {"better", "较好"},
                                                           {"was", "是"}};
    int wrong = 0;
    for (auto [word, expected] : table) {
        auto docs = RunQuery(*Lib, word, en, zh);
        const json *ec = Engine(docs, "ECDICT");
        // A missing or failed document ends the test here, since ec is dereferenced next.
        ASSERT_TRUE(ec) << word;
        std::string first = FirstMeaning(*ec);
        // An EXPECT inside the loop lets the remaining words run, so one run lists every word
        // whose first meaning is off.
        EXPECT_EQ(first.rfind(expected, 0), 0u) << word << " -> " << first << ", expected " << expected;
        // Adds one when the prefix doesn't match, which makes the final check report how many
        // words went wrong.
        wrong += first.rfind(expected, 0) != 0;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(SenseOrder, AnEntryShowsHeadwordPhoneticLinesAndMarks) {
    auto docs = RunQuery(*Lib, "like", en, zh);
    const json *ec = Engine(docs, "ECDICT");
    ASSERT_TRUE(ec);
    const auto &items = (*ec)["result"];
    // The checks below take the first two items and the last one, so three are needed for them to
    // be different items.
    ASSERT_GE(items.size(), 3u);
    // The order is part of the test: headword with its phonetic first, then the transitive verb
    // line, whose first sense must be the everyday one.
    EXPECT_EQ(items[0]["Cixing"], "like /laik/");
    EXPECT_EQ(items[1]["Cixing"], "vt.");
    EXPECT_EQ(FirstSense(items[1], "；"), "喜欢");
    // Every line is there, the rarer ones after.
    std::set<std::string> labels;
    // The labels are gathered in a set because only their presence matters here, not the order of
    // the rarer lines.
    for (const auto &item : items) labels.insert(item["Cixing"].get<std::string>());
    for (const char *l : {"a.", "vi.", "n.", "prep.", "adv."}) EXPECT_TRUE(labels.count(l)) << l;
    // The marks are looked for in the label of the last item. Each is searched for separately, so
    // their order within it is free.
    std::string marks = items.back()["Cixing"];
    EXPECT_NE(marks.find("★★★★★"), std::string::npos) << marks;
    EXPECT_NE(marks.find("牛津 3000"), std::string::npos) << marks;
    EXPECT_NE(marks.find("中考"), std::string::npos) << marks;
}

TEST_F(SenseOrder, AnInflectedFormSaysWhatItIsBeforeItsBase) {
    const std::pair<const char *, const char *> table[] = {{"running", "running：run 的现在分词"},
                                                           {"went", "went：go 的过去式"},
                                                           {"mice", "mice：mouse 的复数"},
                                                           {"played", "played：play 的过去式和过去分词"},
                                                           {"was", "was：be 的过去式"}};
    for (auto [word, line] : table) {
        auto docs = RunQuery(*Lib, word, en, zh);
        const json *ec = Engine(docs, "ECDICT");
        ASSERT_TRUE(ec) << word;
        const auto &items = (*ec)["result"];
        // The first item names the form and the second is the headword line of the base, so both
        // must exist before they are indexed.
        ASSERT_GE(items.size(), 2u) << word;
        EXPECT_EQ(items[0]["Cixing"], line) << *ec;
        // The full-width colon takes three bytes in UTF-8, hence the 3. In "running：run 的现在分词" it
        // is found at byte 7, so the rest starts at byte 10 with "run".
        std::string base = std::string(line).substr(std::string(line).find("：") + 3);
        // Cuts at the first blank, which leaves "run" from "run 的现在分词".
        base = base.substr(0, base.find(' '));
        // The blank and slash after the base make sure that the whole headword matches and that a
        // phonetic follows it.
        EXPECT_EQ(items[1]["Cixing"].get<std::string>().rfind(base + " /", 0), 0u) << *ec;
        // ECDICT's own "go的过去式" is not said twice.
        for (const auto &item : items)
            for (const auto &m : item["Explain"])
                EXPECT_EQ(m.get<std::string>().find("的过去式"), std::string::npos) << *ec;
    }
    // WordNet's exception lists: better is a form of good (and well).
    auto docs = RunQuery(*Lib, "better", en, zh);
    const json *ec = Engine(docs, "ECDICT");
    ASSERT_TRUE(ec);
    // A word can be a form of more than one base, so the line for "good" may stand at any place
    // among the items. One match is enough.
    bool good = false;
    for (const auto &item : (*ec)["result"]) good |= item["Cixing"] == "better：good 的比较级";
    EXPECT_TRUE(good) << *ec;
}

TEST_F(SenseOrder, ChineseWordsGiveTheCommonReadingAndSenseFirst) {
    // Several of these characters have more than one reading, so the table also tests which comes
    // first: 还 is hái or huán, 觉 is jué or jiào, 着 is zhe or zháo. Reading and sense must match in
    // full, not just at the start.
    struct Case {
        const char *Word, *Reading, *Sense;
    } table[] = {{"水", "shuǐ", "water"},
                 {"打", "dǎ", "to beat"},
                 {"说", "shuō", "to speak"},
                 {"东西", "dōng xi", "thing"},
                 {"好", "hǎo", "good"},
                 {"还", "hái", "still"},
                 {"看", "kàn", "to see"},
                 {"觉", "jué", "to feel"},
                 {"后", "hòu", "back"},
                 {"作", "zuò", "to do"},
                 {"着", "zhe", "aspect particle indicating action in progress"},
                 {"苹果", "píng guǒ", "apple"},
                 {"朋友", "péng you", "friend"}};
    for (const auto &c : table) {
        // For a Chinese word both engines are expected to deliver a document: CC-CEDICT a
        // successful one, ECDICT a failed one, which the last check of the loop reads without
        // testing for null.
        auto docs = RunQuery(*Lib, c.Word, zh, en);
        const json *ce = Engine(docs, "CC-CEDICT");
        ASSERT_TRUE(ce) << c.Word;
        const auto &first = (*ce)["result"][0];
        EXPECT_EQ(first["Cixing"], c.Reading) << c.Word << " " << *ce;
        EXPECT_EQ(FirstSense(first, "; "), c.Sense) << c.Word << " " << *ce;
        // ECDICT reads English only.
        EXPECT_FALSE(DocOf(docs, "ECDICT")->at("Successed").get<bool>());
    }
}

TEST_F(SenseOrder, CedictRanksEnglishMatchesAsASecondOpinion) {
    // These words also stand in the ECDICT table with the same translations, so the two engines
    // must agree on them.
    const std::pair<const char *, const char *> table[] = {
        {"like", "喜欢"},
        {"house", "房子"},
        {"play", "玩"},
        {"always", "总是"},
        {"water", "水"},
        {"good", "好"},
        // inflected queries through their base form, not through glosses that hold the word
        {"went", "去"},
        {"children", "孩子"}};
    for (auto [word, expected] : table) {
        auto docs = RunQuery(*Lib, word, en, zh);
        const json *ce = Engine(docs, "CC-CEDICT");
        ASSERT_TRUE(ce) << word;
        // For an English query CC-CEDICT puts the Chinese word in the item's label, where ECDICT
        // has it among the meanings. The label may go on after the word, so only its start is
        // compared.
        std::string label = (*ce)["result"][0]["Cixing"];
        EXPECT_EQ(label.rfind(expected, 0), 0u) << word << " " << label;
    }
}

}  // namespace
