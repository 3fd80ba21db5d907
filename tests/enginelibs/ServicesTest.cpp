// The text library's online engines against local servers that behave like
// the real services: answers, the reasons of failures, cancel, time-outs, and
// keys that go to the service only.
#include "tests/enginelibs/FakeServices.h"
#include "tests/enginelibs/Harness.h"

#include "enginelibs/text/Md5.h"
#include "enginelibs/text/OnlineEngines.h"

namespace {

constexpr int zh = 2052, en = 1033, ja = 1041, ko = 1042;

const std::string kModelKey = "sk-local-7f3a9b";
const fake::DeepLService kDeepL;
const fake::BaiduService kBaidu;

// A settings file with one online engine switched on.
std::string Config(const std::string &engine, const std::string &section) {
    std::string switches = "[TextTS]\r\n";
    for (const char *e : {"逐词直译", "LibreTranslate", "大模型翻译", "DeepL", "百度翻译"})
        switches += std::string(e) + (engine == e ? "=1\r\n" : "=0\r\n");
    return switches + "[" + engine + "]\r\n" + section;
}
std::string ModelConfig(const LocalHttpServer &s, const std::string &key = kModelKey, const std::string &extra = {}) {
    return Config("大模型翻译", "BaseUrl=" + s.Url("/v1") + "/\r\nModel=qwen2.5:7b\r\nApiKey=" + key + "\r\n" + extra);
}
std::string DeepLConfig(const LocalHttpServer &s, const std::string &key = kDeepL.Key) {
    return Config("DeepL", "AuthKey=" + key + "\r\nUrl=" + s.Url() + "\r\n");
}
std::string BaiduConfig(const LocalHttpServer &s, const std::string &appId = kBaidu.AppId,
                        const std::string &key = kBaidu.Key) {
    return Config("百度翻译",
                  "AppId=" + appId + "\r\nKey=" + key + "\r\nUrl=" + s.Url("/api/trans/vip/translate") + "\r\n");
}

// One query on a fresh library; the single document it gives.
json Ask(const std::string &cnfg, const std::string &text, int src = en, int tar = zh) {
    ProgramFolder folder(cnfg, false);
    EngineLib lib(folder.Install("TextTranslate"));
    auto docs = RunQuery(lib, text, src, tar);
    EXPECT_EQ(docs.size(), 1u) << text;
    return docs.empty() ? json() : docs[0];
}

void ExpectSuccess(const json &doc, const std::string &engine, const std::string &text) {
    EXPECT_EQ(doc.value("EngineName", ""), engine);
    EXPECT_TRUE(doc.value("Successed", false)) << doc.dump();
    EXPECT_EQ(doc["result"], json::array({text})) << doc.dump();
    EXPECT_FALSE(doc.contains("Error"));
}
void ExpectFailure(const json &doc, const std::string &engine, const std::string &reason) {
    EXPECT_EQ(doc.value("EngineName", ""), engine);
    EXPECT_FALSE(doc.value("Successed", true)) << doc.dump();
    EXPECT_EQ(doc["result"], json::array());
    EXPECT_EQ(doc.value("Error", ""), reason) << doc.dump();
}

TEST(Md5, KnownDigests) {
    using pellora::text::Md5Hex;
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    // Baidu's documented example: appid 2015063000000001, q apple, salt 1435660288, key 12345678.
    EXPECT_EQ(Md5Hex("2015063000000001apple143566028812345678"), "f89f9594663708c1605f3d736d01d2d4");
}

TEST(ModelEngine, AnswersAsTheServiceSays) {
    LocalHttpServer server(fake::ChatService{kModelKey});
    ExpectSuccess(Ask(ModelConfig(server), "I went to school by bus yesterday."), "大模型翻译",
                  "我昨天坐公共汽车去上学。");
    ExpectSuccess(Ask(ModelConfig(server), "我喜欢苹果", zh, en), "大模型翻译", "I like apples");
    // Line breaks survive.
    ExpectSuccess(Ask(ModelConfig(server), "Good morning.\nThank you."), "大模型翻译", "早上好。\n谢谢。");

    auto seen = server.ParsedRequests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Header("authorization"), "Bearer " + kModelKey);
    json body = json::parse(seen[0].Body);
    EXPECT_EQ(body["messages"][1]["content"], "I went to school by bus yesterday.");
    const std::string prompt = body["messages"][0]["content"];
    EXPECT_NE(prompt.find("from English to Simplified Chinese"), std::string::npos) << prompt;
}

