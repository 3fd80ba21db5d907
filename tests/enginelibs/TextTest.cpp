// libTextTranslate.so: the offline word-by-word rendering.
#include "tests/enginelibs/Harness.h"

namespace {

constexpr int zh = 2052, en = 1033, ko = 1042, ja = 1041;

std::string Translation(EngineLib &lib, const std::string &text, int src, int tar) {
    auto docs = RunQuery(lib, text, src, tar);
    const json *d = DocOf(docs, "逐词直译");
    if (!d || !(*d)["Successed"].get<bool>()) return "<failed>";
    return (*d)["result"][0].get<std::string>();
}

TEST(Text, ChineseToEnglishWordByWord) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("TextTranslate"));
    auto docs = RunQuery(lib, "中华人民共和国", zh, en);
    ASSERT_EQ(docs.size(), 1u);  // LibreTranslate is off by default
    EXPECT_EQ(Translation(lib, "中华人民共和国", zh, en), "People's Republic of China");
    std::string s = Translation(lib, "我喜欢吃苹果，你呢？", zh, en);
    EXPECT_NE(s.find("apple,"), std::string::npos) << s;  // punctuation kept, after its word
    EXPECT_EQ(s.back(), '?') << s;
    EXPECT_EQ(s.find_first_of("，？"), std::string::npos) << s;
    // Verbs as in running text, not as infinitives.
    s = Translation(lib, "我喜欢学习。", zh, en);
    EXPECT_NE(s.find("like"), std::string::npos) << s;
    EXPECT_EQ(s.find("to like"), std::string::npos) << s;
    // Latin text inside Chinese stays.
    EXPECT_NE(Translation(lib, "我的iPhone", zh, en).find("iPhone"), std::string::npos);
}

TEST(Text, EnglishToChineseWordByWord) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("TextTranslate"));
    std::string s = Translation(lib, "The apple.", en, zh);
    EXPECT_EQ(s, "苹果。");
    s = Translation(lib, "apples and Xyzzyq", en, zh);
    EXPECT_NE(s.find("苹果"), std::string::npos) << s;
    EXPECT_NE(s.find("Xyzzyq"), std::string::npos) << s;  // unknown words stay
}

TEST(Text, NumbersAndTokensWithoutLettersStayAsTheyAre) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("TextTranslate"));
    for (const char *n : {"1949", "49", "2024", "110", "3.14", "+86"}) {
        std::string s = Translation(lib, n, en, zh);
        EXPECT_NE(s.find(n), std::string::npos) << n << " -> " << s;
        EXPECT_FALSE(pellora::kit::ContainsHan(s)) << n << " -> " << s;
    }
    std::string s = Translation(lib, "call 110", en, zh);
    EXPECT_NE(s.find("110"), std::string::npos) << s;
    EXPECT_EQ(s.find("陈娇"), std::string::npos) << s;
    s = Translation(lib, "In 1949 he was 49.", en, zh);
    EXPECT_NE(s.find("1949"), std::string::npos) << s;
    EXPECT_NE(s.find("49"), std::string::npos) << s;
    EXPECT_EQ(s.find("解放"), std::string::npos) << s;
    EXPECT_EQ(s.find("西康"), std::string::npos) << s;
}

TEST(Text, EnglishWordsByTheirEverydayTranslationAndPhrasesLongestFirst) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("TextTranslate"));
    struct Case {
        const char *Text;
        std::vector<const char *> Has, HasNot;
    } cases[] = {
        // base forms first: runs -> run -> 跑, not a gloss that holds "runs"
        {"He runs every morning.", {"他", "跑", "早晨", "。"}, {"腹泻", "怹"}},
        {"I like to play football.", {"我", "喜欢", "玩", "足球"}, {"同", "到"}},
        {"She went to school.", {"她", "上学"}, {"怎么搞的"}},  // "go to school", through went -> go
        // a preposition's frame (在...期间) keeps its head
        {"The book is on the table in the kitchen.", {"在厨房"}, {"期间", "..."}},
        // multi-word entries, longest first
        {"I look forward to it.", {"盼望"}, {"看"}},
        {"apples as well as pears", {"苹果", "梨"}, {"很"}},
        // a phrase whose verb is inflected, through the verb's base
        {"We went Dutch.", {"我们", "各人付自己的帐"}, {"荷兰"}},
    };
    for (const auto &c : cases) {
        std::string s = Translation(lib, c.Text, en, zh);
        for (const char *h : c.Has) EXPECT_NE(s.find(h), std::string::npos) << c.Text << " -> " << s << " lacks " << h;
        for (const char *h : c.HasNot) EXPECT_EQ(s.find(h), std::string::npos) << c.Text << " -> " << s << " has " << h;
    }
}

// Japanese split by MeCab, each word by its dictionary form: conjugated
// verbs and adjectives find their word, particles and auxiliaries with a
// Chinese counterpart take it, the others (は, を, ます, です) go.
TEST(Text, JapaneseToChineseWordByWord) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("TextTranslate"));
    const std::pair<const char *, const char *> cases[] = {
        {"私は学生です。", "我学生。"},
        {"昨日、友達と映画を見ました。", "昨日、朋友和电影看了。"},
        {"この本はとても面白かった。", "这本非常有趣了。"},
        {"水を飲みたい。", "水喝想。"},
        {"明日は雨が降るかもしれない。", "明日雨落下也许。"},
        // Lines stay lines.
        {"私は学生です。\n水を飲みたい。", "我学生。\n水喝想。"},
    };
    for (const auto &[japanese, chinese] : cases) EXPECT_EQ(Translation(lib, japanese, ja, zh), chinese) << japanese;
    // Chinese to Japanese has no word-by-word rendering.
    EXPECT_EQ(Translation(lib, "我是学生。", zh, ja), "<failed>");
}

TEST(Text, UnservedDirectionAnswersFailed) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("TextTranslate"));
    EXPECT_EQ(Translation(lib, "안녕하세요", ko, zh), "<failed>");
    EXPECT_EQ(Translation(lib, "", en, zh), "<failed>");
}

}  // namespace
