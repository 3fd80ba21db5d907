/*
 * Sends a query's text to online translation services or to a chat-completions model server and
 * turns the replies into JSON documents. Each engine's Run gives nothing for empty text, checks
 * the language direction and its settings, posts a request, and passes the response through
 * CheckResponse before reading it. A failure leaves as kit::EngineFailure with a reason to show, a
 * cancelled query as a plain runtime_error. The streaming engine collects text in ChatStreamReader
 * while a tick callback shows partial answers and watches for silence. Model answers go through
 * CleanModelAnswer, and the JSON ones then through ExplainResult or ExampleResult.
 */
#include "enginelibs/text/OnlineEngines.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

#include "enginelibs/kit/Http.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Script.h"
#include "enginelibs/kit/Utf.h"
#include "enginelibs/text/Md5.h"

namespace pellora::text {

using kit::Json;

namespace {

// The reasons a failed document carries.
const char *const kNoKey = "未配置密钥";
const char *const kNoUrl = "未配置服务地址";
const char *const kNoModel = "未配置模型";
const char *const kNoDirection = "不支持该翻译方向";
const char *const kTimeout = "连接超时";
const char *const kNoConnection = "无法连接服务器";
const char *const kNetwork = "网络错误";
const char *const kBadAnswer = "服务器返回无法识别的内容";
const char *const kNotJson = "回答不是要求的 JSON";
// Differs from kNotJson: here the model did write a JSON object, but a member is missing or of the
// wrong kind. The name of that part is appended in brackets.
const char *const kWrongShape = "回答格式不符";

// Callers count on this not returning: they dereference pointers right after a check that ends in
// Fail.
[[noreturn]] void Fail(const std::string &reason) { throw kit::EngineFailure(reason); }

// A small decimal number, or -1.
long SmallNumber(std::string_view s) {
    // Signs, blanks and decimals are refused, so "-5" gives -1 and "007" gives 7. Nine digits at
    // most keep the value within a 32-bit long, so stol cannot throw for range.
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stol(std::string(s));
}

std::string WithCode(const char *reason, long code) { return std::string(reason) + " (" + std::to_string(code) + ")"; }

// Transport failures and HTTP statuses, the same for every service. The
// server's own words never go into a reason: they may echo what we sent.
void CheckResponse(const kit::HttpResult &r) {
    // Tested first, so that a cancelled query does not turn into a failed document. The type
    // differs from EngineFailure on purpose of the catch clauses: a handler for EngineFailure lets
    // this one pass.
    if (r.Cancelled) throw std::runtime_error("cancelled");  // the query is gone; no document follows
    if (r.TimedOut) Fail(kTimeout);
    if (r.CouldNotConnect) Fail(kNoConnection);
    // An error without any HTTP status. When a status did arrive, the tests below decide, since it
    // says more than the transport error.
    if (!r.Error.empty() && r.Status == 0) Fail(kNetwork);
    const long s = r.Status;
    // Both conditions are needed: a 200 whose transfer broke off falls through every test below
    // and ends as a network error in the last line.
    if (s >= 200 && s < 300 && r.Error.empty()) return;
    if (s == 401 || s == 403) Fail(WithCode("密钥无效", s));
    // 456 is DeepL's own status for a used-up quota; 402 is the general "payment required".
    if (s == 456 || s == 402) Fail(WithCode("额度已用完", s));
    if (s == 429) {
        // OpenAI-style services use 429 both for "too fast" and for an empty account.
        if (r.Body.find("insufficient_quota") != std::string::npos) Fail(WithCode("额度已用完", s));
        Fail(WithCode("请求过于频繁", s));
    }
    // The single codes have to come before the ranges, and 500 before 300, because the first match
    // throws.
    if (s == 404) Fail(WithCode("服务地址或模型不存在", s));
    if (s >= 500) Fail(WithCode("服务器错误", s));
    if (s >= 300) Fail(WithCode("请求失败", s));
    // Reached by a status below 200, by no status and no error text, and by a 2xx with a transport
    // error.
    Fail(kNetwork);
}

Json ParseObject(const std::string &body) {
    // With exceptions off, a syntax error gives a discarded value, which is no object either.
    // Broken JSON and a bare array or string therefore end in the same reason.
    Json doc = Json::parse(body, nullptr, false);
    if (!doc.is_object()) Fail(kBadAnswer);
    return doc;
}

// Lets callers append a path with exactly one slash: " host/v1// " becomes "host/v1". A blank
// setting becomes empty, which callers take as not set.
std::string TrimmedUrl(std::string url) {
    url = std::string(kit::Trim(url));
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Compact, on one line. Invalid UTF-8 in the text is replaced by U+FFFD; the library's default
// would throw while the request is being built.
std::string Dump(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The names are put into the model prompts. A null pointer marks an unsupported language, which
// Direction turns into a failure.
const char *EnglishName(std::int32_t lcid) {
    switch (lcid) {
        case kit::kLangChinese:
            return "Simplified Chinese";
        case kit::kLangEnglish:
            return "English";
        case kit::kLangJapanese:
            return "Japanese";
        case kit::kLangKorean:
            return "Korean";
        default:
            return nullptr;
    }
}

// A direction both of whose languages the service knows, or a failed document.
template <class Map>
std::pair<const char *, const char *> Direction(const kit::QueryInput &q, Map srcCode, Map tarCode) {
    const char *from = srcCode(q.LangSrc), *to = tarCode(q.LangTar);
    // A query from a language into itself is refused too, even when the service knows that
    // language.
    if (!from || !to || q.LangSrc == q.LangTar) Fail(kNoDirection);
    return {from, to};
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, as an empty one matches at every position.
std::string ReplaceAll(std::string s, std::string_view what, std::string_view with) {
    for (std::size_t p = 0; (p = s.find(what, p)) != std::string::npos; p += with.size())
        s.replace(p, what.size(), with);
    return s;
}

// ---- 大模型翻译 ----

const char *const kDefaultPrompt =
    "You are a professional translator. Translate the user's text from {from} to {to}. "
    "Reply with the translation only: no explanations, notes, quotes or code fences. "
    "Keep the line breaks of the text.";

// How often a growing answer is shown anew: steady, whatever the pace of the
// tokens, so the page is redrawn a few times a second and not per token.
constexpr auto kPartialEvery = std::chrono::milliseconds(100);
// A longer answer is no translation; the stream ends there.
constexpr std::size_t kMaxAnswer = 4u << 20;

const char *const kBroken = "连接中断";
const char *const kUnfinished = "回答不完整";

// A streamed answer that broke off keeps what arrived and says so below it.
std::string BrokenOff(const std::string &text, const std::string &reason) {
    return text + "\n\n（回答中断：" + reason + "）";
}

// The language model server of the [大模型翻译] section, which the model's
// engines of every mode share.
struct ModelServer {
    std::string Url;  // .../chat/completions
    std::string Model;
    std::vector<std::string> Headers;  // content type and the key
    long Silence = 120;                // seconds the server may stay silent

    // Fails on a missing address or model before any request is made. The key is optional: without
    // one no Authorization header is sent, as suits a server on the user's own machine.
    static ModelServer Read(const kit::Settings &s) {
        ModelServer m;
        const std::string base = TrimmedUrl(s.Get(kModelEngine, "BaseUrl"));
        m.Model = std::string(kit::Trim(s.Get(kModelEngine, "Model")));
        if (base.empty()) Fail(kNoUrl);
        if (m.Model.empty()) Fail(kNoModel);
        m.Url = base + "/chat/completions";
        m.Headers = {"Content-Type: application/json"};
        const std::string key = std::string(kit::Trim(s.Get(kModelEngine, "ApiKey")));
        if (!key.empty()) m.Headers.push_back("Authorization: Bearer " + key);
        // Timeout: how long the server may stay silent, before its first
        // token (a model may think for a long time) or between two; a long
        // answer that keeps coming is never cut.
        const long limit = SmallNumber(kit::Trim(s.Get(kModelEngine, "Timeout")));
        // A blank, zero or non-numeric setting gives 0 or -1 here and leaves the default of 120
        // seconds; 5000 is cut to 3600.
        if (limit > 0) m.Silence = std::min(limit, 3600L);
        return m;
    }
    // The part common to all model requests; callers add "stream" and, for JSON answers,
    // "response_format". Temperature 0 asks for the least random wording.
    Json Body(const std::string &system, const std::string &user) const {
        return {{"model", Model},
                {"messages",
                 Json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})},
                {"temperature", 0}};
    }
};

// Translates through the model with a streamed answer. It can end in three ways: a complete text,
// a broken-off text with a note below it, or a failure when there is nothing to show.
class ModelEngine : public kit::Engine {
public:
    std::string Name() const override { return kModelEngine; }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (q.Text.empty()) return std::nullopt;
        auto [from, to] = Direction(q, EnglishName, EnglishName);
        const ModelServer server = ModelServer::Read(s);
        std::string prompt = std::string(kit::Trim(s.Get(Name(), "Prompt")));
        if (prompt.empty()) prompt = kDefaultPrompt;
        // A prompt from the settings goes through the same replacement as the default one, and may
        // leave out either placeholder.
        prompt = ReplaceAll(ReplaceAll(prompt, "{from}", from), "{to}", to);

        Json body = server.Body(prompt, q.Text);
        body["stream"] = true;
        std::vector<std::string> headers = server.Headers;
        // Plain JSON is accepted as well, because some servers ignore "stream" and answer in one
        // piece; WholeAnswer reads that case.
        headers.push_back("Accept: text/event-stream, application/json");
        const long silence = server.Silence;
        kit::HttpOptions options;
        // Six hours overall is far beyond any normal answer, so that the silence check in OnTick
        // is the limit that counts.
        options.Timeout = 6 * 3600;
        options.LowSpeedTime = 0;

        using Clock = std::chrono::steady_clock;
        ChatStreamReader reader;
        // Starts at the request and not at the first byte, so the wait for the first token is
        // measured as silence too.
        auto lastData = Clock::now();
        // Empty until something has been shown, so the first partial text does not have to wait
        // for the interval.
        std::optional<Clock::time_point> lastShownAt;
        std::string lastShown;
        bool silentTooLong = false;
        // Any bytes reset the silence clock, even those that add no visible text, such as a
        // model's reasoning. The callbacks hold references to the locals above and may run only
        // while this call is active.
        options.OnData = [&](std::string_view piece) {
            lastData = Clock::now();
            reader.Feed(piece);
        };
        // Returning false ends the transfer. The reason is not passed along; the code after the
        // request works it out from silentTooLong, the reader and the result.
        options.OnTick = [&] {
            const auto now = Clock::now();
            // Event stops appending once the text is past kMaxAnswer, so the text may exceed the
            // limit by part of one event, and this test still sees it.
            if (reader.Overflowed() || reader.Text().size() > kMaxAnswer) return false;
            if (now - lastData > std::chrono::seconds(silence)) {
                silentTooLong = true;
                return false;
            }
            // Partial may be unset. Each call hands over the whole text so far and not just the
            // new piece, since cleaning can change the beginning once more of the answer is known.
            if (q.Partial && (!lastShownAt || now - *lastShownAt >= kPartialEvery)) {
                std::string shown = ShownSoFar(reader.Text(), q.Text);
                // While the model is only reasoning, the cleaned text stays empty or unchanged.
                // Such ticks show nothing and leave the interval alone, so the next real change
                // appears at once.
                if (!shown.empty() && shown != lastShown) {
                    q.Partial(Json::array({shown}));
                    lastShown = std::move(shown);
                    lastShownAt = now;
                }
            }
            return true;
        };
        // Passed by pointer, so it has to live until the request returns.
        const std::string payload = Dump(body);
        auto r = kit::HttpRequest(server.Url, &payload, headers, q.CancelFlag, options);
        reader.Finish();
        if (r.Cancelled) throw std::runtime_error("cancelled");  // the query is gone; no document follows
        // Without a 2xx status the body is an error message, whatever the reader made of it.
        const bool answered = r.Status >= 200 && r.Status < 300;
        if (!answered || !reader.Streamed()) {
            // An error status, no answer at all, or a server that answers
            // in one piece although asked for a stream.
            if (silentTooLong) Fail(kTimeout);
            CheckResponse(r);
            return Json::array({WholeAnswer(r.Body, q.Text)});
        }
        // Cleaned afresh from the full text; the partial versions are not reused.
        std::string text = CleanModelAnswer(reader.Text(), q.Text);
        // The end mark in the stream decides. A transport error reported after it does not spoil
        // an answer that is already complete.
        if (reader.Done() && !reader.Overflowed()) {
            if (text.empty()) Fail(kBadAnswer);
            return Json::array({text});
        }
        // The stream broke off: what arrived stays, with the reason.
        const std::string reason = silentTooLong || r.TimedOut ? kTimeout
                                   : reader.Overflowed() || reader.Text().size() > kMaxAnswer
                                       ? kBadAnswer
                                   : !r.Error.empty() || r.Stopped ? kBroken
                                                                   : kUnfinished;
        // The reason above is chosen in order: silence or timeout, then size, then a lost
        // connection, and last a stream that simply ended without its end mark. With no text to
        // keep, that last case becomes kBadAnswer if there were events that could not be read.
        if (text.empty()) Fail(reader.BadEvents() > 0 && reason == std::string(kUnfinished) ? kBadAnswer : reason);
        return Json::array({BrokenOff(text, reason)});
    }

private:
    // A chat completion in one piece.
    static std::string WholeAnswer(const std::string &body, const std::string &source) {
        // Takes choices[0].message.content; further choices are ignored.
        Json doc = ParseObject(body);
        // Points into doc, so it is valid only as long as doc lives. It stays null if any level of
        // the path is missing or of another type.
        const Json *content = nullptr;
        if (doc.contains("choices") && doc["choices"].is_array() && !doc["choices"].empty()) {
            const Json &c0 = doc["choices"][0];
            // Each contains comes before its [] because c0 is const, and looking up a missing key
            // in a const object is undefined in this library.
            if (c0.is_object() && c0.contains("message") && c0["message"].is_object() &&
                c0["message"].contains("content") && c0["message"]["content"].is_string())
                content = &c0["message"]["content"];
        }
        if (!content) Fail(kBadAnswer);
        std::string text = CleanModelAnswer(content->get<std::string>(), source);
        // Cleaning can leave nothing, for instance when the answer held only closed reasoning.
        if (text.empty()) Fail(kBadAnswer);
        return text;
    }
};

// ---- 大模型释义 and 大模型例句: answers in a strict JSON shape ----

const char *const kExplainPrompt =
    "You are a bilingual dictionary for language learners. The user gives one {from} word or phrase. Explain it "
    "in {to}: its senses, commonest first, each with its part of speech (abbreviated as dictionaries do: n., v., "
    "adj., adv., prep., conj., pron., int.; for a Chinese word, in English) and its meanings in {to}; then common "
    "collocations in {from} with their meanings in {to}. At most 6 senses and 6 collocations. Reply with JSON "
    "only, exactly in this shape: {\"senses\":[{\"pos\":\"...\",\"meanings\":[\"...\"]}],"
    "\"collocations\":[{\"phrase\":\"...\",\"meaning\":\"...\"}]}";

// The member names must agree with ExampleSchema and ExampleResult. When a server refuses the
// schema, this text is all that tells the model the shape.
const char *const kExamplePrompt =
    "You write example sentences for language learners. The user gives one {from} word or phrase. Write 3 to 6 "
    "short, natural, everyday {from} sentences that use it, each with a faithful {to} translation. Reply with JSON "
    "only, exactly in this shape: {\"sentences\":[{\"source\":\"...\",\"target\":\"...\"}]}";

Json StringSchema() { return {{"type", "string"}}; }
// Lists every property as required and forbids others, as strict schema mode demands. The
// properties source and target, for example, give "required": ["source", "target"].
Json ObjectSchema(Json properties) {
    Json required = Json::array();
    for (auto it = properties.begin(); it != properties.end(); ++it) required.push_back(it.key());
    return {{"type", "object"}, {"properties", properties}, {"required", required}, {"additionalProperties", false}};
}
Json ArraySchema(Json items) { return {{"type", "array"}, {"items", std::move(items)}}; }

// The schema makes collocations required, whereas ExplainResult accepts an answer without them,
// because a server may have been asked without the schema.
Json ExplainSchema() {
    return ObjectSchema(
        {{"senses", ArraySchema(ObjectSchema({{"pos", StringSchema()}, {"meanings", ArraySchema(StringSchema())}}))},
         {"collocations", ArraySchema(ObjectSchema({{"phrase", StringSchema()}, {"meaning", StringSchema()}}))}});
}
Json ExampleSchema() {
    return ObjectSchema(
        {{"sentences", ArraySchema(ObjectSchema({{"source", StringSchema()}, {"target", StringSchema()}}))}});
}

// Asks the model for one JSON answer in the given shape; the object it gave.
// A server that refuses the schema (400) is asked once more without it: the
// prompt names the shape too, and the answer is checked either way.
Json AskForJson(const kit::QueryInput &q, const kit::Settings &s, const std::string &system, const char *name,
                const Json &schema) {
    const ModelServer server = ModelServer::Read(s);
    kit::HttpOptions options;
    // The answer comes in one piece, so here the silence limit bounds the whole request.
    options.Timeout = server.Silence;
    options.LowSpeedTime = 0;
    Json body = server.Body(system, q.Text);
    body["stream"] = false;
    body["response_format"] = {{"type", "json_schema"},
                               {"json_schema", {{"name", name}, {"strict", true}, {"schema", schema}}}};
    std::vector<std::string> headers = server.Headers;
    headers.push_back("Accept: application/json");
    std::string payload = Dump(body);
    auto r = kit::HttpRequest(server.Url, &payload, headers, q.CancelFlag, options);
    // Any 400 leads here, whatever its cause, since the status alone does not tell a refused
    // schema from another bad request. There is one retry at most, and CheckResponse judges only
    // the last response.
    if (r.Status == 400) {
        body.erase("response_format");
        // Has to be written out again: the request sends this string, not the JSON value.
        payload = Dump(body);
        r = kit::HttpRequest(server.Url, &payload, headers, q.CancelFlag, options);
    }
    CheckResponse(r);
    Json doc = ParseObject(r.Body);
    const Json *content = nullptr;
    if (doc.contains("choices") && doc["choices"].is_array() && !doc["choices"].empty()) {
        const Json &c0 = doc["choices"][0];
        if (c0.is_object() && c0.contains("message") && c0["message"].is_object() &&
            c0["message"].contains("content") && c0["message"]["content"].is_string())
            content = &c0["message"]["content"];
    }
    if (!content) Fail(kBadAnswer);
    // Reasoning and a code fence around the JSON go as around a translation.
    Json answer = Json::parse(CleanModelAnswer(content->get<std::string>(), q.Text), nullptr, false);
    // The server's envelope was fine by now, so the fault lies in the model's text; hence a reason
    // other than kBadAnswer.
    if (!answer.is_object()) Fail(kNotJson);
    return answer;
}

// A non-empty string member, trimmed, or nothing.
std::optional<std::string> TextMember(const Json &obj, const char *name) {
    // Missing, not a string and blank all give nothing, so callers have one case to test. The type
    // is checked first because get_ref throws on a mismatch.
    auto it = obj.find(name);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    std::string v(kit::Trim(it->get_ref<const std::string &>()));
    if (v.empty()) return std::nullopt;
    return v;
}

// Gives no partial results, as half a JSON object cannot be checked or shown.
class ModelExplainEngine : public kit::Engine {
public:
    std::string Name() const override { return kModelExplainEngine; }
    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (q.Text.empty()) return std::nullopt;
        // Only English to Chinese and back are served, which is narrower than what EnglishName
        // could name.
        if (!kit::IsEnToZh(q.LangSrc, q.LangTar) && !kit::IsZhToEn(q.LangSrc, q.LangTar)) Fail(kNoDirection);
        const char *from = EnglishName(q.LangSrc), *to = EnglishName(q.LangTar);
        const std::string prompt = ReplaceAll(ReplaceAll(kExplainPrompt, "{from}", from), "{to}", to);
        return ExplainResult(AskForJson(q, s, prompt, "explanation", ExplainSchema()));
    }
};

class ModelExampleEngine : public kit::Engine {
public:
    std::string Name() const override { return kModelExampleEngine; }
    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (q.Text.empty()) return std::nullopt;
        if (!kit::IsEnToZh(q.LangSrc, q.LangTar) && !kit::IsZhToEn(q.LangSrc, q.LangTar)) Fail(kNoDirection);
        const char *from = EnglishName(q.LangSrc), *to = EnglishName(q.LangTar);
        const std::string prompt = ReplaceAll(ReplaceAll(kExamplePrompt, "{from}", from), "{to}", to);
        // The languages go along so that each sentence can be checked against the side it should
        // be on.
        return ExampleResult(AskForJson(q, s, prompt, "examples", ExampleSchema()), q.LangSrc, q.LangTar);
    }
};