TEST(ModelEngine, ALocalServerWithoutKeyGetsNoAuthorization) {
    LocalHttpServer server(fake::ChatService{});
    ExpectSuccess(Ask(ModelConfig(server, ""), "hello"), "大模型翻译", "你好");
    ASSERT_EQ(server.ParsedRequests().size(), 1u);
    EXPECT_EQ(server.ParsedRequests()[0].Headers.count("authorization"), 0u);
}

TEST(ModelEngine, WhatIsPlainlyNotTheTranslationIsRemoved) {
    const std::pair<const char *, std::function<std::string(const std::string &)>> wrappings[] = {
        {"code fence", [](const std::string &t) { return "```text\n" + t + "\n```"; }},
        {"bare fence", [](const std::string &t) { return "```\n" + t + "\n```\n"; }},
        {"preface", [](const std::string &t) { return "Here is the translation:\n\n" + t; }},
        {"preface and fence", [](const std::string &t) { return "翻译：\n```\n" + t + "\n```"; }},
        {"quotes", [](const std::string &t) { return "\"" + t + "\""; }},
        {"Chinese quotes", [](const std::string &t) { return "“" + t + "”"; }},
        {"same line", [](const std::string &t) { return "Translation: " + t; }},
        {"thinking", [](const std::string &t) { return "<think>\nThe user wants Chinese.\n</think>\n\n" + t; }},
    };
    for (const auto &[what, say] : wrappings) {
        fake::ChatService service{kModelKey};
        service.Say = say;
        LocalHttpServer server(service);
        json doc = Ask(ModelConfig(server), "Good morning.\nThank you.");
        SCOPED_TRACE(what);
        ExpectSuccess(doc, "大模型翻译", "早上好。\n谢谢。");
    }
    // Quotes that belong to the text stay.
    EXPECT_EQ(pellora::text::CleanModelAnswer("“你好”", "\"hello\""), "“你好”");
    EXPECT_EQ(pellora::text::CleanModelAnswer("他说“好”，然后走了", "x"), "他说“好”，然后走了");
    EXPECT_EQ(pellora::text::CleanModelAnswer("注意：小心", "Caution: careful"), "注意：小心");
}

TEST(ModelEngine, FailuresCarryAReason) {
    struct Case {
        const char *What;
        fake::Mode M;
        std::string Key;  // what the settings hold
        std::string Reason;
    };
    const Case cases[] = {
        {"wrong key", fake::Mode::Normal, "sk-wrong", "密钥无效 (401)"},
        {"no key for a server that wants one", fake::Mode::Normal, "", "密钥无效 (401)"},
        {"quota", fake::Mode::Quota, kModelKey, "额度已用完 (429)"},
        {"malformed JSON", fake::Mode::Malformed, kModelKey, "服务器返回无法识别的内容"},
    };
    for (const auto &c : cases) {
        fake::ChatService service{kModelKey};
        service.M = c.M;
        LocalHttpServer server(service);
        json doc = Ask(ModelConfig(server, c.Key), "hello");
        SCOPED_TRACE(c.What);
        ExpectFailure(doc, "大模型翻译", c.Reason);
        EXPECT_EQ(doc.dump().find("sk-"), std::string::npos);
    }
    // A model the server does not have.
    LocalHttpServer server(fake::ChatService{kModelKey, "llama3"});
    ExpectFailure(Ask(ModelConfig(server), "hello"), "大模型翻译", "服务地址或模型不存在 (404)");
    // Settings missing: no request at all.
    ExpectFailure(Ask(Config("大模型翻译", "Model=qwen2.5:7b\r\n"), "hello"), "大模型翻译", "未配置服务地址");
    ExpectFailure(Ask(Config("大模型翻译", "BaseUrl=" + server.Url("/v1") + "\r\n"), "hello"), "大模型翻译",
                  "未配置模型");
    EXPECT_EQ(server.ParsedRequests().size(), 1u);
    // Nobody listening.
    ExpectFailure(Ask(Config("大模型翻译", "BaseUrl=http://127.0.0.1:" + std::to_string(LocalHttpServer::UnusedPort()) +
                                               "/v1\r\nModel=m\r\n"),
                      "hello"),
                  "大模型翻译", "无法连接服务器");
}

