// The online engines against local servers that speak the services' APIs:
// every failure gives exactly one failed document, never a hang or a crash.
#include <dlfcn.h>

#include <cstdlib>

#include "tests/enginelibs/Harness.h"
#include "tests/support/LocalHttpServer.h"

namespace {

// These codes reach the engines through RunQuery and Translate, and each engine turns them into
// its service's own names. The tests below expect 1033 as "eng" and 2052 as "cmn" for Tatoeba, but
// "en" and "zh" for LibreTranslate.
constexpr int zh = 2052, en = 1033;

using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

// The three results cover three places for a translation: in the first inner list, in the second
// with the first empty, and nowhere. The last must be skipped, so a good answer gives two result
// entries, not three.
const char *kTatoebaOk = R"({"paging":{},"results":[
  {"id":1,"text":"I ate an apple.","lang":"eng","translations":[[{"id":2,"text":"我吃了一个苹果。","lang":"cmn"}],[]]},
  {"id":3,"text":"The apple is red.","lang":"eng","translations":[[],[{"id":4,"text":"苹果是红的。","lang":"cmn"}]]},
  {"id":5,"text":"No translation here.","lang":"eng","translations":[]}]})";

// One table row: the server gives Answer to whatever is asked, and Success is the value expected
// in the document's "Successed" field. What is printed when a check fails.
struct Case {
    const char *What;
    Reply Answer;
    bool Success;
};

// Turns the other two ExamTS entries off, because the tests count documents and expect exactly
// one, from Tatoeba. The url must come without a final slash, since one is added here.
std::string TatoebaConfig(const std::string &url) {
    return "[ExamTS]\r\nCC-CEDICT 词组=0\r\nTatoeba=1\r\n例句库=0\r\n[Tatoeba]\r\nBaseUrl=" + url + "/\r\n";
}

// Leaves LibreTranslate as the one engine switched on in TextTS. The key is a marker: the tests
// look for it in the request body and check that it is absent from the result document.
std::string LibreConfig(const std::string &url) {
    return "[TextTS]\r\n逐词直译=0\r\nLibreTranslate=1\r\n[LibreTranslate]\r\nUrl=" + url + "\r\nApiKey=s3cret-key\r\n";
}

// An engine library loads libcurl only for its first request: the program
// loads the engine libraries before its window shows, and libcurl with its
// own libraries would add to every start. Run in a process of its own, where
// nothing asked for libcurl before.
TEST(LazyCurlDeathTest, AnEngineLibraryLoadsLibcurlForItsFirstRequest) {
    // In this style googletest starts the test program afresh for the child instead of going on
    // from a fork. A libcurl that an earlier test loaded into the parent is therefore not already
    // there in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // RTLD_NOLOAD makes dlopen report whether the library is already in the process without
    // loading it, so the probe doesn't cause what it measures.
    const auto loaded = [] { return dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr; };
    // The parent sees just the exit code, so the child folds three findings into it: libcurl
    // absent once the engine library is open, present after the query, and the query answered.
    // Zero means all three held.
    EXPECT_EXIT(
        {
            LocalHttpServer server([](const Request &) { return Reply::Json(kTatoebaOk); });
            ProgramFolder folder(TatoebaConfig(server.Url()));
            EngineLib lib(folder.Install("ExamTranslate"));
            const bool before = loaded();
            const auto docs = RunQuery(lib, "red apple", en, zh);
            const bool answered = docs.size() == 1 && docs[0]["Successed"].get<bool>();
            std::exit(!before && loaded() && answered ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Tatoeba, AnswersAndFailuresGiveOneDocument) {
    const Case cases[] = {
        {"success", Reply::Json(kTatoebaOk), true},
        {"error status", Reply::Json(R"({"error":"boom"})", 500), false},
        {"malformed JSON", Reply::Json(R"({"results":[{"text":"a")"), false},
        {"unexpected shape", Reply::Json(R"({"results":"none"})"), false},
        {"no results", Reply::Json(R"({"results":[]})"), false},
    };
    for (const auto &c : cases) {
        // The handler refers to the current row, which outlives the server, as both end with this
        // turn of the loop. The server is declared before the library, so it is destroyed after
        // it.
        LocalHttpServer server([&](const Request &) { return c.Answer; });
        ProgramFolder folder(TatoebaConfig(server.Url()));
        EngineLib lib(folder.Install("ExamTranslate"));
        auto docs = RunQuery(lib, "red apple", en, zh);
        // An ASSERT, because the lines below index docs[0].
        ASSERT_EQ(docs.size(), 1u) << c.What;
        EXPECT_EQ(docs[0]["EngineName"], "Tatoeba");
        EXPECT_EQ(docs[0]["Successed"].get<bool>(), c.Success) << c.What;
        if (c.Success) {
            ASSERT_EQ(docs[0]["result"].size(), 2u);
            EXPECT_EQ(docs[0]["result"][0]["Source"], "I ate an apple.");
            EXPECT_EQ(docs[0]["result"][0]["Target"], "我吃了一个苹果。");
            EXPECT_EQ(docs[0]["result"][1]["Target"], "苹果是红的。");
            // One request exactly: a successful query is neither repeated nor split up.
            auto seen = server.ParsedRequests();
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].Method, "GET");
            // rfind with position 0 can match only at the start, so a result of 0 means "begins
            // with". The blank in "red apple" has to arrive as %20, not as a plus sign.
            EXPECT_EQ(seen[0].Target.rfind("/en/api_v0/search?", 0), 0u) << seen[0].Target;
            EXPECT_NE(seen[0].Target.find("from=eng"), std::string::npos);
            EXPECT_NE(seen[0].Target.find("to=cmn"), std::string::npos);
            EXPECT_NE(seen[0].Target.find("query=red%20apple"), std::string::npos) << seen[0].Target;
        }
    }
}

TEST(Tatoeba, RefusedConnectionAndUnservedLanguage) {
    // The port was free a moment ago and has no listener, so the connection is refused at once
    // instead of timing out.
    ProgramFolder folder(TatoebaConfig("http://127.0.0.1:" + std::to_string(LocalHttpServer::UnusedPort())));
    EngineLib lib(folder.Install("ExamTranslate"));
    auto docs = RunQuery(lib, "apple", en, zh);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(docs[0]["Successed"].get<bool>());
    // The same loaded library takes a second query, so a failure must leave it usable.
    docs = RunQuery(lib, "apple", en, 1031);  // German: not a language of ours
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(docs[0]["Successed"].get<bool>());
}

TEST(LibreTranslate, AnswersAndFailuresGiveOneDocument) {
    const Case cases[] = {
        {"success", Reply::Json(R"({"translatedText":"I like apples"})"), true},
        {"error status", Reply::Json(R"({"error":"Invalid API key"})", 403), false},
        {"malformed JSON", Reply::Json("<html>not json"), false},
        {"missing field", Reply::Json(R"({"translated":"x"})"), false},
    };
    for (const auto &c : cases) {
        LocalHttpServer server([&](const Request &) { return c.Answer; });
        ProgramFolder folder(LibreConfig(server.Url()));
        EngineLib lib(folder.Install("TextTranslate"));
        auto docs = RunQuery(lib, "我喜欢苹果", zh, en);
        ASSERT_EQ(docs.size(), 1u) << c.What;
        EXPECT_EQ(docs[0]["EngineName"], "LibreTranslate");
        EXPECT_EQ(docs[0]["Successed"].get<bool>(), c.Success) << c.What;
        // Unlike the Tatoeba test, the request is checked for the failing rows too: whatever the
        // answer, one POST with the full body must have gone out.
        auto seen = server.ParsedRequests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].Method, "POST");
        EXPECT_EQ(seen[0].Target, "/translate");
        json body = json::parse(seen[0].Body);
        EXPECT_EQ(body["q"], "我喜欢苹果");
        EXPECT_EQ(body["source"], "zh");
        EXPECT_EQ(body["target"], "en");
        EXPECT_EQ(body["api_key"], "s3cret-key");
        if (c.Success) {
            // A LibreTranslate result entry is a plain string, while Tatoeba's entries are objects
            // with Source and Target.
            EXPECT_EQ(docs[0]["result"][0], "I like apples");
        }
        // The key goes to the service only, never into a result document.
        EXPECT_EQ(docs[0].dump().find("s3cret"), std::string::npos);
    }
}