// ---- DeepL ----

const char *DeepLSource(std::int32_t lcid) {
    switch (lcid) {
        case kit::kLangChinese:
            return "ZH";
        case kit::kLangEnglish:
            return "EN";
        case kit::kLangJapanese:
            return "JA";
        case kit::kLangKorean:
            return "KO";
        default:
            return nullptr;
    }
}
// DeepL wants a regional variant for English as a target but plain "EN" as a source, hence two
// maps; the other languages share their code.
const char *DeepLTarget(std::int32_t lcid) { return lcid == kit::kLangEnglish ? "EN-US" : DeepLSource(lcid); }

class DeepLEngine : public kit::Engine {
public:
    std::string Name() const override { return kDeepLEngine; }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (q.Text.empty()) return std::nullopt;
        auto [from, to] = Direction(q, DeepLSource, DeepLTarget);
        const std::string key = std::string(kit::Trim(s.Get(Name(), "AuthKey")));
        if (key.empty()) Fail(kNoKey);
        std::string url = TrimmedUrl(s.Get(Name(), "Url"));
        // Keys of the free plan end in ":fx" and belong to the free API's address.
        if (url.empty()) url = EndsWith(key, ":fx") ? "https://api-free.deepl.com" : "https://api.deepl.com";
        // The setting may hold the host alone, the host with "/v2", or the full path; all three
        // end in "/v2/translate" with nothing doubled.
        if (!EndsWith(url, "/v2/translate")) url += EndsWith(url, "/v2") ? "/translate" : "/v2/translate";

