// The text library's online engines against local servers that behave like
// the real services: answers, the reasons of failures, cancel, time-outs, and
// keys that go to the service only.
#include "tests/enginelibs/FakeServices.h"
#include "tests/enginelibs/Harness.h"

#include "enginelibs/text/Md5.h"
#include "enginelibs/text/OnlineEngines.h"

#include <regex>

namespace {

// Runs the text, dictionary and example libraries against servers started inside the test. A test
// first starts a LocalHttpServer, because the settings text built by the Config helpers holds that
// server's address. Ask or AskModelIn then installs a library beside those settings, runs one
// query and returns its document. The checks look at both ends: the document that came out, and
// the requests the server recorded. The cancel tests drive the library by hand through a
// Collector, and some tests call the pellora::text functions directly, without a library or a
// settings file.
constexpr int zh = 2052, en = 1033, ja = 1041, ko = 1042;

using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

// Shares its first three characters with the wrong key in FailuresCarryAReason, so one search
// there finds either key in a document.
const std::string kModelKey = "sk-local-7f3a9b";
// The settings builders below take their default key and app id from these two objects, so default
// settings match a default service.
const fake::DeepLService kDeepL;
const fake::BaiduService kBaidu;

// A settings file with one online engine switched on.
std::string Config(const std::string &engine, const std::string &section) {
    // For "DeepL" this gives DeepL=1 and =0 for the other four, then a [DeepL] section holding the
    // given lines. The name has to match one of the list exactly; with any other name all five
    // switches stay 0.
    std::string switches = "[TextTS]\r\n";
    for (const char *e : {"逐词直译", "LibreTranslate", "大模型翻译", "DeepL", "百度翻译"})
        switches += std::string(e) + (engine == e ? "=1\r\n" : "=0\r\n");
    return switches + "[" + engine + "]\r\n" + section;
}
// BaseUrl ends in a slash here, while other tests give it without one, so both spellings are
// exercised. `extra` lands in the same section after ApiKey and must consist of whole lines ending
// in CR LF.
std::string ModelConfig(const LocalHttpServer &s, const std::string &key = kModelKey, const std::string &extra = {}) {
    return Config("大模型翻译", "BaseUrl=" + s.Url("/v1") + "/\r\nModel=qwen2.5:7b\r\nApiKey=" + key + "\r\n" + extra);
}
// An empty key still writes the AuthKey line, with nothing after the equals sign; the "no key"
// case relies on that.
std::string DeepLConfig(const LocalHttpServer &s, const std::string &key = kDeepL.Key) {
    return Config("DeepL", "AuthKey=" + key + "\r\nUrl=" + s.Url() + "\r\n");
}
// Url carries the full path of the translate call here, whereas DeepLConfig passes the server's
// address without a path.
std::string BaiduConfig(const LocalHttpServer &s, const std::string &appId = kBaidu.AppId,
                        const std::string &key = kBaidu.Key) {
    return Config("百度翻译",
                  "AppId=" + appId + "\r\nKey=" + key + "\r\nUrl=" + s.Url("/api/trans/vip/translate") + "\r\n");
}

// A document without the field counts as final, so final documents need not mention it.
bool IsPartial(const json &doc) { return doc.value("Partial", false); }

// One query on a fresh library; its final document. A streamed answer may
// come before it as partial documents, never after it.
json Ask(const std::string &cnfg, const std::string &text, int src = en, int tar = zh,
         std::vector<json> *partials = nullptr) {
    // The folder is declared before the library, so the library object is destroyed first and the
    // folder it was installed in goes last.
    ProgramFolder folder(cnfg, false);
    EngineLib lib(folder.Install("TextTranslate"));
    auto docs = RunQuery(lib, text, src, tar);
    EXPECT_FALSE(docs.empty()) << text;
    // Without this return the code below would call back() and end() - 1 on an empty vector. The
    // caller gets a null document, on which value() in the Expect helpers throws, so the test
    // cannot pass by accident.
    if (docs.empty()) return json();
    // With three documents this checks numbers 0 and 1; the last is checked on its own below,
    // since it must be the final one.
    for (std::size_t i = 0; i + 1 < docs.size(); ++i) EXPECT_TRUE(IsPartial(docs[i])) << docs[i].dump();
    EXPECT_FALSE(IsPartial(docs.back())) << docs.back().dump();
    if (partials) partials->assign(docs.begin(), docs.end() - 1);
    return docs.back();
}

// The result must be an array of exactly one string, so an answer split over several entries fails
// even if its text is right.
void ExpectSuccess(const json &doc, const std::string &engine, const std::string &text) {
    EXPECT_EQ(doc.value("EngineName", ""), engine);
    EXPECT_TRUE(doc.value("Successed", false)) << doc.dump();
    EXPECT_EQ(doc["result"], json::array({text})) << doc.dump();
    EXPECT_FALSE(doc.contains("Error"));
}
// The default for a missing "Successed" is true here and false in ExpectSuccess, so a document
// without the flag passes neither helper. The reason is compared as a whole, including the code in
// brackets.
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
    // Eighty bytes do not fit in one 64-byte MD5 block, so this is the input that carries state
    // from one block to the next.
    EXPECT_EQ(Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    // Baidu's documented example: appid 2015063000000001, q apple, salt 1435660288, key 12345678.
    EXPECT_EQ(Md5Hex("2015063000000001apple143566028812345678"), "f89f9594663708c1605f3d736d01d2d4");
}

TEST(ModelEngine, AnswersAsTheServiceSays) {
    // One server serves all three queries although each Ask loads a fresh library, so its list of
    // requests grows over the whole test.
    LocalHttpServer server(fake::ChatService{kModelKey});
    ExpectSuccess(Ask(ModelConfig(server), "I went to school by bus yesterday."), "大模型翻译",
                  "我昨天坐公共汽车去上学。");
    ExpectSuccess(Ask(ModelConfig(server), "我喜欢苹果", zh, en), "大模型翻译", "I like apples");
    // Line breaks survive.
    ExpectSuccess(Ask(ModelConfig(server), "Good morning.\nThank you."), "大模型翻译", "早上好。\n谢谢。");

    auto seen = server.ParsedRequests();
    // An ASSERT rather than an EXPECT, since the lines below index into the list.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Header("authorization"), "Bearer " + kModelKey);
    json body = json::parse(seen[0].Body);
    // Message 0 holds the instructions and message 1 the bare text, so what the user typed is not
    // mixed into the prompt.
    EXPECT_EQ(body["messages"][1]["content"], "I went to school by bus yesterday.");
    const std::string prompt = body["messages"][0]["content"];
    EXPECT_NE(prompt.find("from English to Simplified Chinese"), std::string::npos) << prompt;
}

TEST(ModelEngine, ALocalServerWithoutKeyGetsNoAuthorization) {
    LocalHttpServer server(fake::ChatService{});
    ExpectSuccess(Ask(ModelConfig(server, ""), "hello"), "大模型翻译", "你好");
    ASSERT_EQ(server.ParsedRequests().size(), 1u);
    // The header has to be absent altogether; a "Bearer " with an empty key after it would still
    // count as 1.
    EXPECT_EQ(server.ParsedRequests()[0].Headers.count("authorization"), 0u);
}

TEST(ModelEngine, WhatIsPlainlyNotTheTranslationIsRemoved) {
    // Each function gets the right translation and wraps it as a chatty model might. Every case
    // must therefore come out as the same two lines, with the line break inside the text kept
    // while those around it go.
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
        // Say changes only how the answer is worded; the key check and the translation stay those
        // of the normal service.
        service.Say = say;
        LocalHttpServer server(service);
        json doc = Ask(ModelConfig(server), "Good morning.\nThank you.");
        SCOPED_TRACE(what);
        ExpectSuccess(doc, "大模型翻译", "早上好。\n谢谢。");
    }
    // Quotes that belong to the text stay.
    EXPECT_EQ(pellora::text::CleanModelAnswer("“你好”", "\"hello\""), "“你好”");
    // The quotes enclose one word and not the whole answer, so there is no outer pair to strip.
    EXPECT_EQ(pellora::text::CleanModelAnswer("他说“好”，然后走了", "x"), "他说“好”，然后走了");
    // The answer opens with a word and a colon, much like the "翻译：" preface above, but here that
    // belongs to the translation.
    EXPECT_EQ(pellora::text::CleanModelAnswer("注意：小心", "Caution: careful"), "注意：小心");
}

