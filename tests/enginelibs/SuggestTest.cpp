// The suggestion service over the indexes we ship: completions, wildcard
// patterns and "did you mean", with judged tables of what a user means.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enginelibs/data/Suggest.h"
#include "enginelibs/kit/Typo.h"
#include "tests/enginelibs/Harness.h"

namespace {

using pellora::data::Suggester;
constexpr int zh = 2052, en = 1033, ja = 1041, ko = 1042;

const std::string kDict = (kAppDir / "files" / "dict").string();

bool Has(const std::vector<std::string> &list, const std::string &w) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

TEST(Typo, CommonSlipsCostLessThanArbitraryEdits) {
    using pellora::kit::TypoDistance;
    // Each slip is cheaper than a plain edit, and exact words cost nothing.
    EXPECT_EQ(TypoDistance("receive", "receive", 3), 0);
    EXPECT_LT(TypoDistance("recieve", "receive", 3), 0.5);       // ie / ei
    EXPECT_LT(TypoDistance("teh", "the", 3), 0.6);               // swapped neighbours
    EXPECT_LT(TypoDistance("occured", "occurred", 3), 0.5);      // a letter left undoubled
    EXPECT_LT(TypoDistance("tommorow", "tomorrow", 3), 0.8);     // doubled the wrong one
    EXPECT_LT(TypoDistance("seperate", "separate", 3), 0.7);     // one vowel for another
    EXPECT_LT(TypoDistance("hwllo", "hello", 3), 0.7);           // a neighbouring key
    EXPECT_DOUBLE_EQ(TypoDistance("cat", "cbt", 3), 1);          // b is nowhere near a
    EXPECT_DOUBLE_EQ(TypoDistance("abc", "", 5), 2.8);           // two consonants and a vowel
    // Past the cutoff the answer only says so.
    EXPECT_GT(TypoDistance("elephant", "xyz", 1), 1);
    EXPECT_GT(TypoDistance("", "abcdef", 1), 1);
}

TEST(Typo, WildcardsMatchWholeCharacters) {
    using pellora::kit::WildcardMatch;
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"colo?r", "colour", true}, {"colo?r", "color", false}, {"colo*r", "color", true},
        {"*tion", "nation", true},  {"*tion", "nations", false}, {"a*b*c", "aXbYbZc", true},
        {"?", "中", true},          {"中?", "中国", true},       {"中?", "中华人", false},
        {"*", "", true},            {"**a", "a", true},          {"a?", "a", false},
    };
    for (const auto &[p, t, want] : cases) EXPECT_EQ(WildcardMatch(p, t), want) << p << " " << t;
    EXPECT_EQ(pellora::kit::WildcardPrefix("cat*s"), "cat");
    EXPECT_EQ(pellora::data::Toneless("píng guǒ"), "pingguo");
    EXPECT_EQ(pellora::data::Toneless("lǜ sè"), "lvse");
    EXPECT_EQ(pellora::data::Toneless("Běi jīng"), "beijing");
}

// Common misspellings of English and the word meant: the judged table.
// The intended word must come first for at least 90% of them.
TEST(Suggest, TheIntendedWordComesFirstForCommonMisspellings) {
    Suggester s(kDict);
    const std::pair<const char *, const char *> table[] = {
        {"recieve", "receive"},         {"definately", "definitely"},   {"seperate", "separate"},
        {"accomodate", "accommodate"},  {"occured", "occurred"},        {"untill", "until"},
        {"wich", "which"},              {"goverment", "government"},    {"tommorow", "tomorrow"},
        {"neccessary", "necessary"},    {"begining", "beginning"},      {"beleive", "believe"},
        {"truely", "truly"},            {"adress", "address"},          {"wierd", "weird"},
        {"thier", "their"},             {"freind", "friend"},           {"arguement", "argument"},
        {"embarass", "embarrass"},      {"existance", "existence"},     {"independant", "independent"},
        {"publically", "publicly"},     {"recomend", "recommend"},      {"refered", "referred"},
        {"succesful", "successful"},    {"tounge", "tongue"},           {"acheive", "achieve"},
        {"basicly", "basically"},       {"becuase", "because"},         {"concious", "conscious"},
        {"foriegn", "foreign"},         {"happend", "happened"},        {"knowlege", "knowledge"},
        {"libary", "library"},          {"noticable", "noticeable"},    {"occassion", "occasion"},
        {"persue", "pursue"},           {"posession", "possession"},    {"reccomend", "recommend"},
        {"writting", "writing"},        {"teh", "the"},                 {"langauge", "language"},
        {"enviroment", "environment"},  {"remeber", "remember"},        {"calender", "calendar"},
        {"bussiness", "business"},      {"greatful", "grateful"},       {"sucess", "success"},
    };
    int first = 0, total = 0;
    std::string misses;
    for (const auto &[typed, meant] : table) {
        auto got = s.Correct(en, typed, 5);
        ++total;
        if (!got.empty() && got[0] == meant)
            ++first;
        else
            misses += std::string(typed) + " -> " + (got.empty() ? "(nothing)" : got[0]) + "; ";
    }
    std::printf("misspellings: %d of %d first\n", first, total);
    EXPECT_GE(first * 100, total * 90) << misses;
}