        // The API takes a list of texts. One is sent, so one translation is expected and the first
        // is the answer.
        Json body = {{"text", Json::array({q.Text})}, {"source_lang", from}, {"target_lang", to}};
        const std::string payload = Dump(body);
        auto r = kit::HttpRequest(
            url, &payload,
            {"Content-Type: application/json", "Accept: application/json", "Authorization: DeepL-Auth-Key " + key},
            q.CancelFlag);
        CheckResponse(r);
        Json doc = ParseObject(r.Body);
        if (!doc.contains("translations") || !doc["translations"].is_array() || doc["translations"].empty())
            Fail(kBadAnswer);
        const Json &t0 = doc["translations"][0];
        if (!t0.is_object() || !t0.contains("text") || !t0["text"].is_string()) Fail(kBadAnswer);
        return Json::array({t0["text"]});
    }
};

// ---- 百度翻译 ----

const char *BaiduCode(std::int32_t lcid) {
    // Baidu has codes of its own: "jp" and "kor" where ISO 639-1 has "ja" and "ko".
    switch (lcid) {
        case kit::kLangChinese:
            return "zh";
        case kit::kLangEnglish:
            return "en";
        case kit::kLangJapanese:
            return "jp";
        case kit::kLangKorean:
            return "kor";
        default:
            return nullptr;
    }
}