TEST(ModelEngine, FailuresCarryAReason) {
    struct Case {
        const char *What;
        fake::Mode M;
        std::string Key;  // what the settings hold
        std::string Reason;
    };
    // The service expects kModelKey throughout. The first two cases change what the settings send,
    // the last two what the service does with a good key. An empty key is reported like a wrong
    // one, because it is the server's 401 that decides and not a check of the settings.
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
        // Covers the wrong key as well as the good one, so no failure document may echo the key
        // that was sent.
        EXPECT_EQ(doc.dump().find("sk-"), std::string::npos);
    }
    // A model the server does not have.
    LocalHttpServer server(fake::ChatService{kModelKey, "llama3"});
    // The service knows only "llama3" while ModelConfig asks for another model, so the key is
    // accepted and the model is what fails.
    ExpectFailure(Ask(ModelConfig(server), "hello"), "大模型翻译", "服务地址或模型不存在 (404)");
    // Settings missing: no request at all.
    ExpectFailure(Ask(Config("大模型翻译", "Model=qwen2.5:7b\r\n"), "hello"), "大模型翻译", "未配置服务地址");
    // The address is given this time, so the missing model name alone has to stop the query before
    // a connection is made.
    ExpectFailure(Ask(Config("大模型翻译", "BaseUrl=" + server.Url("/v1") + "\r\n"), "hello"), "大模型翻译",
                  "未配置模型");
    // The one request is the 404 above. The query without a model had this server's address and
    // would have made it two.
    EXPECT_EQ(server.ParsedRequests().size(), 1u);
    // Nobody listening.
    ExpectFailure(Ask(Config("大模型翻译", "BaseUrl=http://127.0.0.1:" + std::to_string(LocalHttpServer::UnusedPort()) +
                                               "/v1\r\nModel=m\r\n"),
                      "hello"),
                  "大模型翻译", "无法连接服务器");
}

