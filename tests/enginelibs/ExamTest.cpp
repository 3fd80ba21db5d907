// libExamTranslate.so: phrases from CC-CEDICT and a local sentence file.
#include "tests/enginelibs/Harness.h"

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

}  // namespace