// Puts the service's codes into the same words CheckResponse uses for HTTP statuses. A code not
// listed keeps its number in the reason, so it can still be looked up.
std::string BaiduReason(long code) {
    switch (code) {
        case 52001:
            return WithCode("服务器超时", code);
        case 52003:
        case 54001:
            return WithCode("密钥无效", code);
        case 54003:
        case 54005:
            return WithCode("请求过于频繁", code);
        case 54004:
            return WithCode("额度已用完", code);
        case 58001:
            return kNoDirection;
        default:
            return WithCode("服务返回错误", code);
    }
}

class BaiduEngine : public kit::Engine {
public:
    std::string Name() const override { return kBaiduEngine; }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (q.Text.empty()) return std::nullopt;
        auto [from, to] = Direction(q, BaiduCode, BaiduCode);
        const std::string appId = std::string(kit::Trim(s.Get(Name(), "AppId")));
        const std::string key = std::string(kit::Trim(s.Get(Name(), "Key")));
        if (appId.empty() || key.empty()) Fail(kNoKey);
        std::string url = TrimmedUrl(s.Get(Name(), "Url"));
        if (url.empty()) url = "https://fanyi-api.baidu.com/api/trans/vip/translate";

        // One generator per thread, seeded at its first use, so that queries running at the same
        // time need no lock.
        thread_local std::mt19937_64 rng{std::random_device{}()};
        // A ten-digit number: the remainder runs from 0 to 8999999999, the sum from 1000000000 to
        // 9999999999.
        const std::string salt = std::to_string(1000000000ull + rng() % 9000000000ull);
        // Signed over the raw UTF-8 text, in exactly this order; the escaping belongs to the form
        // alone, and signing the escaped text would give a signature the service rejects. The key
        // enters the hash but is not sent.
        const std::string sign = Md5Hex(appId + q.Text + salt + key);
        const std::string form = "q=" + kit::UrlEscape(q.Text) + "&from=" + from + "&to=" + to +
                                 "&appid=" + kit::UrlEscape(appId) + "&salt=" + salt + "&sign=" + sign;
        auto r = kit::HttpRequest(
            url, &form, {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"}, q.CancelFlag);
        CheckResponse(r);
        Json doc = ParseObject(r.Body);
        // Baidu reports its errors in the body of a successful HTTP response, so passing
        // CheckResponse is not enough. The code may be a number or a string.
        if (doc.contains("error_code")) {
            const Json &e = doc["error_code"];
            long code = -1;
            if (e.is_number_integer())
                code = e.get<long>();
            else if (e.is_string())
                code = SmallNumber(e.get<std::string>());
            // 52000 means success. A code that could not be read is still -1 and counts as an
            // unreadable answer.
            if (code != 52000) Fail(code < 0 ? std::string(kBadAnswer) : BaiduReason(code));
        }
        if (!doc.contains("trans_result") || !doc["trans_result"].is_array() || doc["trans_result"].empty())
            Fail(kBadAnswer);
        std::string out;
        for (const Json &item : doc["trans_result"]) {
            // One bad item fails the whole answer, since leaving it out would silently drop a part
            // of the text.
            if (!item.is_object() || !item.contains("dst") || !item["dst"].is_string()) Fail(kBadAnswer);
            // The service returns one item per line of the source; the breaks between them are put
            // back here.
            if (!out.empty()) out += '\n';
            out += item["dst"].get<std::string>();
        }
        return Json::array({out});
    }
};

// ---- LibreTranslate ----

class LibreTranslateEngine : public kit::Engine {
public:
    std::string Name() const override { return kLibreEngine; }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (q.Text.empty()) return std::nullopt;
        auto [from, to] = Direction(q, kit::Iso639_1, kit::Iso639_1);
        const std::string url = TrimmedUrl(s.Get(Name(), "Url"));
        // There is no default address to fall back on, unlike with DeepL and Baidu.
        if (url.empty()) Fail(kNoUrl);
        // Format "text" keeps the service from treating the input as HTML.
        Json body = {{"q", q.Text}, {"source", from}, {"target", to}, {"format", "text"}};
        const std::string key = std::string(kit::Trim(s.Get(Name(), "ApiKey")));
        // Sent only when set, because servers without accounts need none.
        if (!key.empty()) body["api_key"] = key;
        const std::string payload = Dump(body);
        auto r = kit::HttpRequest(url + "/translate", &payload,
                                  {"Content-Type: application/json", "Accept: application/json"}, q.CancelFlag);
        CheckResponse(r);
        Json doc = ParseObject(r.Body);
        if (!doc.contains("translatedText") || !doc["translatedText"].is_string()) Fail(kBadAnswer);
        return Json::array({doc["translatedText"]});
    }
};

