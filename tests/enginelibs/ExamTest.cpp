// libExamTranslate.so: phrases from CC-CEDICT and a local sentence file.
#include "tests/enginelibs/Harness.h"

#include <set>
#include <tuple>

#include "enginelibs/exam/WordNetExamples.h"

namespace {

constexpr int zh = 2052, en = 1033, ja = 1041;

bool HasWord(const std::string &text, const std::string &word) {
    auto words = pellora::kit::AsciiWords(text);
    return std::find(words.begin(), words.end(), word) != words.end();
}

TEST(Exam, PhrasesHoldTheQueryWordOnTheSourceSide) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("ExamTranslate"));
    auto docs = RunQuery(lib, "苹果", zh, en);
    ASSERT_EQ(docs.size(), 2u);  // Tatoeba and 例句库 are off by default
    ASSERT_EQ(docs[0]["EngineName"], "ECDICT 词组");
    EXPECT_FALSE(docs[0]["Successed"].get<bool>());  // English phrases only
    ASSERT_EQ(docs[1]["EngineName"], "CC-CEDICT 词组");
    ASSERT_TRUE(docs[1]["Successed"].get<bool>());
    const auto &pairs = docs[1]["result"];
    ASSERT_GE(pairs.size(), 2u);
    EXPECT_LE(pairs.size(), 20u);
    for (const auto &p : pairs) {
        EXPECT_NE(p["Source"].get<std::string>().find("苹果"), std::string::npos) << p;
        EXPECT_NE(p["Source"], "苹果");
        EXPECT_FALSE(p["Target"].get<std::string>().empty());
    }

    docs = RunQuery(lib, "Apple", en, zh);
    for (const auto &d : docs) {
        ASSERT_TRUE(d["Successed"].get<bool>()) << d["EngineName"];
        ASSERT_GE(d["result"].size(), 2u);
    }
    for (const auto &p : docs[1]["result"]) {
        EXPECT_TRUE(HasWord(p["Source"], "apple")) << p;  // whole word: not "pineapple"
        EXPECT_TRUE(pellora::kit::ContainsHan(p["Target"].get<std::string>())) << p;
    }
}

TEST(Exam, EcdictPhrasesOfAWordAPhraseAndASentence) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("ExamTranslate"));
    auto phrases = [&](const std::string &text) {
        auto docs = RunQuery(lib, text, en, zh);
        const json *d = DocOf(docs, "ECDICT 词组");
        EXPECT_TRUE(d) << text;
        return d && (*d)["Successed"].get<bool>() ? (*d)["result"] : json::array();
    };
    json apple = phrases("apple");
    ASSERT_GE(apple.size(), 5u);
    EXPECT_LE(apple.size(), 20u);
    bool butter = false;
    for (const auto &p : apple) {
        EXPECT_TRUE(HasWord(p["Source"], "apple")) << p;
        EXPECT_TRUE(pellora::kit::ContainsHan(p["Target"].get<std::string>())) << p;
        butter |= p["Source"] == "apple butter" && p["Target"].get<std::string>().find("苹果酱") != std::string::npos;
    }
    EXPECT_TRUE(butter) << apple;

    // A phrase: the longer phrases holding all of it.
    json look = phrases("look forward");
    ASSERT_FALSE(look.empty());
    for (const auto &p : look) EXPECT_NE(p["Source"].get<std::string>().find("look forward"), std::string::npos) << p;

    // A sentence: the phrases of its words, an inflected word through its base.
    json sentence = phrases("He runs every morning.");
    ASSERT_FALSE(sentence.empty());
    bool run = false, morning = false;
    for (const auto &p : sentence) {
        run |= HasWord(p["Source"], "run");
        morning |= HasWord(p["Source"], "morning");
    }
    EXPECT_TRUE(run && morning) << sentence;
}

