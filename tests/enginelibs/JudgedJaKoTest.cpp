// Judged tables of everyday Japanese and Korean: for each query the Chinese
// (or Japanese, Korean) words a reader of both languages accepts as the
// first answer. Each table states the share it must keep (what it reaches
// today; the aims are 92% for Japanese -> Chinese, 85% for Chinese ->
// Japanese); a failing row is named in the message.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/enginelibs/Harness.h"

namespace {

// Scores the first answers of the EDICT and Hanja engines against word lists, and passes a table
// on its share of hits, not on single rows. Each test gives its rows to Score, which sends every
// query through Doc to the fixture's library, lets a picker cut the returned document down to one
// word, and looks for that word among the accepted ones. Tables with Chinese as the target are
// read by FirstMeaning, those with Chinese as the source by FirstHeadword. A failed or missing
// answer becomes an empty string on this path and so counts as a miss.
constexpr int zh = 2052, ja = 1041, ko = 1042;

// One accepted word is enough and their order carries no weight. The comparison is exact, so each
// spelling needs its own entry, as with 林檎 and りんご.
struct Row {
    std::string Query;
    std::vector<std::string> Accepted;
};

// GoogleTest builds a new fixture for each TEST_F, so every table runs against its own folder and
// a freshly opened library.
class Judged : public ::testing::Test {
protected:
    // Must stay declared before Lib: members are built in this order, and Lib's initializer copies
    // the library into this folder. Destruction runs in reverse, so the library is closed before
    // the folder is removed. The settings have no [dicts] section, so WriteConfig adds the one
    // that turns the machine's own dictionaries off.
    ProgramFolder Folder{"[DictTS]\nEDICT=1\nHanja=1\n"};
    EngineLib Lib{Folder.Install("DictTranslate")};

    // A missing document is no test failure here; it only costs its row. The fallback is an empty
    // object, not a null json, because value() in the pickers throws on anything but an object.
    json Doc(const std::string &text, int src, int tar, const std::string &engine) {
        auto docs = RunQuery(Lib, text, src, tar);
        const json *d = DocOf(docs, engine);
        return d ? *d : json::object();
    }

    // The first word of the first entry's first meaning line (a form's own
    // line, which has no meanings, is passed over): "吃 chī（经英语释义 …）" -> 吃.
    static std::string FirstMeaning(const json &doc) {
        // Tested before doc["result"] is read: doc is const, and operator[] on a const json must
        // not be given an absent key.
        if (!doc.value("Successed", false)) return {};
        for (const auto &item : doc["result"]) {
            if (item["Explain"].empty()) continue;
            std::string line = item["Explain"][0].get<std::string>();
            // Chinese -> Korean lines read "汉字词 學習：学习 xué xí".
            return line.substr(0, std::min(line.find(' '), line.find("（")));
        }
        return {};
    }
    // The first entry's headword without its reading: "勉強【べんきょう】" -> 勉強.
    static std::string FirstHeadword(const json &doc) {
        // Unlike FirstMeaning this looks at the first entry alone, even if it has no meanings.
        if (!doc.value("Successed", false) || doc["result"].empty()) return {};
        std::string head = doc["result"][0]["Cixing"].get<std::string>();
        // EDICT puts the reading in 【】, Hanja the characters in （）: "학교（學校）" -> 학교. A headword
        // with neither is kept whole.
        return head.substr(0, std::min(head.find("【"), head.find("（")));
    }