// ---- cleaning a model's answer ----

std::string Lower(std::string s) { return kit::AsciiLower(s); }

// The whole head must match after trimming and lower-casing: " Here is the translation" counts,
// "English breakfast" does not.
bool IsPrefaceWord(std::string head) {
    head = Lower(std::string(kit::Trim(head)));
    static const char *const words[] = {"translation",
                                        "translated text",
                                        "the translation",
                                        "here is the translation",
                                        "here's the translation",
                                        "翻译",
                                        "译文",
                                        "翻译结果",
                                        "以下是翻译",
                                        "chinese",
                                        "english",
                                        "japanese",
                                        "korean",
                                        "simplified chinese",
                                        "中文",
                                        "英文",
                                        "日文",
                                        "韩文"};
    for (const char *w : words)
        if (head == w) return true;
    return false;
}

// The part before a final ':' or '：' of a line, if it ends so.
bool SplitAtColon(std::string_view line, std::string &head, std::string &rest) {
    std::size_t ascii = line.find(':');
    std::size_t wide = line.find("：");
    // npos is the largest value, so the minimum is the earlier colon of the two kinds, and npos
    // only when there is neither.
    std::size_t at = std::min(ascii, wide);
    if (at == std::string_view::npos) return false;
    head = std::string(line.substr(0, at));
    // The full-width colon takes three bytes in UTF-8, the ASCII one a single byte: "译文：你好" gives
    // "译文" and "你好".
    rest = std::string(line.substr(at + (at == ascii ? 1 : std::string_view("：").size())));
    return true;
}