TEST(ModelEngine, TheOverallLimitIsASetting) {
    fake::ChatService service{kModelKey};
    service.M = fake::Mode::Hang;
    LocalHttpServer server(service);
    ExpectFailure(Ask(ModelConfig(server, kModelKey, "Timeout=1\r\n"), "hello"), "大模型翻译", "连接超时");
}

TEST(DeepLEngine, AnswersAndFailures) {
    LocalHttpServer ok(kDeepL);
    ExpectSuccess(Ask(DeepLConfig(ok), "I went to school by bus yesterday."), "DeepL", "我昨天坐公共汽车去上学。");
    ExpectSuccess(Ask(DeepLConfig(ok), "我喜欢苹果", zh, en), "DeepL", "I like apples");
    ExpectSuccess(Ask(DeepLConfig(ok), "Good morning.\nThank you."), "DeepL", "早上好。\n谢谢。");
    auto seen = ok.ParsedRequests();
    ASSERT_EQ(seen.size(), 3u);
    json first = json::parse(seen[0].Body), second = json::parse(seen[1].Body);
    EXPECT_EQ(first["text"], json::array({"I went to school by bus yesterday."}));
    EXPECT_EQ(first["source_lang"], "EN");
    EXPECT_EQ(first["target_lang"], "ZH");
    EXPECT_EQ(second["source_lang"], "ZH");
    EXPECT_EQ(second["target_lang"], "EN-US");

    // Japanese and Korean have codes of their own.
    Ask(DeepLConfig(ok), "hello", ja, zh);
    Ask(DeepLConfig(ok), "hello", zh, ko);
    seen = ok.ParsedRequests();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(json::parse(seen[3].Body)["source_lang"], "JA");
    EXPECT_EQ(json::parse(seen[4].Body)["target_lang"], "KO");

    const std::tuple<const char *, fake::Mode, std::string, std::string> cases[] = {
        {"wrong key", fake::Mode::Normal, "bad-key:fx", "密钥无效 (403)"},
        {"quota", fake::Mode::Quota, kDeepL.Key, "额度已用完 (456)"},
        {"malformed", fake::Mode::Malformed, kDeepL.Key, "服务器返回无法识别的内容"},
        {"no key", fake::Mode::Normal, "", "未配置密钥"},
    };
    for (const auto &[what, mode, key, reason] : cases) {
        fake::DeepLService service;
        service.M = mode;
        LocalHttpServer server(service);
        SCOPED_TRACE(what);
        json doc = Ask(DeepLConfig(server, key), "hello");
        ExpectFailure(doc, "DeepL", reason);
        EXPECT_EQ(doc.dump().find(kDeepL.Key), std::string::npos);
    }
}

TEST(BaiduEngine, AnswersAndFailures) {
    LocalHttpServer ok(kBaidu);
    ExpectSuccess(Ask(BaiduConfig(ok), "I went to school by bus yesterday."), "百度翻译", "我昨天坐公共汽车去上学。");
    // One result item per line, joined again; the signature covers the text with its line break and
    // its Chinese as UTF-8, unencoded.
    ExpectSuccess(Ask(BaiduConfig(ok), "Good morning.\nThank you."), "百度翻译", "早上好。\n谢谢。");
    ExpectSuccess(Ask(BaiduConfig(ok), "我喜欢苹果", zh, en), "百度翻译", "I like apples");
    Ask(BaiduConfig(ok), "hello", ja, zh);
    Ask(BaiduConfig(ok), "hello", zh, ko);
    auto seen = ok.ParsedRequests();
    ASSERT_EQ(seen.size(), 5u);
    auto f = fake::ParseForm(seen[0].Body);
    EXPECT_EQ(f["from"], "en");
    EXPECT_EQ(f["to"], "zh");
    EXPECT_EQ(f.count("key"), 0u);  // the key only signs
    EXPECT_EQ(seen[0].Body.find(kBaidu.Key), std::string::npos);
    EXPECT_EQ(fake::ParseForm(seen[3].Body)["from"], "jp");
    EXPECT_EQ(fake::ParseForm(seen[4].Body)["to"], "kor");
    EXPECT_NE(f["salt"], fake::ParseForm(seen[1].Body)["salt"]);

    const std::tuple<const char *, fake::Mode, std::string, std::string, std::string> cases[] = {
        {"wrong key", fake::Mode::Normal, kBaidu.AppId, "wrong-key", "密钥无效 (54001)"},
        {"wrong app id", fake::Mode::Normal, "20249999999999999", kBaidu.Key, "密钥无效 (52003)"},
        {"quota", fake::Mode::Quota, kBaidu.AppId, kBaidu.Key, "额度已用完 (54004)"},
        {"malformed", fake::Mode::Malformed, kBaidu.AppId, kBaidu.Key, "服务器返回无法识别的内容"},
        {"no key", fake::Mode::Normal, kBaidu.AppId, "", "未配置密钥"},
    };
    for (const auto &[what, mode, appId, key, reason] : cases) {
        fake::BaiduService service;
        service.M = mode;
        LocalHttpServer server(service);
        SCOPED_TRACE(what);
        json doc = Ask(BaiduConfig(server, appId, key), "hello");
        ExpectFailure(doc, "百度翻译", reason);
        EXPECT_EQ(doc.dump().find(kBaidu.Key), std::string::npos);
    }
}

