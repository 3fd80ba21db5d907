// libTextTranslate.so: the offline word-by-word rendering.
#include "tests/unit/enginelibs/Harness.h"

namespace {

constexpr int zh = 2052, en = 1033, ko = 1042;

// Folds two failures into one string: no document of that name, and a document whose Successed is
// false. result[0] is read only after both checks.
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
    // Matches any single byte of the two marks, not just whole characters: EF BC 8C and EF BC 9F
    // in UTF-8, so one left-over EF is enough to fail.
    EXPECT_EQ(s.find_first_of("，？"), std::string::npos) << s;
    // Latin text inside Chinese stays.
    EXPECT_NE(Translation(lib, "我的iPhone", zh, en).find("iPhone"), std::string::npos);
}

TEST(Text, EnglishToChineseWordByWord) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("TextTranslate"));
    std::string s = Translation(lib, "The apple.", en, zh);
    // The whole string is compared, so "The" must add nothing and the full stop must become 。 with
    // no space before it.
    EXPECT_EQ(s, "苹果。");
    s = Translation(lib, "apples and Xyzzyq", en, zh);
    EXPECT_NE(s.find("苹果"), std::string::npos) << s;
    EXPECT_NE(s.find("Xyzzyq"), std::string::npos) << s;  // unknown words stay
}

TEST(Text, UnservedDirectionAnswersFailed) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("TextTranslate"));
    EXPECT_EQ(Translation(lib, "안녕하세요", ko, zh), "<failed>");
    // This direction is served, as the test above shows, so here the empty text alone causes the
    // failure.
    EXPECT_EQ(Translation(lib, "", en, zh), "<failed>");
}

}  // namespace