// Takes off one pair at most, and only when the model seems to have added it.
std::string StripQuotes(std::string s, const std::string &source) {
    static const std::pair<std::string_view, std::string_view> pairs[] = {
        {"\"", "\""}, {"'", "'"}, {"“", "”"}, {"‘", "’"}, {"「", "」"}, {"『", "』"}, {"«", "»"}};
    for (auto [open, close] : pairs) {
        // The extra 1 asks for at least one byte inside, so a bare pair of quotes is left as it
        // is.
        if (s.size() < open.size() + close.size() + 1 || s.compare(0, open.size(), open) != 0 || !EndsWith(s, close))
            continue;
        std::string inner = s.substr(open.size(), s.size() - open.size() - close.size());
        // Quotes the source had, or quotes inside, belong to the text.
        std::string src(kit::Trim(source));
        // Quotes of any listed style around the source count, as a translation may rightly change
        // the style, from "…" to 「…」 for example.
        bool sourceQuoted = false;
        for (auto [o, c] : pairs)
            if (src.size() >= o.size() + c.size() && src.compare(0, o.size(), o) == 0 && EndsWith(src, c))
                sourceQuoted = true;
        // An answer like "yes" or "no", with both words quoted, begins and ends with a quote
        // although these are no pair; the quotes found inside reveal it.
        if (sourceQuoted || inner.find(open) != std::string::npos || inner.find(close) != std::string::npos) return s;
        return std::string(kit::Trim(inner));
    }
    return s;
}

}  // namespace

// The callback holds this, so it is tied to the address of this very object.
ChatStreamReader::ChatStreamReader() : FSse([this](const std::string &data) { Event(data); }) {}

// Handles the data of one server-sent event: adds its text to FText, notes the end in FDone, and
// counts in FBad what is not a usable chunk. A bad event does not stop the reading.
void ChatStreamReader::Event(const std::string &data) {
    // Must be tested before parsing, because this end mark is not JSON and would be counted as
    // bad.
    if (std::string_view(kit::Trim(data)) == "[DONE]") {
        FDone = true;
        return;
    }
    const Json chunk = Json::parse(data, nullptr, false);
    // Some servers report an error inside a stream that began with status 200. It counts as a bad
    // event, and the text received so far is kept.
    if (!chunk.is_object() || chunk.contains("error")) {
        ++FBad;
        return;
    }
    auto choices = chunk.find("choices");
    if (choices == chunk.end() || !choices->is_array()) {
        ++FBad;
        return;
    }
    // The last chunk of some servers holds only the usage: no choice at all.
    if (choices->empty()) return;
    const Json &c0 = (*choices)[0];
    if (!c0.is_object()) {
        ++FBad;
        return;
    }
    auto delta = c0.find("delta");
    if (delta != c0.end() && delta->is_object()) {
        // A delta without text is normal, such as a first one that only names the role, so it is
        // not counted as bad.
        auto content = delta->find("content");
        if (content != delta->end() && content->is_string() && FText.size() <= kMaxAnswer)
            FText += content->get_ref<const std::string &>();
    } else {
        ++FBad;
    }
    // Null or absent until the last chunk. This ends the answer as well as "[DONE]" does, so a
    // server that sends just one of the two is understood.
    auto finish = c0.find("finish_reason");
    if (finish != c0.end() && finish->is_string() && !finish->get_ref<const std::string &>().empty()) FDone = true;
}

std::string ShownSoFar(const std::string &answer, const std::string &source) {
    std::string s = answer;
    // Reasoning still being written is no part of the answer yet.
    std::size_t open = s.rfind("<think>");
    // Cuts from the last opening tag if nothing closes it: "<think>a</think>Hi<think>b" loses
    // "<think>b" here and the closed part in CleanModelAnswer, leaving "Hi".
    if (open != std::string::npos && s.find("</think>", open) == std::string::npos) s.erase(open);
    return CleanModelAnswer(s, source);
}