TEST(LibreTranslate, TheKeyIsNotSentOnThroughARedirect) {
    // This server would give a good answer, so a client that followed the redirect would show up
    // both as a success and as a request seen here.
    LocalHttpServer elsewhere([](const Request &) { return Reply::Json(R"({"translatedText":"x"})"); });
    // Status 307 tells a client to repeat the same method and body at the new address. Following
    // it would thus post the body, with the api_key in it, to the other server.
    LocalHttpServer service(
        [&](const Request &) { return Reply::Json("", 307).Header("Location", elsewhere.Url("/translate")); });
    ProgramFolder folder(LibreConfig(service.Url()));
    EngineLib lib(folder.Install("TextTranslate"));
    auto docs = RunQuery(lib, "hello", en, zh);
    // The redirect itself counts as a failed answer and gives the usual single document.
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(docs[0]["Successed"].get<bool>());
    EXPECT_EQ(service.Requests().size(), 1u);
    EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST(LibreTranslate, RefusedConnectionAndCancelDuringARequest) {
    {
        ProgramFolder folder(LibreConfig("http://127.0.0.1:" + std::to_string(LocalHttpServer::UnusedPort())));
        EngineLib lib(folder.Install("TextTranslate"));
        auto docs = RunQuery(lib, "hello", en, zh);
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_FALSE(docs[0]["Successed"].get<bool>());
    }
    // A service that does not answer: Cancel ends the query without a document.
    std::atomic<bool> release{false};
    // The handler holds the reply back until release is set, which keeps the query in flight while
    // the test cancels it.
    LocalHttpServer server([&](const Request &) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Reply::Json(R"({"translatedText":"late"})");
    });
    ProgramFolder folder(LibreConfig(server.Url()));
    EngineLib lib(folder.Install("TextTranslate"));
    Collector c;
    // Translate is called directly because it returns while the request is still pending, which
    // leaves the test free to call Cancel. The collector is handed over as the context pointer for
    // both callbacks.
    lib.Translate(u"hello", en, zh, &Collector::OnProgress, &c, &Collector::OnResult, &c);
    while (server.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The server has seen the request but not answered it, so the query must still be running.
    // Only the low byte of the returned value is looked at.
    EXPECT_FALSE(lib.Completed() & 0xFF);
    lib.Cancel();
    // There is no waiting here: the query must count as completed as soon as Cancel has returned.
    EXPECT_TRUE(lib.Completed() & 0xFF);
    // The late answer is let go only after the cancel. The pause then gives it time to reach the
    // callback, should the cancel have failed to cut it off.
    release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The lock is needed because OnResult may fill Docs from another thread.
    std::lock_guard lock(c.Mu);
    EXPECT_TRUE(c.Docs.empty());
}

}  // namespace