TEST(Exam, UnservedDirectionOrNoPhraseAnswersFailed) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("ExamTranslate"));
    for (auto [text, src, tar] : {std::tuple{"苹果", ja, en}, {"qqqzzz", en, zh}, {"苹果", en, zh}}) {
        auto docs = RunQuery(lib, text, src, tar);
        ASSERT_EQ(docs.size(), 2u);
        for (const auto &d : docs) EXPECT_FALSE(d["Successed"].get<bool>()) << text;
    }
}

TEST(Exam, SentenceFileInBothLayouts) {
    ProgramFolder folder(DefaultSwitches());
    // Tatoeba's export layout (id, sentence, id, translation) and two columns.
    ProgramFolder::WriteFile(folder.Dir / "files/pairs.tsv",
                             "\xEF\xBB\xBF"
                             "1\tI like apples.\t2\t我喜欢苹果。\r\n"
                             "3\tPineapples are sweet.\t4\t菠萝很甜。\r\n"
                             "broken line without tabs\n"
                             "这个苹果很红。\tThis apple is red.\n");
    folder.WriteConfig("[ExamTS]\nCC-CEDICT 词组=0\n例句库=1\n[例句库]\nFile=files/pairs.tsv\n");
    EngineLib lib(folder.Install("ExamTranslate"));
    auto docs = RunQuery(lib, "apple", en, zh);
    ASSERT_EQ(docs.size(), 1u);
    ASSERT_EQ(docs[0]["EngineName"], "例句库");
    ASSERT_TRUE(docs[0]["Successed"].get<bool>()) << docs[0];
    ASSERT_EQ(docs[0]["result"].size(), 1u);  // "apples" and "Pineapples" are other words
    EXPECT_EQ(docs[0]["result"][0]["Source"], "This apple is red.");
    EXPECT_EQ(docs[0]["result"][0]["Target"], "这个苹果很红。");

    docs = RunQuery(lib, "苹果", zh, en);
    ASSERT_EQ(docs[0]["result"].size(), 2u);
    EXPECT_EQ(docs[0]["result"][0]["Source"], "我喜欢苹果。");
    EXPECT_EQ(docs[0]["result"][0]["Target"], "I like apples.");

    // The file holds English and Chinese only: no answer for Japanese, and
    // never its Chinese sentences as if they were Japanese.
    for (auto [text, src, tar] : {std::tuple{"apple", en, ja}, {"苹果", zh, ja}, {"苹果", ja, en}}) {
        docs = RunQuery(lib, text, src, tar);
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_FALSE(docs[0]["Successed"].get<bool>()) << text << " " << docs[0];
    }

    // A changed file is read again; a missing one answers failed.
    ProgramFolder::WriteFile(folder.Dir / "files/pairs.tsv", "apple pie\t苹果派\n");
    docs = RunQuery(lib, "apple", en, zh);
    ASSERT_TRUE(docs[0]["Successed"].get<bool>());
    EXPECT_EQ(docs[0]["result"][0]["Target"], "苹果派");
    fs::remove(folder.Dir / "files/pairs.tsv");
    docs = RunQuery(lib, "apple", en, zh);
    EXPECT_FALSE(docs[0]["Successed"].get<bool>());
}

std::string WordNetExamplesConfig() {
    return "[ExamTS]\r\nWordNet 例句=1\r\nECDICT 词组=0\r\nCC-CEDICT 词组=1\r\nTatoeba=0\r\n例句库=0\r\n";
}