// Turns the model's object into a list of "Cixing" and "Explain" entries, one per sense in the
// order given. Anything malformed fails the whole answer instead of showing part of it.
Json ExplainResult(const Json &answer) {
    auto wrong = [](const std::string &what) { Fail(std::string(kWrongShape) + "（" + what + "）"); };
    auto senses = answer.find("senses");
    if (senses == answer.end() || !senses->is_array() || senses->empty()) wrong("senses");
    Json items = Json::array();
    for (const Json &sense : *senses) {
        if (!sense.is_object()) wrong("senses");
        auto pos = sense.find("pos");
        auto meanings = sense.find("meanings");
        // The part of speech has to be a string but may be blank; the meanings are checked more
        // strictly below.
        if (pos == sense.end() || !pos->is_string() || meanings == sense.end() || !meanings->is_array())
            wrong("senses");
        Json explain = Json::array();
        for (const Json &m : *meanings) {
            if (!m.is_string()) wrong("meanings");
            // Blank meanings are dropped, but a sense that has none left is an error.
            if (std::string t(kit::Trim(m.get_ref<const std::string &>())); !t.empty()) explain.push_back(t);
        }
        if (explain.empty()) wrong("meanings");
        items.push_back({{"Cixing", std::string(kit::Trim(pos->get_ref<const std::string &>()))}, {"Explain", explain}});
    }
    auto collocations = answer.find("collocations");
    // Collocations may be missing or an empty list, but when present each must have both its
    // phrase and its meaning.
    if (collocations != answer.end()) {
        if (!collocations->is_array()) wrong("collocations");
        Json explain = Json::array();
        for (const Json &c : *collocations) {
            if (!c.is_object()) wrong("collocations");
            auto phrase = TextMember(c, "phrase"), meaning = TextMember(c, "meaning");
            if (!phrase || !meaning) wrong("collocations");
            explain.push_back(*phrase + "  " + *meaning);
        }
        // They join the list as one more entry of the same form, behind the senses, so a reader of
        // the result needs no special case.
        if (!explain.empty()) items.push_back({{"Cixing", "常用搭配"}, {"Explain", explain}});
    }
    return items;
}

// Gives pairs of "Source" and "Target" in the model's order, with the same strictness as
// ExplainResult.
Json ExampleResult(const Json &answer, std::int32_t langSrc, std::int32_t langTar) {
    auto wrong = [](const std::string &what) { Fail(std::string(kWrongShape) + "（" + what + "）"); };
    auto sentences = answer.find("sentences");
    if (sentences == answer.end() || !sentences->is_array() || sentences->empty()) wrong("sentences");
    Json pairs = Json::array();
    for (const Json &p : *sentences) {
        if (!p.is_object()) wrong("sentences");
        auto source = TextMember(p, "source"), target = TextMember(p, "target");
        if (!source || !target) wrong("sentences");
        // Each side in its language: a model that mixes them up has not
        // answered the question.
        if (!kit::CanBeLanguage(*source, langSrc) || !kit::CanBeLanguage(*target, langTar)) wrong("语言");
        pairs.push_back({{"Source", *source}, {"Target", *target}});
        // Ten pairs are enough, even if the model ignored the number asked for; entries after the
        // tenth are not even checked.
        if (pairs.size() == 10) break;
    }
    return pairs;
}

std::unique_ptr<kit::Engine> MakeModelExplainEngine() { return std::make_unique<ModelExplainEngine>(); }
std::unique_ptr<kit::Engine> MakeModelExampleEngine() { return std::make_unique<ModelExampleEngine>(); }

// The order of the steps matters: reasoning goes first because the later tests look at how the
// text begins, and quotes go last because a label or a fence may stand outside them.
std::string CleanModelAnswer(const std::string &answer, const std::string &source) {
    std::string s = answer;
    // Reasoning models write their thoughts first.
    for (std::size_t open; (open = s.find("<think>")) != std::string::npos;) {
        std::size_t close = s.find("</think>", open);
        // Without this the loop would find the same unclosed tag for ever.
        if (close == std::string::npos) break;
        // 8 is the length of "</think>".
        s.erase(open, close + 8 - open);
    }
    // The steps below look for '\n' alone.
    s = ReplaceAll(s, "\r\n", "\n");
    s = std::string(kit::Trim(s));

    // A preface line ("Here is the translation:") before the text.
    std::size_t nl = s.find('\n');
    if (nl != std::string::npos) {
        std::string head, rest;
        std::string first = std::string(kit::Trim(std::string_view(s).substr(0, nl)));
        // Nothing may follow the colon, and the head must be a known label: a first line
        // "Ingredients:" belongs to the text and stays.
        if (SplitAtColon(first, head, rest) && kit::Trim(rest).empty() && IsPrefaceWord(head))
            s = std::string(kit::Trim(std::string_view(s).substr(nl + 1)));
    }
    // A code fence around the whole.
    if (s.rfind("```", 0) == 0) {
        // The opening line goes as a whole, and with it a language tag as in "```json".
        std::size_t firstNl = s.find('\n');
        std::size_t last = s.rfind("```");
        // The last fence must lie behind the first line, or it is the opening one itself. In
        // "```json\n{}\n```" the line ends at 7 and the closing fence is at 11, which leaves "{}".
        // Without a closing fence, as in a partial answer, just the first line goes.
        if (firstNl != std::string::npos && last != std::string::npos && last > firstNl)
            s = std::string(kit::Trim(std::string_view(s).substr(firstNl + 1, last - firstNl - 1)));
        else if (firstNl != std::string::npos)
            s = std::string(kit::Trim(std::string_view(s).substr(firstNl + 1)));
    }
    // "Translation: 你好", the label on the text's first line.
    {
        const std::size_t end = s.find('\n');
        std::string head, rest;
        // Only a known label is cut, so "Time: 5 pm" stays whole. The lines after the first are
        // put back together with their line break.
        if (SplitAtColon(std::string_view(s).substr(0, end), head, rest) && !kit::Trim(rest).empty() &&
            IsPrefaceWord(head))
            s = std::string(kit::Trim(rest)) + (end == std::string::npos ? std::string() : s.substr(end));
    }
    return StripQuotes(s, source);
}

// The general translation engines; the explain and example engines are not among them and have
// their own factory functions.
std::vector<std::unique_ptr<kit::Engine>> MakeOnlineEngines() {
    std::vector<std::unique_ptr<kit::Engine>> e;
    e.push_back(std::make_unique<LibreTranslateEngine>());
    e.push_back(std::make_unique<ModelEngine>());
    e.push_back(std::make_unique<DeepLEngine>());
    e.push_back(std::make_unique<BaiduEngine>());
    return e;
}