TEST(Suggest, CompletionsComeCommonestFirstInEveryLanguage) {
    Suggester s(kDict);
    // English: a prefix gives common words before rare ones.
    auto app = s.Complete(en, "app", 10);
    ASSERT_FALSE(app.empty());
    EXPECT_TRUE(Has(app, "apply") && Has(app, "appear")) << app[0];
    EXPECT_TRUE(Has(s.Complete(en, "appl", 10), "apple"));
    for (const auto &w : app) EXPECT_TRUE(w.rfind("app", 0) == 0 || w.rfind("App", 0) == 0) << w;
    // Chinese by characters and by pinyin without tones.
    auto zhong = s.Complete(zh, "中", 10);
    ASSERT_FALSE(zhong.empty());
    EXPECT_TRUE(Has(zhong, "中国")) << zhong[0];
    auto pinyin = s.Complete(zh, "pingguo", 5);
    ASSERT_FALSE(pinyin.empty());
    EXPECT_EQ(pinyin[0], "苹果");
    EXPECT_TRUE(Has(s.Complete(zh, "zhongg", 10), "中国"));
    // Japanese: a kana prefix finds words in kanji by their reading.
    auto benkyo = s.Complete(ja, "べんきょ", 10);
    EXPECT_TRUE(Has(benkyo, "勉強")) << (benkyo.empty() ? "" : benkyo[0]);
    EXPECT_TRUE(Has(s.Complete(ja, "ベンキョ", 10), "勉強"));
    // Korean: hangul prefixes.
    EXPECT_TRUE(Has(s.Complete(ko, "학", 30), "학교"));
    // Nothing to complete.
    EXPECT_TRUE(s.Complete(en, "   ", 5).empty());
    EXPECT_TRUE(s.Complete(en, "qzxjv", 5).empty());
}

TEST(Suggest, PatternsListTheMatchingHeadwords) {
    Suggester s(kDict);
    auto colour = s.Match(en, "colo?r", 10);
    EXPECT_TRUE(Has(colour, "colour")) << colour.size();
    EXPECT_FALSE(Has(colour, "color"));
    auto tion = s.Match(en, "*ation", 20);
    ASSERT_FALSE(tion.empty());
    for (const auto &w : tion) EXPECT_TRUE(w.size() >= 5 && w.ends_with("ation")) << w;
    EXPECT_TRUE(Has(s.Match(zh, "中?", 50), "中国"));
    // Suggest takes a pattern as a pattern.
    EXPECT_EQ(s.Suggest(en, "colo?r", 10), colour);
}

TEST(Suggest, AWordNobodyMeansGetsCorrectionsBeforeCompletions) {
    Suggester s(kDict);
    // ECDICT lists "accomodate", yet nobody means it.
    EXPECT_FALSE(s.Knows(en, "accomodate"));
    EXPECT_TRUE(s.Knows(en, "accommodate"));
    EXPECT_TRUE(s.Knows(en, "went"));  // forms count as words
    auto got = s.Suggest(en, "accomodate", 5);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "accommodate");
    // A known word gets its completions, itself first.
    auto known = s.Suggest(en, "apple", 5);
    ASSERT_FALSE(known.empty());
    EXPECT_EQ(known[0], "apple");
    // Japanese and Korean without a spelling model: the longest word the
    // text begins with, then what continues it.
    auto ja_ = s.Correct(ja, "勉強しています", 5);
    ASSERT_FALSE(ja_.empty());
    EXPECT_EQ(ja_[0], "勉強");
    auto ko_ = s.Correct(ko, "감사합니다", 5);
    ASSERT_FALSE(ko_.empty());
    EXPECT_EQ(ko_[0], "감사");
    // Nothing sensible is near noise.
    EXPECT_TRUE(s.Correct(en, "zzzzqqqqxxxx", 5).empty());
    EXPECT_TRUE(s.Correct(en, "", 5).empty());
}

