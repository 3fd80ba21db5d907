// Japanese and Korean through libDictTranslate.so and the built indexes.
#include <algorithm>
#include <cstdio>
#include <tuple>

#include "tests/enginelibs/Harness.h"

namespace {

constexpr int zh = 2052, en = 1033, ja = 1041, ko = 1042;

std::string AllDictSwitches() { return "[DictTS]\nCC-CEDICT=1\nWordNet=1\nEDICT=1\nHanja=1\n"; }

class JaKo : public ::testing::Test {
protected:
    ProgramFolder Folder{AllDictSwitches()};
    EngineLib Lib{Folder.Install("DictTranslate")};

    // The engine's document for one query; fails the test when it is missing.
    json Doc(const std::string &text, int src, int tar, const std::string &engine) {
        auto docs = RunQuery(Lib, text, src, tar);
        const json *d = DocOf(docs, engine);
        EXPECT_TRUE(d) << engine << " gave no document for " << text;
        return d ? *d : json::object();
    }
};

// The first meaning line of the first item: the Chinese word a reader meets first.
std::string FirstLine(const json &doc) {
    if (!doc.value("Successed", false) || doc["result"].empty() || doc["result"][0]["Explain"].empty()) return {};
    return doc["result"][0]["Explain"][0].get<std::string>();
}

TEST_F(JaKo, AConjugatedFormSaysWhatItIsBeforeItsDictionaryForm) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"食べた", "食べた：食べる 的过去式", "食べる【たべる】"},
        {"書きました", "書きました：書く 的敬体过去式", "書く【かく】"},
        {"行った", "行った：行く 的过去式", "行く【いく】"},  // not 行う, nor 行る
        {"飲まない", "飲まない：飲む 的否定形", "飲む【のむ】"},
        {"高かった", "高かった：高い 的过去式", "高い【たかい】"},
        {"勉強した", "勉強した：勉強する 的过去式", "勉強【べんきょう】"},
    };
    for (const auto &[query, line, headword] : cases) {
        json d = Doc(query, ja, zh, "EDICT");
        ASSERT_TRUE(d.value("Successed", false)) << query << " " << d;
        ASSERT_GE(d["result"].size(), 2u) << d;
        EXPECT_EQ(d["result"][0]["Cixing"], line) << d;
        EXPECT_EQ(d["result"][1]["Cixing"], headword) << d;
    }
    // A word of its own is not taken for a form of another (した is 下).
    EXPECT_EQ(Doc("した", ja, zh, "EDICT")["result"][0]["Cixing"], "下【した】");
}

TEST_F(JaKo, JapaneseToChineseSaysHowEachWordWasFound) {
    struct Case {
        std::string Query, Headword, Chinese, Way;
    } cases[] = {
        {"経済", "経済【けいざい】", "经济", "汉字同形"},
        {"図書館", "図書館【としょかん】", "图书馆", "汉字同形"},  // the common reading first
        {"学校", "学校【がっこう】", "学校", "汉字同形"},
        {"りんご", "林檎【りんご】", "苹果", "经英语释义"},    // 林檎 is another fruit in Chinese
        {"ガッコウ", "学校【がっこう】", "学校", "汉字同形"},  // katakana finds the hiragana reading
        {"食べる", "食べる【たべる】", "吃", "经英语释义"},
        {"飲む", "飲む【のむ】", "喝", "经英语释义"},        // not 吞咽 (to gulp; to swallow)
        {"犬", "犬【いぬ】", "狗", "经英语释义"},            // the everyday word before literary 犬
        {"新聞", "新聞【しんぶん】", "报纸", "经英语释义"},  // Chinese 新闻 is news
        {"雨", "雨【あめ】", "雨 yǔ", "汉字同形"},           // the reading that means rain
        // A gloss read with its remark: "Japanese (language)" is no 倭
        // "Japanese (derog.)"; "(common) cold" is no 冷淡.
        {"日本語", "日本語【にほんご】", "日语", "经英语释义 Japanese language"},
        {"風邪", "風邪【かぜ】", "感冒", "经英语释义 common cold"},
        {"韓国", "韓国【かんこく】", "韩国", "汉字同形"},  // a name agrees with the same name
    };
    for (const auto &c : cases) {
        json d = Doc(c.Query, ja, zh, "EDICT");
        ASSERT_TRUE(d.value("Successed", false)) << c.Query << " " << d;
        EXPECT_EQ(d["result"][0]["Cixing"], c.Headword) << d;
        std::string first = FirstLine(d);
        // The word (and its reading) ends at a blank or the note in brackets.
        EXPECT_TRUE(first.rfind(c.Chinese + " ", 0) == 0 || first.rfind(c.Chinese + "（", 0) == 0)
            << c.Query << ": " << first;
        EXPECT_NE(first.find(c.Way), std::string::npos) << c.Query << ": " << first;
        // EDICT's own English senses follow the Chinese words.
        bool english = false;
        for (const auto &line : d["result"][0]["Explain"]) english |= line.get<std::string>().rfind("英文释义", 0) == 0;
        EXPECT_TRUE(english) << d;
    }
}