TEST(OnlineEngines, ADirectionOutsideTheTableFails) {
    LocalHttpServer chat(fake::ChatService{kModelKey}), deepl(kDeepL), baidu(kBaidu);
    for (const auto &[engine, cnfg] :
         {std::pair{"大模型翻译", ModelConfig(chat)}, std::pair{"DeepL", DeepLConfig(deepl)},
          std::pair{"百度翻译", BaiduConfig(baidu)}}) {
        ExpectFailure(Ask(cnfg, "hello", en, 1031), engine, "不支持该翻译方向");  // German
        ExpectFailure(Ask(cnfg, "hello", en, en), engine, "不支持该翻译方向");
    }
    EXPECT_TRUE(chat.ParsedRequests().empty());
    EXPECT_TRUE(deepl.ParsedRequests().empty());
    EXPECT_TRUE(baidu.ParsedRequests().empty());
}

// A service that never answers: Cancel ends the query and the request at
// once; no document follows.
TEST(OnlineEngines, CancelEndsARequestThatNeverGetsAnAnswer) {
    fake::ChatService chatService{kModelKey};
    chatService.M = fake::Mode::Hang;
    fake::DeepLService deeplService;
    deeplService.M = fake::Mode::Hang;
    fake::BaiduService baiduService;
    baiduService.M = fake::Mode::Hang;
    LocalHttpServer chat(chatService), deepl(deeplService), baidu(baiduService);
    for (auto [server, cnfg] : {std::pair{&chat, ModelConfig(chat)}, std::pair{&deepl, DeepLConfig(deepl)},
                                std::pair{&baidu, BaiduConfig(baidu)}}) {
        ProgramFolder folder(cnfg, false);
        EngineLib lib(folder.Install("TextTranslate"));
        Collector c;
        lib.Translate(u"hello", en, zh, &Collector::OnProgress, &c, &Collector::OnResult, &c);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (server->SilentStarted() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(server->SilentStarted(), 1);
        EXPECT_FALSE(lib.Completed() & 0xFF);
        lib.Cancel();
        EXPECT_TRUE(lib.Completed() & 0xFF);
        // The connection is given up well before any time-out of the engine
        // (the shortest is 15 s without a byte) could end it.
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server->SilentEnded() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(server->SilentEnded(), 1);
        std::lock_guard lock(c.Mu);
        EXPECT_TRUE(c.Docs.empty());
    }
}

// The settings dialog's test of a service runs the same engines.
TEST(OnlineEngines, ATrialRequestWithUnsavedSettings) {
    LocalHttpServer chat(fake::ChatService{kModelKey});
    auto r = pellora::text::TryOnlineEngine(
        "大模型翻译", {{"BaseUrl", chat.Url("/v1")}, {"Model", "qwen2.5:7b"}, {"ApiKey", kModelKey}}, "hello", en, zh,
        nullptr);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Text, "你好");
    r = pellora::text::TryOnlineEngine("大模型翻译",
                                       {{"BaseUrl", chat.Url("/v1")}, {"Model", "qwen2.5:7b"}, {"ApiKey", "nope"}},
                                       "hello", en, zh, nullptr);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, "密钥无效 (401)");
}

}  // namespace