// While a word is typed its beginning is completed first: "transl" is on its
// way to "translate", not a misspelling of "trans".
TEST(Suggest, WhileTypingCompletionsComeBeforeCorrections) {
    Suggester s(kDict);
    const struct {
        int lang;
        const char *typed, *first;
    } cases[] = {
        {en, "transl", "translate"}, {en, "recieve", "receive"},  // nothing begins so: corrected
        {en, "colo?r", "colour"},    {zh, "pingguo", "苹果"},        {ja, "たべ", "食べる"},
    };
    for (const auto &c : cases) {
        auto got = s.WhileTyping(c.lang, c.typed, 8);
        ASSERT_FALSE(got.empty()) << c.typed;
        EXPECT_EQ(got[0], c.first) << c.typed;
        EXPECT_LE(got.size(), 8u);
    }
    // The misspellings ECDICT lists are not offered as completions.
    for (const auto &w : s.WhileTyping(en, "accomod", 8)) EXPECT_NE(w, "accomodate");
    EXPECT_TRUE(s.WhileTyping(en, "  ", 8).empty());
}

// A user's dictionary joins through the same interface.
TEST(Suggest, AUsersOwnSourceJoinsTheOthers) {
    struct Mine : pellora::data::SuggestSource {
        std::int32_t Lang() const override { return en; }
        void Complete(std::string_view p, std::size_t, std::vector<pellora::data::Suggestion> &out) const override {
            if (std::string_view("pellora").starts_with(p)) out.push_back({"pellora", 0});
        }
        void Match(std::string_view, std::size_t, std::vector<pellora::data::Suggestion> &) const override {}
        bool Knows(std::string_view w) const override { return w == "pellora"; }
    };
    Suggester s(kDict);
    s.Add(std::make_shared<Mine>());
    auto got = s.Complete(en, "pel", 5);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "pellora");
    EXPECT_TRUE(s.Knows(en, "pellora"));
    // A folder without indexes suggests nothing and fails nothing.
    Suggester none("/nonexistent");
    EXPECT_TRUE(none.Suggest(en, "app", 5).empty());
    EXPECT_TRUE(none.Correct(ja, "勉強した", 5).empty());
}

// The user's dictionaries are given as a group, replaced whole when they are
// looked for again; a beginning of one of their headwords is a word being
// typed: completed, not corrected first.
TEST(Suggest, AGroupOfSourcesIsReplacedWhole) {
    struct Words : pellora::data::SuggestSource {
        explicit Words(std::vector<std::string> w) : W(std::move(w)) {}
        std::int32_t Lang() const override { return en; }
        void Complete(std::string_view p, std::size_t, std::vector<pellora::data::Suggestion> &out) const override {
            for (const auto &w : W)
                if (w.starts_with(p)) out.push_back({w, 12.5});
        }
        void Match(std::string_view, std::size_t, std::vector<pellora::data::Suggestion> &) const override {}
        bool Knows(std::string_view w) const override { return Has(W, std::string(w)); }
        std::vector<std::string> W;
    };
    Suggester s(kDict);
    // Without them a text nobody means is corrected first.
    ASSERT_FALSE(s.Suggest(en, "zorbl", 10).empty());
    EXPECT_NE(s.Suggest(en, "zorbl", 10)[0], "zorblax");
    s.Replace("mine", {std::make_shared<Words>(std::vector<std::string>{"zorblax"})});
    s.Replace("theirs", {std::make_shared<Words>(std::vector<std::string>{"quuxifier"})});
    EXPECT_EQ(s.Suggest(en, "zorbl", 10).at(0), "zorblax");
    EXPECT_EQ(s.Complete(en, "quux", 10), std::vector<std::string>{"quuxifier"});
    s.Replace("mine", {std::make_shared<Words>(std::vector<std::string>{"zorbling"})});
    EXPECT_EQ(s.Complete(en, "zorbl", 10), std::vector<std::string>{"zorbling"});
    s.Replace("mine", {});
    EXPECT_TRUE(s.Complete(en, "zorbl", 10).empty());
    EXPECT_EQ(s.Complete(en, "quux", 10), std::vector<std::string>{"quuxifier"});
}

}  // namespace