TEST_F(JaKo, FalseFriendsAreMarkedNotOffered) {
    // 手紙 is a letter; Chinese 手纸 is toilet paper.
    json d = Doc("手紙", ja, zh, "EDICT");
    ASSERT_TRUE(d.value("Successed", false)) << d;
    std::string all = d["result"][0]["Explain"].dump();
    EXPECT_EQ(FirstLine(d).find("手纸"), std::string::npos) << all;
    EXPECT_NE(all.find("词义不同"), std::string::npos) << all;
    // ... and Chinese 手纸 does not lead to 手紙.
    json r = Doc("手纸", zh, ja, "EDICT");
    if (r.value("Successed", false)) {
        for (const auto &item : r["result"]) EXPECT_NE(item["Cixing"].get<std::string>().rfind("手紙", 0), 0u) << r;
    }
}

TEST_F(JaKo, KoreanToChineseThroughHanja) {
    struct Case {
        std::string Query, Hanja, Chinese;
    } cases[] = {{"학교", "學校", "学校"}, {"경제", "經濟", "经济"}, {"도서관", "圖書館", "图书馆"},
                 // Written the Japanese way: Chinese 病院 is a rare "specialized
                 // hospital" and 兵员 (soldiers) is no answer; Japanese 病院 is 医院.
                 {"병원", "病院", "医院"}, {"영화", "映畵", "电影"}};
    for (const auto &c : cases) {
        json d = Doc(c.Query, ko, zh, "Hanja");
        ASSERT_TRUE(d.value("Successed", false)) << c.Query << " " << d;
        EXPECT_EQ(d["result"][0]["Cixing"], c.Query + "（" + c.Hanja + "）") << d;
        std::string first = FirstLine(d);
        EXPECT_EQ(first.rfind(c.Chinese + " ", 0), 0u) << first;
        EXPECT_NE(first.find("汉字词 " + c.Hanja), std::string::npos) << first;
    }
    // Native Korean words have no hanja: no engine finds them, and Hanja
    // says plainly that an online engine is needed.
    for (std::string native : {"하늘", "고양이"}) {
        auto docs = RunQuery(Lib, native, ko, zh);
        ASSERT_EQ(docs.size(), 4u);
        for (const auto &doc : docs) {
            if (doc["EngineName"] != "Hanja") {
                EXPECT_FALSE(doc["Successed"].get<bool>()) << native << " " << doc;
                continue;
            }
            ASSERT_TRUE(doc["Successed"].get<bool>()) << doc;
            ASSERT_EQ(doc["result"].size(), 1u) << doc;
            EXPECT_NE(doc["result"][0]["Explain"][0].get<std::string>().find("在线"), std::string::npos) << doc;
        }
    }
}

TEST_F(JaKo, ChineseToJapaneseAndKoreanByTheSameTables) {
    json j = Doc("学校", zh, ja, "EDICT");
    ASSERT_TRUE(j.value("Successed", false)) << j;
    EXPECT_EQ(j["result"][0]["Cixing"], "学校【がっこう】") << j;
    EXPECT_EQ(FirstLine(j).rfind("汉字同形", 0), 0u) << j;

    json a = Doc("苹果", zh, ja, "EDICT");  // through the English sense "apple"
    ASSERT_TRUE(a.value("Successed", false)) << a;
    EXPECT_EQ(a["result"][0]["Cixing"], "林檎【りんご】") << a;
    EXPECT_EQ(FirstLine(a).rfind("经英语释义", 0), 0u) << a;

    // A weak guess further down an entry does not lead back to it (餐 is no 食べる).
    json m = Doc("餐", zh, ja, "EDICT");
    for (const auto &item : m.value("result", json::array())) EXPECT_NE(item["Cixing"], "食べる【たべる】") << m;

    json t = Doc("經濟", zh, ja, "EDICT");  // a traditional query finds the same word
    ASSERT_TRUE(t.value("Successed", false)) << t;
    EXPECT_EQ(t["result"][0]["Cixing"], "経済【けいざい】") << t;

    for (std::string query : {"学校", "學校"}) {
        json k = Doc(query, zh, ko, "Hanja");
        ASSERT_TRUE(k.value("Successed", false)) << k;
        EXPECT_EQ(k["result"][0]["Cixing"], "학교（學校）") << k;
    }
}