    // Pick is a template parameter so that either static picker can be passed; it takes the
    // document and returns the word to judge, empty for none.
    template <class Pick>
    void Score(const char *name, const std::vector<Row> &rows, int src, int tar, const std::string &engine,
               int percent, Pick pick) {
        int good = 0;
        std::string misses;
        for (const auto &r : rows) {
            const std::string got = pick(Doc(r.Query, src, tar, engine));
            bool ok = false;
            for (const auto &a : r.Accepted) ok |= got == a;
            good += ok;
            if (!ok) misses += r.Query + " -> " + (got.empty() ? "(nothing)" : got) + "; ";
        }
        // Printed on a pass too, so the share reached and the rows missed can be read without a
        // failure.
        std::printf("%s: %d of %zu acceptable; misses: %s\n", name, good, rows.size(), misses.c_str());
        // Multiplying both sides keeps this in whole numbers, with no rounding of the share.
        EXPECT_GE(good * 100, int(rows.size()) * percent) << name << " misses: " << misses;
    }
};

TEST_F(Judged, JapaneseToChineseEverydayWordsAndForms) {
    const std::vector<Row> rows = {
        {"食べる", {"吃"}},          {"飲む", {"喝"}},            {"行く", {"去"}},
        {"来る", {"来"}},            {"見る", {"看"}},            {"書く", {"写"}},
        {"読む", {"读", "看", "阅读"}}, {"話す", {"说", "说话", "讲"}}, {"聞く", {"听", "问", "听到"}},
        {"買う", {"买", "购买"}},    {"寝る", {"睡", "睡觉"}},    {"勉強", {"学习", "用功"}},
        {"仕事", {"工作"}},          {"学校", {"学校"}},          {"先生", {"老师", "先生"}},
        {"学生", {"学生"}},          {"友達", {"朋友"}},          {"時間", {"时间"}},
        {"今日", {"今天", "今日"}},          {"明日", {"明天", "明日"}},          {"水", {"水"}},
        {"本", {"书"}},              {"大きい", {"大"}},          {"小さい", {"小"}},
        {"新しい", {"新"}},          {"安い", {"便宜"}},          {"猫", {"猫"}},
        {"犬", {"狗"}},              {"天気", {"天气"}},          {"電話", {"电话"}},
        {"会社", {"公司", "企业"}},          {"病院", {"医院"}},          {"駅", {"车站", "站", "火车站"}},
        {"ありがとう", {"谢谢"}},    {"食べた", {"吃"}},          {"飲みました", {"喝"}},
        {"買った", {"买", "购买"}},  {"書きます", {"写"}},        {"行かない", {"去"}},
        {"高かった", {"高", "贵"}},  {"勉強した", {"学习", "用功"}},
        // Forms the dictionary-form endings alone do not reach.
        {"食べている", {"吃"}},      {"行かないで", {"去"}},      {"食べられる", {"吃"}},
        {"読んでいる", {"读", "看", "阅读"}}, {"飲んでいる", {"喝"}}, {"見ています", {"看"}},
        {"買わないで", {"买", "购买"}}, {"話せる", {"说", "说话", "讲"}}, {"寝ている", {"睡", "睡觉"}},
        {"待っている", {"等", "等待", "等候"}},
    };
    // 51 rows at 98 need 4998: 50 hits give 5000 and pass, 49 give 4900 and fail. One miss is
    // allowed, and with fewer than 50 rows none would be.
    Score("ja-zh", rows, ja, zh, "EDICT", 98, FirstMeaning);
}

TEST_F(Judged, ChineseToJapaneseEverydayWords) {
    const std::vector<Row> rows = {
        {"学习", {"勉強", "学習"}},  {"谢谢", {"ありがとう", "有難う", "有り難う"}},
        {"吃", {"食べる", "食う"}},  {"喝", {"飲む"}},          {"去", {"行く"}},
        {"看", {"見る"}},            {"写", {"書く"}},          {"买", {"買う"}},
        {"朋友", {"友達", "友人"}},  {"老师", {"先生", "教師"}}, {"工作", {"仕事"}},
        {"学校", {"学校"}},          {"时间", {"時間"}},        {"今天", {"今日"}},
        {"明天", {"明日"}},          {"猫", {"猫", "ねこ", "ネコ"}}, {"狗", {"犬"}},
        {"天气", {"天気"}},          {"电话", {"電話"}},        {"公司", {"会社"}},
        {"医院", {"病院"}},          {"车站", {"駅"}},          {"水", {"水"}},
        {"书", {"本"}},              {"新", {"新しい"}},        {"便宜", {"安い"}},
        {"睡觉", {"寝る", "眠る"}},  {"说话", {"話す"}},        {"听", {"聞く"}},
        {"苹果", {"林檎", "りんご"}}, {"汽车", {"自動車", "車"}}, {"电影", {"映画"}},
        {"音乐", {"音楽"}},          {"经济", {"経済"}},        {"图书馆", {"図書館"}},
        // Everyday words added later, their answers written down before the
        // engine was asked.
        {"家", {"家", "うち", "いえ"}}, {"手", {"手"}},            {"眼睛", {"目", "眼"}},
        {"走", {"歩く", "行く", "去る"}}, {"跑", {"走る"}},        {"知道", {"知る", "分かる", "解る", "判る"}},
        {"喜欢", {"好き", "好む", "気に入る"}}, {"钱", {"金", "お金"}}, {"路", {"道", "路", "道路"}},
        {"冷", {"寒い", "冷たい"}},  {"热", {"暑い", "熱い"}},      {"房间", {"部屋"}},
        {"门", {"門", "ドア", "扉"}}, {"衣服", {"服", "衣服"}},      {"鞋", {"靴"}},
        {"米饭", {"ご飯", "御飯", "飯", "米飯", "ライス"}}, {"鸡蛋", {"卵", "玉子", "鶏卵"}}, {"牛奶", {"牛乳", "ミルク"}},
        {"茶", {"茶", "お茶"}},      {"鱼", {"魚"}},              {"肉", {"肉"}},
        {"花", {"花"}},              {"山", {"山"}},              {"雨", {"雨"}},
        {"雪", {"雪"}},              {"太阳", {"太陽", "日"}},    {"月亮", {"月"}},
        {"早上", {"朝"}},            {"晚上", {"夜", "晩"}},      {"孩子", {"子供", "子ども", "子", "児童"}},
        {"妈妈", {"母", "お母さん", "ママ", "母親"}}, {"名字", {"名前", "名"}}, {"国家", {"国", "国家"}},
        {"城市", {"都市", "町", "街", "市"}}, {"医生", {"医者", "医師"}}, {"商店", {"店", "商店"}},
        {"银行", {"銀行"}},          {"飞机", {"飛行機"}},        {"火车", {"汽車", "列車", "電車"}},
        {"红", {"赤い", "赤", "紅"}}, {"白", {"白い", "白"}},      {"高兴", {"嬉しい", "うれしい", "喜ぶ"}},
        {"漂亮", {"綺麗", "きれい", "美しい", "奇麗"}}, {"哭", {"泣く"}}, {"笑", {"笑う"}},
        {"等", {"待つ", "等"}},      {"开", {"開ける", "開く"}},  {"做", {"する", "作る", "為る", "やる"}},
        {"用", {"使う", "用いる"}},  {"住", {"住む"}},
    };
    // 85 rows at 85 need 7225, so 73 hits pass and 72 do not.
    Score("zh-ja", rows, zh, ja, "EDICT", 85, FirstHeadword);
}

TEST_F(Judged, KoreanToChineseEverydayWordsAndForms) {
    const std::vector<Row> rows = {
        {"학교", {"学校"}},          {"시간", {"时间"}},          {"감사", {"感谢"}},
        {"감사합니다", {"感谢"}},    {"공부", {"学习", "用功"}},  {"공부했어요", {"学习", "用功"}},
        {"학생", {"学生"}},          {"선생님", {"老师"}},        {"전화", {"电话"}},
        {"회사", {"公司"}},          {"병원", {"医院"}},          {"음악", {"音乐"}},
        {"영화", {"电影"}},          {"도서관", {"图书馆"}},      {"가족", {"家人", "家族", "家庭"}},
        {"친구", {"朋友"}},          {"문제", {"问题"}},          {"대학교", {"大学"}},
        {"경제", {"经济"}},          {"역사", {"历史"}},          {"문화", {"文化"}},
        {"운동", {"运动"}},          {"학교에서", {"学校"}},      {"시작했습니다", {"开始"}},
        {"사용합니다", {"使用"}},    {"생각", {"想法", "思考"}},  {"준비", {"准备"}},
        {"연습해요", {"练习"}},      {"여행", {"旅行"}},          {"주말", {"周末"}},
        {"오늘", {"今天"}},          {"내일", {"明天"}},          {"결혼했어요", {"结婚"}},
        {"안녕하세요", {"你好"}},    {"세계", {"世界"}},          {"가능", {"可能"}},
    };
    // 36 rows at 66 need 2376, so 24 hits are enough. Hanja can also answer with Successed set and
    // only a note about online engines; the note's first word is then judged like a meaning.
    Score("ko-zh", rows, ko, zh, "Hanja", 66, FirstMeaning);
}

TEST_F(Judged, ChineseToKoreanEverydayWords) {
    const std::vector<Row> rows = {
        {"学校", {"학교"}},    {"时间", {"시간"}},  {"感谢", {"감사"}},  {"学习", {"학습", "공부"}},
        {"学生", {"학생"}},    {"电话", {"전화"}},  {"公司", {"회사"}},  {"医院", {"병원", "의원"}},
        {"音乐", {"음악"}},    {"电影", {"영화"}},  {"图书馆", {"도서관"}}, {"家人", {"가족"}},
        {"朋友", {"친구"}},    {"问题", {"문제"}},  {"大学", {"대학", "대학교"}}, {"经济", {"경제"}},
        {"历史", {"역사"}},    {"文化", {"문화"}},  {"运动", {"운동"}},  {"开始", {"시작"}},
        {"使用", {"사용"}},    {"准备", {"준비"}},  {"练习", {"연습"}},  {"旅行", {"여행"}},
        {"世界", {"세계"}},    {"天气", {"날씨"}},  {"今天", {"오늘"}},  {"明天", {"내일"}},
        {"结婚", {"결혼"}},    {"政治", {"정치"}},  {"家族", {"가족"}},  {"科学", {"과학"}},
    };
    // 32 rows at 60 need 1920, so 20 hits pass and 19 fail.
    Score("zh-ko", rows, zh, ko, "Hanja", 60, FirstHeadword);
}

}  // namespace