TEST(ModelEngine, TheOverallLimitIsASetting) {
    fake::ChatService service{kModelKey};
    // The connection succeeds and then nothing comes back, so the engine's own limit is what must
    // end the query. The reason differs from "无法连接服务器", which is for a server that cannot be
    // reached.
    service.M = fake::Mode::Hang;
    LocalHttpServer server(service);
    ExpectFailure(Ask(ModelConfig(server, kModelKey, "Timeout=1\r\n"), "hello"), "大模型翻译", "连接超时");
}

// ---- streamed answers ----

const std::string kLongAnswer =
    "我昨天坐公共汽车去上学。路上人很多，车开得很慢，我差点迟到了。老师没有批评我，只是笑了笑。";

// A stand-in that streams `body` (built from the request's answer) as given.
std::string StreamConfig(const LocalHttpServer &s, const std::string &extra = {}) {
    // No key is set, because the servers in the streaming tests do not check one.
    return ModelConfig(s, "", extra);
}

TEST(ModelStream, TheAnswerGrowsInPartialDocumentsAtASteadyPace) {
    // One token per event, sent in pieces of 37 bytes that cut through
    // events and characters alike, 5 ms apart: a second or more in all.
    const auto tokens = fake::Tokens(kLongAnswer, 1);
    // The reply comes as a stream only because the request asked for one, so the handler checks
    // both signs of that: the "stream" field and the Accept header.
    LocalHttpServer server([&](const Request &r) {
        EXPECT_TRUE(json::parse(r.Body).value("stream", false));
        EXPECT_NE(r.Header("accept").find("text/event-stream"), std::string::npos);
        return fake::EventStream(fake::ChatEvents(tokens)).Slowly(37, std::chrono::milliseconds(5));
    });
    std::vector<json> partials;
    const auto start = std::chrono::steady_clock::now();
    json last = Ask(StreamConfig(server), "I went to school by bus yesterday.", en, zh, &partials);
    // Measured around the whole Ask, including the loading of the library, so it is never shorter
    // than the time the answer took to grow.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ExpectSuccess(last, "大模型翻译", kLongAnswer);
    // Shown while it grew, each time a longer beginning of the answer, at
    // most once per 100 ms however fast the tokens come.
    ASSERT_GE(partials.size(), 2u);
    // If Ask took 1250 ms, at most 1250 / 100 + 1 = 13 partial documents are allowed. The extra
    // one is for a first document shown at once.
    EXPECT_LE(partials.size(), std::size_t(took.count() / 100 + 1)) << took.count() << " ms";
    std::string before;
    for (const json &p : partials) {
        EXPECT_TRUE(p.value("Successed", false));
        EXPECT_EQ(p.value("EngineName", ""), "大模型翻译");
        const std::string text = p["result"][0];
        // rfind with position 0 can match only at the start, so this asks whether the partial text
        // is a beginning of the full answer.
        EXPECT_EQ(kLongAnswer.rfind(text, 0), 0u) << text;
        // Strictly longer, counted in bytes. As `before` starts empty, the first partial document
        // must already hold some text.
        EXPECT_GT(text.size(), before.size());
        before = text;
    }
}