// WordNet's example sentences: real sentences that use the word (or one of
// its forms), the commonest senses first, each with its sense's Chinese word.
TEST(Exam, WordNetExampleSentencesOfAnEverydayVerb) {
    ProgramFolder folder(WordNetExamplesConfig());
    EngineLib lib(folder.Install("ExamTranslate"));
    auto docs = RunQuery(lib, "run", en, zh);
    const json *d = DocOf(docs, "WordNet 例句");
    ASSERT_TRUE(d);
    ASSERT_TRUE((*d)["Successed"].get<bool>()) << *d;
    ASSERT_EQ(docs[0]["EngineName"], "WordNet 例句");  // real sentences before phrase lists
    const json &pairs = (*d)["result"];
    ASSERT_GE(pairs.size(), 10u);
    EXPECT_LE(pairs.size(), 20u);
    std::set<std::string> sentences;
    for (const auto &p : pairs) {
        const std::string source = p["Source"], target = p["Target"];
        EXPECT_TRUE(sentences.insert(source).second) << "twice: " << source;
        EXPECT_EQ(source.find('"'), std::string::npos) << source;
        EXPECT_TRUE(pellora::kit::ContainsHan(target)) << p;
        const auto words = pellora::kit::AsciiWords(source);
        const bool uses = std::any_of(words.begin(), words.end(), [](const std::string &w) {
            return w == "run" || w == "runs" || w == "ran" || w == "running" || w == "runner";
        });
        EXPECT_TRUE(uses) << source;
    }
    // The verb's commonest sense (moving fast on foot) comes first, as a verb.
    EXPECT_EQ(pairs[0]["Target"].get<std::string>().rfind("v. ", 0), 0u) << pairs[0];
    EXPECT_NE(pairs[0]["Target"].get<std::string>().find("跑"), std::string::npos) << pairs[0];

    // An inflected form finds its base's sentences; Chinese and nonsense find none.
    docs = RunQuery(lib, "took", en, zh);
    d = DocOf(docs, "WordNet 例句");
    ASSERT_TRUE(d);
    EXPECT_TRUE((*d)["Successed"].get<bool>());
    for (const auto &[text, src, tar] : {std::tuple{"跑", zh, en}, std::tuple{"qqqzzz", en, zh}}) {
        docs = RunQuery(lib, text, src, tar);
        d = DocOf(docs, "WordNet 例句");
        ASSERT_TRUE(d);
        EXPECT_FALSE((*d)["Successed"].get<bool>()) << text;
    }
}

TEST(Exam, GlossesSplitIntoDefinitionAndExamples) {
    using pellora::exam::SplitGloss;
    struct Case {
        const char *Gloss;
        const char *Definition;
        std::vector<std::string> Examples;
    };
    const Case cases[] = {
        {"move fast by using one's feet; \"Don't run--you'll slip\"; \"The children ran to the store\"",
         "move fast by using one's feet", {"Don't run--you'll slip", "The children ran to the store"}},
        {"a score in baseball", "a score in baseball", {}},
        {"(of a liquid) flow; \"the river runs through the valley; it is wide\" - Anon", "(of a liquid) flow",
         {"the river runs through the valley; it is wide"}},
        {"\"\"; \"  \"", "", {}},
        {"", "", {}},
    };
    for (const auto &c : cases) {
        auto parts = SplitGloss(c.Gloss);
        EXPECT_EQ(parts.Definition, c.Definition) << c.Gloss;
        EXPECT_EQ(parts.Examples, c.Examples) << c.Gloss;
    }
}

// CC-CEDICT's phrases: a word written alike under two readings says which
// (看 kān and kàn, "to look after"), and one phrase is never listed twice.
TEST(Exam, PhrasesShowTheirReadingAndComeOnce) {
    ProgramFolder folder(WordNetExamplesConfig());
    EngineLib lib(folder.Install("ExamTranslate"));
    for (const char *word : {"look", "after"}) {
        auto docs = RunQuery(lib, word, en, zh);
        const json *d = DocOf(docs, "CC-CEDICT 词组");
        ASSERT_TRUE(d);
        ASSERT_TRUE((*d)["Successed"].get<bool>());
        std::set<std::string> shown;
        for (const auto &p : (*d)["result"]) {
            const std::string line = p["Source"].get<std::string>() + " → " + p["Target"].get<std::string>();
            EXPECT_TRUE(shown.insert(line).second) << "twice: " << line;
            // The Chinese word, a blank and its reading with tone marks.
            const std::string target = p["Target"];
            ASSERT_NE(target.find(' '), std::string::npos) << target;
            EXPECT_FALSE(pellora::kit::ContainsHan(target.substr(target.find(' ')))) << target;
        }
    }
}

}  // namespace