// Runs one engine once with the values given, without a settings file. Errors of the engine come
// back in the result and are not thrown.
TrialResult TryOnlineEngine(const std::string &engine, const std::map<std::string, std::string> &settings,
                            const std::string &text, std::int32_t langSrc, std::int32_t langTar,
                            const std::atomic<bool> *cancel) {
    TrialResult result;
    // The same reader the library uses, so the test sees the values as the
    // library will read them from the settings file.
    std::string ini = "[" + engine + "]\n";
    for (const auto &[key, value] : settings) {
        std::string v = value;
        // A line break inside a value would start a new line of the file and could be read as
        // another key.
        v.erase(std::remove_if(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n'; }), v.end());
        ini += key + "=" + v + "\n";
    }
    kit::Settings s;
    s.Ini = kit::IniFile::Parse(ini);
    kit::QueryInput q;
    q.Text = std::string(kit::Trim(text));
    q.LangSrc = langSrc;
    q.LangTar = langTar;
    q.CancelFlag = cancel;
    const auto start = std::chrono::steady_clock::now();
    auto sinceStart = [&] {
        return long(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    q.Partial = [&](const Json &) {
        // Only the first partial text sets the time; a negative value means that none has come
        // yet.
        if (result.FirstWordsMs < 0) result.FirstWordsMs = sinceStart();
    };
    for (auto &e : MakeOnlineEngines()) {
        if (e->Name() != engine) continue;
        try {
            auto answer = e->Run(q, s);
            if (answer && answer->is_array() && !answer->empty() && (*answer)[0].is_string()) {
                result.Ok = true;
                // For an engine that shows no partial text, the first words are the whole answer.
                if (result.FirstWordsMs < 0) result.FirstWordsMs = sinceStart();
                result.Text = (*answer)[0].get<std::string>();
            } else {
                result.Error = kBadAnswer;
            }
        } catch (const kit::EngineFailure &f) {
            result.Error = f.what();
        } catch (...) {
            // Takes whatever is not an EngineFailure, including the exception for a cancelled
            // query.
            result.Error = kNetwork;
        }
        return result;
    }
    result.Error = "未知的翻译引擎";
    return result;
}

// Reads two shapes of list: "data" with "id", as OpenAI-style servers give it, and "models" with
// "name", as Ollama does. Unusable entries are skipped, and a body that is no object gives an
// empty list.
std::vector<std::string> ParseModelList(const std::string &body) {
    std::vector<std::string> out;
    const Json doc = Json::parse(body, nullptr, false);
    if (!doc.is_object()) return out;
    auto add = [&](const Json &list, const char *member) {
        if (!list.is_array()) return;
        for (const Json &m : list) {
            if (!m.is_object()) continue;
            auto name = m.find(member);
            if (name == m.end() || !name->is_string()) continue;
            std::string n(kit::Trim(name->get_ref<const std::string &>()));
            // A name goes into a settings file: one line, of sensible length.
            if (n.empty() || n.size() > 200 || n.find_first_of("\r\n") != std::string::npos) continue;
            // The same model may appear in both lists; the first place it had is kept.
            if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
        }
    };
    if (auto data = doc.find("data"); data != doc.end()) add(*data, "id");
    if (auto models = doc.find("models"); models != doc.end()) add(*models, "name");
    return out;
}

ModelList ListModels(const std::string &baseUrl, const std::string &apiKey, const std::atomic<bool> *cancel) {
    ModelList list;
    const std::string base = TrimmedUrl(baseUrl);
    if (base.empty()) {
        list.Error = kNoUrl;
        return list;
    }
    std::vector<std::string> headers{"Accept: application/json"};
    const std::string key(kit::Trim(apiKey));
    if (!key.empty()) headers.push_back("Authorization: Bearer " + key);
    kit::HttpOptions options;
    // Short limits, because FindModelServer may have to ask several addresses in turn.
    options.ConnectTimeout = 3;
    options.Timeout = 10;
    auto r = kit::HttpRequest(base + "/models", nullptr, headers, cancel, options);
    try {
        CheckResponse(r);
        list.Models = ParseModelList(r.Body);
        if (list.Models.empty()) list.Error = kBadAnswer;
    } catch (const kit::EngineFailure &f) {
        // Goes on to the second request below, for instance after a 404, whereas the other
        // exceptions return at once.
        list.Error = f.what();
    } catch (...) {
        list.Error = kNetwork;
        return list;
    }
    // Ollama lists its models at its root as well: asked when its
    // OpenAI-compatible list gave none (older versions have none).
    if (list.Models.empty() && EndsWith(base, "/v1") && !r.Cancelled) {
        // Drops the three characters of "/v1" to reach the root. If this request fails or lists
        // nothing, the error of the first one stands.
        auto tags = kit::HttpRequest(base.substr(0, base.size() - 3) + "/api/tags", nullptr, headers, cancel, options);
        if (tags.Ok()) {
            auto models = ParseModelList(tags.Body);
            if (!models.empty()) {
                list.Models = std::move(models);
                list.Error.clear();
            }
        }
    }
    return list;
}

const std::vector<std::string> &LocalModelServers() {
    // Built at the first call and kept to the end of the program, so the returned reference stays
    // valid. Each address ends in "/v1", which lets ListModels try the root as well.
    static const std::vector<std::string> servers{"http://127.0.0.1:11434/v1", "http://127.0.0.1:8080/v1",
                                                  "http://127.0.0.1:1234/v1"};
    return servers;
}

// Tries the addresses in order and returns the first that lists a model, or an empty string. No
// key is sent, so a server that demands one is passed over, and so is one that runs but has no
// models.
std::string FindModelServer(const std::vector<std::string> &bases, const std::atomic<bool> *cancel) {
    for (const auto &base : bases) {
        if (cancel && cancel->load()) break;
        if (!ListModels(base, {}, cancel).Models.empty()) return base;
    }
    return {};
}

}  // namespace pellora::text