// Chinese -> Japanese: the word Japanese writes with the Chinese characters
// and kana endings before the bare same-form one, but only its most used
// spelling (看る "to look after" is another way to write 見る); a gloss a
// remark narrows ("ear (of plant)") is no first gloss.
TEST_F(JaKo, ChineseToJapaneseEverydayWordFirst) {
    const std::vector<std::tuple<std::string, std::string, std::string>> rows = {
        {"新", "新しい【あたらしい】", "新【しん】"}, {"近", "近い【ちかい】", ""},
        {"看", "見る【みる】", ""},                   {"耳朵", "耳【みみ】", ""},
        {"知道", "知る【しる】", ""},
    };
    for (const auto &[query, first, also] : rows) {
        json d = Doc(query, zh, ja, "EDICT");
        ASSERT_TRUE(d.value("Successed", false)) << query << d;
        EXPECT_EQ(d["result"][0]["Cixing"], first) << query;
        if (!also.empty()) {
            const auto &items = d["result"];
            EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const json &i) { return i["Cixing"] == also; }))
                << query << " no longer lists " << also;
        }
    }
}

TEST_F(JaKo, UnservedDirectionsAnswerFailedInEveryEngine) {
    struct Case {
        std::string Text;
        int Src, Tar;
    } cases[] = {
        {"apple", en, ja}, {"apple", en, ko}, {"school", en, ja},  // no English -> Japanese / Korean dictionary
        {"학교", ko, en},  {"学校", ja, ko},  {"학교", ko, ja},    // nothing between Japanese, Korean and English
        {"学校", zh, zh},  {"経済", en, zh},  {"りんご", zh, ja},  // a Japanese word is no Chinese query
    };
    for (const auto &c : cases) {
        auto docs = RunQuery(Lib, c.Text, c.Src, c.Tar);
        ASSERT_EQ(docs.size(), 4u) << c.Text;
        for (const auto &d : docs)
            EXPECT_FALSE(d["Successed"].get<bool>()) << c.Text << " " << c.Src << "-" << c.Tar << " " << d;
    }
    // Japanese -> English is EDICT's own language pair: its English senses only.
    json d = Doc("経済", ja, en, "EDICT");
    ASSERT_TRUE(d.value("Successed", false)) << d;
    EXPECT_EQ(FirstLine(d).rfind("英文释义", 0), 0u) << d;
}

TEST(JaKoData, MissingOrDamagedIndexesAnswerFailed) {
    ProgramFolder folder(AllDictSwitches(), false);
    fs::create_directories(folder.Dir / "files/dict");
    ProgramFolder::WriteFile(folder.Dir / "files/dict/edict.idx", "PLRIDX01 but not really an index");
    // hanja.idx of the wrong kind: a valid index file, but EDICT's.
    fs::copy_file(kAppDir / "files/dict/edict.idx", folder.Dir / "files/dict/hanja.idx");
    EngineLib lib(folder.Install("DictTranslate"));
    auto docs = RunQuery(lib, "経済", ja, zh);
    ASSERT_TRUE(DocOf(docs, "EDICT"));
    EXPECT_FALSE(DocOf(docs, "EDICT")->at("Successed").get<bool>());
    docs = RunQuery(lib, "학교", ko, zh);
    EXPECT_FALSE(DocOf(docs, "Hanja")->at("Successed").get<bool>());

    // Once the data is there, UpdateConfig makes the library look again.
    fs::remove(folder.Dir / "files/dict/edict.idx");
    fs::remove(folder.Dir / "files/dict/hanja.idx");
    fs::copy_file(kAppDir / "files/dict/edict.idx", folder.Dir / "files/dict/edict.idx");
    fs::copy_file(kAppDir / "files/dict/hanja.idx", folder.Dir / "files/dict/hanja.idx");
    lib.UpdateConfig();
    EXPECT_TRUE(DocOf(RunQuery(lib, "経済", ja, zh), "EDICT")->at("Successed").get<bool>());
    EXPECT_TRUE(DocOf(RunQuery(lib, "학교", ko, zh), "Hanja")->at("Successed").get<bool>());
}

}  // namespace