TEST(ModelStream, OddStreamsAndBrokenOnes) {
    const std::string answer = "你好，世界";
    const std::string events = fake::ChatEvents(fake::Tokens(answer));
    // A position in the bytes of the event stream, not in the answer; `arrived` turns it into the
    // text received by then.
    const std::size_t half = events.size() / 2 + 3;
    struct Case {
        const char *What;
        Reply Answer;
        std::string Extra;     // settings
        std::string Expected;  // final text, or "" for a failure
        std::string Reason;    // of the failure
    };
    // The bracket is left open: the cases append the reason and the closing "）", as in "连接中断）".
    const std::string brokenOff = "\n\n（回答中断：";
    // The text that arrived before `half` bytes of the stream.
    auto arrived = [&](std::size_t bytes) {
        // Uses the library's own stream reader, so the expected text follows the cut wherever it
        // falls. If the wording of the events changes, `half` and the expected text move together.
        pellora::text::ChatStreamReader r;
        r.Feed(std::string_view(events).substr(0, bytes));
        return r.Text();
    };
    // Once some text has arrived, a broken stream still counts as a success, with the note and its
    // reason appended. With no text at all, as in the case that is silent from the start, it is a
    // failure with a plain reason. Either a finish reason or [DONE] is enough to make an answer
    // complete; with both missing it is marked as incomplete.
    const Case cases[] = {
        {"one byte at a time", fake::EventStream(events).Slowly(1, std::chrono::milliseconds(0)), "", answer, ""},
        {"CR LF lines, comments and other fields",
         fake::EventStream(": keep-alive\r\nevent: message\r\nid: 1\r\n" +
                           std::regex_replace(events, std::regex("\n"), "\r\n")),
         "", answer, ""},
        {"finish reason without [DONE]", fake::EventStream(fake::ChatEvents(fake::Tokens(answer), true, false)), "",
         answer, ""},
        {"[DONE] without finish reason", fake::EventStream(fake::ChatEvents(fake::Tokens(answer), false, true)), "",
         answer, ""},
        {"connection lost mid-stream", fake::EventStream(events).BreakAfter(half), "",
         arrived(half) + brokenOff + "连接中断）", ""},
        {"never says it is complete", fake::EventStream(fake::ChatEvents(fake::Tokens(answer), false, false)), "",
         answer + brokenOff + "回答不完整）", ""},
        {"falls silent mid-stream", fake::EventStream(events).StallAfter(half), "Timeout=1\r\n",
         arrived(half) + brokenOff + "连接超时）", ""},
        {"silent from the start", fake::EventStream(events).StallAfter(0), "Timeout=1\r\n", "", "连接超时"},
        {"events that are no JSON", fake::EventStream("data: {\"choices\":[{\"delta\":\n\ndata: nonsense\n\n"), "", "",
         "服务器返回无法识别的内容"},
        {"events of another format",
         fake::EventStream("data: {\"message\":{\"content\":\"你好\"},\"done\":false}\n\ndata: [DONE]\n\n"), "", "",
         "服务器返回无法识别的内容"},
        {"an error event", fake::EventStream("data: {\"error\":{\"message\":\"model crashed\"}}\n\n"), "", "",
         "服务器返回无法识别的内容"},
        {"a page instead of a stream", Reply::Ok("<html>hello</html>").Header("Content-Type", "text/html"), "", "",
         "服务器返回无法识别的内容"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // The same canned reply goes to whatever is asked. Each case gets its own server, so a
        // broken connection cannot affect the next one.
        LocalHttpServer server([&](const Request &) { return c.Answer; });
        json doc = Ask(StreamConfig(server, c.Extra), "hello");
        if (c.Expected.empty())
            ExpectFailure(doc, "大模型翻译", c.Reason);
        else
            ExpectSuccess(doc, "大模型翻译", c.Expected);
    }
    // A server that cannot stream answers in one piece, as before.
    fake::ChatService whole;
    // The engine still asks for a stream, and must accept an ordinary JSON answer in its place.
    whole.Streams = false;
    LocalHttpServer server(whole);
    ExpectSuccess(Ask(StreamConfig(server), "hello"), "大模型翻译", "你好");
}

// Cancel during a stream ends the request at once: the server sees the
// connection go, and no document follows, partial or not.
TEST(ModelStream, CancelEndsTheStream) {
    // Set from the server's callback and polled by the test, hence atomic. It is declared before
    // the server, whose handler refers to it, so it also outlives the server.
    std::atomic<bool> halfWay{false};
    LocalHttpServer server([&](const Request &) {
        return fake::EventStream(fake::ChatEvents(fake::Tokens(kLongAnswer, 1)))
            .Slowly(40, std::chrono::milliseconds(20))
            .AtHalfWay([&] { halfWay = true; });
    });
    ProgramFolder folder(StreamConfig(server), false);
    EngineLib lib(folder.Install("TextTranslate"));
    Collector c;
    // Returns while the answer is still on its way; the documents reach the collector through the
    // callback.
    lib.Translate(u"hello", en, zh, &Collector::OnProgress, &c, &Collector::OnResult, &c);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline keeps a stream that never gets half way from hanging the test; the ASSERT below
    // then reports it.
    while (!halfWay && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(halfWay);
    // The query must still be running at this point, or the Cancel below would prove nothing.
    EXPECT_FALSE(lib.Completed() & 0xFF);
    lib.Cancel();
    // Checked without any waiting: the query has to count as finished by the time Cancel returns.
    EXPECT_TRUE(lib.Completed() & 0xFF);
    std::size_t seen;
    {
        // The lock is given up again before the sleep below, so that a late document could still
        // be added and be noticed.
        std::lock_guard lock(c.Mu);
        seen = c.Docs.size();
        for (const json &d : c.Docs) EXPECT_TRUE(IsPartial(d)) << d.dump();
    }
    // Partial documents come at most once per 100 ms, so a stream still running would have had
    // time for about three more.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard lock(c.Mu);
    EXPECT_EQ(c.Docs.size(), seen);
}

// ---- 大模型释义 and 大模型例句 ----

Reply ChatAnswer(const std::string &content) {
    // A complete answer in one piece, with a single finished choice. The content is a string, so
    // when it holds JSON the engine has to parse twice: first the reply, then the text inside it.
    return Reply::Json(json{{"choices", json::array({{{"index", 0},
                                                      {"message", {{"role", "assistant"}, {"content", content}}},
                                                      {"finish_reason", "stop"}}})}}
                           .dump());
}

// One query of the dictionary or example library with only its language
// model engine switched on; its document.
json AskModelIn(const std::string &library, const LocalHttpServer &s, const std::string &text, int src = en,
                int tar = zh) {
    // Any name other than "DictTranslate" gets the settings of the example library.
    const bool dict = library == "DictTranslate";
    // The engine's own switch stands in the library's section, but its address and model are read
    // from the [大模型翻译] section that the text library uses too. The other engines are off, so every
    // document must come from the language model.
    const std::string cnfg = std::string(dict ? "[DictTS]\r\nECDICT=0\r\nCC-CEDICT=0\r\nWordNet=0\r\nEDICT=0\r\n"
                                                "Hanja=0\r\n大模型释义=1\r\n"
                                              : "[ExamTS]\r\nWordNet 例句=0\r\nECDICT 词组=0\r\nCC-CEDICT 词组=0\r\n"
                                                "大模型例句=1\r\n") +
                             "[大模型翻译]\r\nBaseUrl=" + s.Url("/v1") + "\r\nModel=qwen2.5:7b\r\n";
    ProgramFolder folder(cnfg, false);
    EngineLib lib(folder.Install(library));
    auto docs = RunQuery(lib, text, src, tar);
    // Exactly one: these answers are not streamed, so partial documents would be wrong here.
    EXPECT_EQ(docs.size(), 1u);
    return docs.empty() ? json() : docs[0];
}

TEST(ModelModes, AnExplanationInTheAskedShapeOrAFailureWithItsReason) {
    const std::string good =
        R"({"senses":[{"pos":"v.","meanings":["跑","奔跑"]},{"pos":"n.","meanings":["跑步"]}],)"
        R"("collocations":[{"phrase":"run a business","meaning":"经营企业"}]})";
    // Each sense becomes one entry with its part of speech and meanings. The collocations are
    // gathered in a last entry named "常用搭配", each as the phrase, two spaces and its meaning.
    const json expected = json::array({{{"Cixing", "v."}, {"Explain", {"跑", "奔跑"}}},
                                       {{"Cixing", "n."}, {"Explain", {"跑步"}}},
                                       {{"Cixing", "常用搭配"}, {"Explain", {"run a business  经营企业"}}}});
    struct Case {
        const char *What;
        std::string Content;
        std::string Reason;  // "" = success
    };
    // One bad part rejects the whole answer: a collocation without a meaning fails although the
    // sense beside it is good, and a meaning of a single space counts as none. The reason names
    // the field that did not fit, and text that is not JSON has a reason of its own.
    const Case cases[] = {
        {"as asked", good, ""},
        {"in a code fence", "```json\n" + good + "\n```", ""},
        {"prose", "Sure! \"run\" means 跑.", "回答不是要求的 JSON"},
        {"no senses", R"({"senses":[],"collocations":[]})", "回答格式不符（senses）"},
        {"meanings no strings", R"({"senses":[{"pos":"v.","meanings":[1,2]}]})", "回答格式不符（meanings）"},
        {"a sense without meanings", R"({"senses":[{"pos":"v.","meanings":[" "]}]})", "回答格式不符（meanings）"},
        {"another shape", R"({"word":"run","definition":"跑"})", "回答格式不符（senses）"},
        {"a collocation half given", R"({"senses":[{"pos":"v.","meanings":["跑"]}],"collocations":[{"phrase":"x"}]})",
         "回答格式不符（collocations）"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        LocalHttpServer server([&](const Request &) { return ChatAnswer(c.Content); });
        json doc = AskModelIn("DictTranslate", server, "run");
        EXPECT_EQ(doc.value("EngineName", ""), "大模型释义");
        if (c.Reason.empty()) {
            EXPECT_TRUE(doc.value("Successed", false)) << doc.dump();
            EXPECT_EQ(doc["result"], expected);
        } else {
            ExpectFailure(doc, "大模型释义", c.Reason);
        }
        // The request asks for the shape as a schema, and in Chinese for an English word.
        auto seen = server.ParsedRequests();
        // A reply in the wrong shape is reported at once and not asked for a second time.
        ASSERT_EQ(seen.size(), 1u);
        json body = json::parse(seen[0].Body);
        EXPECT_EQ(body["response_format"]["type"], "json_schema");
        EXPECT_TRUE(body["response_format"]["json_schema"]["schema"]["properties"].contains("senses"));
        // The default is true, so leaving the field out would fail; the request has to say false
        // outright.
        EXPECT_FALSE(body.value("stream", true));
        const std::string prompt = body["messages"][0]["content"];
        EXPECT_NE(prompt.find("English word"), std::string::npos);
        EXPECT_NE(prompt.find("in Simplified Chinese"), std::string::npos);
    }
    // A server that does not take a schema is asked again without one.
    LocalHttpServer plain([&](const Request &r) {
        // Refuses with 400 as long as the request carries a schema, so success is possible only
        // through a second request without it.
        if (json::parse(r.Body).contains("response_format"))
            return Reply::Json(R"({"error":{"message":"response_format not supported"}})", 400);
        return ChatAnswer(good);
    });
    json doc = AskModelIn("DictTranslate", plain, "跑", zh, en);
    EXPECT_TRUE(doc.value("Successed", false)) << doc.dump();
    // One refused and one answered. The second prompt is checked next, because without a schema it
    // is all that tells the model what to return.
    ASSERT_EQ(plain.ParsedRequests().size(), 2u);
    EXPECT_NE(json::parse(plain.ParsedRequests()[1].Body)["messages"][0]["content"].get<std::string>().find(
                  "Simplified Chinese word"),
              std::string::npos);
}

TEST(ModelModes, SentencePairsEachSideInItsLanguage) {
    struct Case {
        const char *What;
        std::string Content;
        std::string Reason;
    };
    // The query runs from English to Chinese, so "source" must be the English side. The swapped
    // pair is well formed and fails only for its languages, which is why its reason differs from
    // that of a missing side.
    const Case cases[] = {
        {"as asked",
         R"({"sentences":[{"source":"I run every morning.","target":"我每天早上跑步。"},)"
         R"({"source":"She runs a small shop.","target":"她经营一家小店。"}]})",
         ""},
        {"sides swapped", R"({"sentences":[{"source":"我每天早上跑步。","target":"I run every morning."}]})",
         "回答格式不符（语言）"},
        {"a side missing", R"({"sentences":[{"source":"I run."}]})", "回答格式不符（sentences）"},
        {"no sentences", R"({"sentences":"I run."})", "回答格式不符（sentences）"},
        {"not JSON", "I run every morning. 我每天早上跑步。", "回答不是要求的 JSON"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        LocalHttpServer server([&](const Request &) { return ChatAnswer(c.Content); });
        json doc = AskModelIn("ExamTranslate", server, "run");
        if (c.Reason.empty()) {
            EXPECT_TRUE(doc.value("Successed", false)) << doc.dump();
            // Guards the index 1 used below; both pairs must survive, in the order given.
            ASSERT_EQ(doc["result"].size(), 2u);
            EXPECT_EQ(doc["result"][1]["Source"], "She runs a small shop.");
            EXPECT_EQ(doc["result"][1]["Target"], "她经营一家小店。");
        } else {
            ExpectFailure(doc, "大模型例句", c.Reason);
        }
    }
}

// ---- the models a server offers ----

TEST(ModelServers, ListsOfBothKindsOfServer) {
    // An OpenAI-compatible server (llama.cpp, LM Studio, a hosted service).
    LocalHttpServer openai([](const Request &r) {
        if (r.Target != "/v1/models") return Reply::Json(R"({"error":"not found"})", 404);
        if (r.Header("authorization") != "Bearer sk-x") return Reply::Json(R"({"error":"bad key"})", 401);
        return Reply::Json(
            R"({"object":"list","data":[{"id":"gpt-4o-mini","object":"model"},{"id":"qwen2.5:7b"},{"id":"gpt-4o-mini"}]})");
    });
    // The address ends in a slash, yet the server answers nothing but "/v1/models", so the slash
    // must not be doubled when the path is added.
    auto list = pellora::text::ListModels(openai.Url("/v1/"), "sk-x", nullptr);
    // The server lists three entries, two with the same id. The repeated one is dropped and the
    // order of first appearance is kept.
    EXPECT_EQ(list.Models, (std::vector<std::string>{"gpt-4o-mini", "qwen2.5:7b"}));
    EXPECT_EQ(pellora::text::ListModels(openai.Url("/v1"), "sk-wrong", nullptr).Error, "密钥无效 (401)");

    // An older Ollama: no OpenAI list, its own at the root.
    LocalHttpServer ollama([](const Request &r) {
        if (r.Target == "/api/tags")
            return Reply::Json(R"({"models":[{"name":"qwen2.5:7b","model":"qwen2.5:7b","size":4683087332},)"
                               R"({"name":"llama3.2:3b"},{"name":"bad\nname"},{"size":1}]})");
        return Reply::Status(404, "Not Found", "404 page not found");
    });
    list = pellora::text::ListModels(ollama.Url("/v1"), "", nullptr);
    EXPECT_TRUE(list.Error.empty()) << list.Error;
    // Of the four entries, the one whose name contains a line break and the one without a name are
    // left out.
    EXPECT_EQ(list.Models, (std::vector<std::string>{"qwen2.5:7b", "llama3.2:3b"}));
    // First "/v1/models", which gives 404, then "/api/tags", for which the "/v1" of the base
    // address is dropped.
    EXPECT_EQ(ollama.ParsedRequests().size(), 2u);

    // Nothing there, or something that is no model server.
    const std::string nobody = "http://127.0.0.1:" + std::to_string(LocalHttpServer::UnusedPort()) + "/v1";
    // Two failures were possible here, one for each kind of list; the caller sees the reason for
    // the unreachable server.
    EXPECT_EQ(pellora::text::ListModels(nobody, "", nullptr).Error, "无法连接服务器");
    LocalHttpServer page([](const Request &) { return Reply::Ok("<html></html>"); });
    EXPECT_TRUE(pellora::text::ListModels(page.Url("/v1"), "", nullptr).Models.empty());

    // The first address that answers with models is the server found.
    EXPECT_EQ(pellora::text::FindModelServer({nobody, page.Url("/v1"), ollama.Url("/v1"), openai.Url("/v1")}, nullptr),
              ollama.Url("/v1"));
    // Finding no server is not an error: the result is an empty string.
    EXPECT_EQ(pellora::text::FindModelServer({nobody}, nullptr), "");
    // Where local servers listen: this machine only.
    for (const auto &base : pellora::text::LocalModelServers()) EXPECT_EQ(base.rfind("http://127.0.0.1:", 0), 0u);
}

// The settings dialog's test names the time to the first words.
TEST(ModelServers, ATrialTimesTheFirstWords) {
    LocalHttpServer chat(fake::ChatService{kModelKey});
    // The settings are passed as pairs, so no folder, settings file or library is involved.
    auto r = pellora::text::TryOnlineEngine(
        "大模型翻译", {{"BaseUrl", chat.Url("/v1")}, {"Model", "qwen2.5:7b"}, {"ApiKey", kModelKey}}, "hello", en, zh,
        nullptr);
    EXPECT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Text, "你好");
    // Zero is allowed, since a server on the same machine may answer within a millisecond; -1 is
    // the value for no words at all.
    EXPECT_GE(r.FirstWordsMs, 0);
    // The key is left out, so the server refuses and no first words ever come.
    r = pellora::text::TryOnlineEngine("大模型翻译", {{"BaseUrl", chat.Url("/v1")}, {"Model", "qwen2.5:7b"}}, "hello",
                                       en, zh, nullptr);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.FirstWordsMs, -1);
}

TEST(DeepLEngine, AnswersAndFailures) {
    LocalHttpServer ok(kDeepL);
    ExpectSuccess(Ask(DeepLConfig(ok), "I went to school by bus yesterday."), "DeepL", "我昨天坐公共汽车去上学。");
    ExpectSuccess(Ask(DeepLConfig(ok), "我喜欢苹果", zh, en), "DeepL", "I like apples");
    ExpectSuccess(Ask(DeepLConfig(ok), "Good morning.\nThank you."), "DeepL", "早上好。\n谢谢。");
    auto seen = ok.ParsedRequests();
    ASSERT_EQ(seen.size(), 3u);
    json first = json::parse(seen[0].Body), second = json::parse(seen[1].Body);
    // A list with one entry that holds the whole text.
    EXPECT_EQ(first["text"], json::array({"I went to school by bus yesterday."}));
    EXPECT_EQ(first["source_lang"], "EN");
    EXPECT_EQ(first["target_lang"], "ZH");
    EXPECT_EQ(second["source_lang"], "ZH");
    // English is "EN" as a source but "EN-US" as a target, so one code per language is not enough
    // for both directions.
    EXPECT_EQ(second["target_lang"], "EN-US");

    // Japanese and Korean have codes of their own.
    Ask(DeepLConfig(ok), "hello", ja, zh);
    // The results of these two queries are ignored; they are sent for the language codes in their
    // requests.
    Ask(DeepLConfig(ok), "hello", zh, ko);
    seen = ok.ParsedRequests();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(json::parse(seen[3].Body)["source_lang"], "JA");
    EXPECT_EQ(json::parse(seen[4].Body)["target_lang"], "KO");

    // The service keeps its default key, so the third column decides whether the query is let in.
    // The number in brackets is the HTTP status; without a key there is no number, as the settings
    // alone decide.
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
        // In the quota and malformed cases this very key was sent, so a document that quoted the
        // request would be caught here.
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
    // Three translations and two queries sent for their codes; the checks below index up to 4.
    ASSERT_EQ(seen.size(), 5u);
    auto f = fake::ParseForm(seen[0].Body);
    EXPECT_EQ(f["from"], "en");
    EXPECT_EQ(f["to"], "zh");
    EXPECT_EQ(f.count("key"), 0u);  // the key only signs
    // Searches the raw body, so the key is found under any field name, not just "key".
    EXPECT_EQ(seen[0].Body.find(kBaidu.Key), std::string::npos);
    // Japanese is "jp" and Korean "kor" for this service, unlike the "JA" and "KO" sent to DeepL.
    EXPECT_EQ(fake::ParseForm(seen[3].Body)["from"], "jp");
    EXPECT_EQ(fake::ParseForm(seen[4].Body)["to"], "kor");
    // A new salt is needed for each request, so that the signature changes too; a fixed value
    // would fail here.
    EXPECT_NE(f["salt"], fake::ParseForm(seen[1].Body)["salt"]);

    // The numbers are the service's own error codes, not HTTP statuses. A wrong app id and a wrong
    // key have different codes but share the same words, so the code is what tells them apart.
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
    // All three servers would answer normally, so a failure can only come from the engine's own
    // check of the direction.
    LocalHttpServer chat(fake::ChatService{kModelKey}), deepl(kDeepL), baidu(kBaidu);
    for (const auto &[engine, cnfg] :
         {std::pair{"大模型翻译", ModelConfig(chat)}, std::pair{"DeepL", DeepLConfig(deepl)},
          std::pair{"百度翻译", BaiduConfig(baidu)}}) {
        ExpectFailure(Ask(cnfg, "hello", en, 1031), engine, "不支持该翻译方向");  // German
        // Both languages are in the table here; it is the pair of equal ones that is refused.
        ExpectFailure(Ask(cnfg, "hello", en, en), engine, "不支持该翻译方向");
    }
    // The refusal has to come before anything is sent, so the user's text does not leave the
    // program for a direction that cannot work.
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
    // The pairs hold pointers, so that the loop watches the counters of the very server the
    // settings point to.
    for (auto [server, cnfg] : {std::pair{&chat, ModelConfig(chat)}, std::pair{&deepl, DeepLConfig(deepl)},
                                std::pair{&baidu, BaiduConfig(baidu)}}) {
        ProgramFolder folder(cnfg, false);
        EngineLib lib(folder.Install("TextTranslate"));
        Collector c;
        lib.Translate(u"hello", en, zh, &Collector::OnProgress, &c, &Collector::OnResult, &c);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits until the server has the request in hand. Cancelling earlier might end the query
        // before it ever connected, and the test would then say nothing about a request under way.
        while (server->SilentStarted() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(server->SilentStarted(), 1);
        EXPECT_FALSE(lib.Completed() & 0xFF);
        lib.Cancel();
        // Must hold at once, although the connection itself may take a moment longer to close;
        // that is awaited separately below.
        EXPECT_TRUE(lib.Completed() & 0xFF);
        // The connection is given up well before any time-out of the engine
        // (the shortest is 15 s without a byte) could end it.
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server->SilentEnded() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The count covers the one request of this round, so its connection has ended and no other
        // was opened in its place.
        EXPECT_EQ(server->SilentEnded(), 1);
        std::lock_guard lock(c.Mu);
        // Not even a failure document: a cancelled query ends silently.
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
    // The same server, asked again with another key, must refuse: the second trial may not reuse
    // the settings of the first.
    r = pellora::text::TryOnlineEngine("大模型翻译",
                                       {{"BaseUrl", chat.Url("/v1")}, {"Model", "qwen2.5:7b"}, {"ApiKey", "nope"}},
                                       "hello", en, zh, nullptr);
    EXPECT_FALSE(r.Ok);
    // The same words as the library puts into its document for a wrong key.
    EXPECT_EQ(r.Error, "密钥无效 (401)");
}

}  // namespace
