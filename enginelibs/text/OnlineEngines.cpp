#include "enginelibs/text/OnlineEngines.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "enginelibs/kit/Http.h"
#include "enginelibs/kit/Langs.h"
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

[[noreturn]] void Fail(const std::string &reason) { throw kit::EngineFailure(reason); }

// A small decimal number, or -1.
long SmallNumber(std::string_view s) {
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stol(std::string(s));
}

std::string WithCode(const char *reason, long code) { return std::string(reason) + " (" + std::to_string(code) + ")"; }

// Transport failures and HTTP statuses, the same for every service. The
// server's own words never go into a reason: they may echo what we sent.
void CheckResponse(const kit::HttpResult &r) {
    if (r.Cancelled) throw std::runtime_error("cancelled");  // the query is gone; no document follows
    if (r.TimedOut) Fail(kTimeout);
    if (r.CouldNotConnect) Fail(kNoConnection);
    if (!r.Error.empty() && r.Status == 0) Fail(kNetwork);
    const long s = r.Status;
    if (s >= 200 && s < 300 && r.Error.empty()) return;
    if (s == 401 || s == 403) Fail(WithCode("密钥无效", s));
    if (s == 456 || s == 402) Fail(WithCode("额度已用完", s));
    if (s == 429) {
        // OpenAI-style services use 429 both for "too fast" and for an empty account.
        if (r.Body.find("insufficient_quota") != std::string::npos) Fail(WithCode("额度已用完", s));
        Fail(WithCode("请求过于频繁", s));
    }
    if (s == 404) Fail(WithCode("服务地址或模型不存在", s));
    if (s >= 500) Fail(WithCode("服务器错误", s));
    if (s >= 300) Fail(WithCode("请求失败", s));
    Fail(kNetwork);
}

Json ParseObject(const std::string &body) {
    Json doc = Json::parse(body, nullptr, false);
    if (!doc.is_object()) Fail(kBadAnswer);
    return doc;
}

std::string TrimmedUrl(std::string url) {
    url = std::string(kit::Trim(url));
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string Dump(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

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
    if (!from || !to || q.LangSrc == q.LangTar) Fail(kNoDirection);
    return {from, to};
}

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

class ModelEngine : public kit::Engine {
public:
    std::string Name() const override { return kModelEngine; }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (q.Text.empty()) return std::nullopt;
        auto [from, to] = Direction(q, EnglishName, EnglishName);
        const std::string base = TrimmedUrl(s.Get(Name(), "BaseUrl"));
        const std::string model = std::string(kit::Trim(s.Get(Name(), "Model")));
        if (base.empty()) Fail(kNoUrl);
        if (model.empty()) Fail(kNoModel);
        std::string prompt = std::string(kit::Trim(s.Get(Name(), "Prompt")));
        if (prompt.empty()) prompt = kDefaultPrompt;
        prompt = ReplaceAll(ReplaceAll(prompt, "{from}", from), "{to}", to);

        Json body = {{"model", model},
                     {"messages", Json::array({{{"role", "system"}, {"content", prompt}},
                                               {{"role", "user"}, {"content", q.Text}}})},
                     {"temperature", 0},
                     {"stream", false}};
        std::vector<std::string> headers{"Content-Type: application/json", "Accept: application/json"};
        const std::string key = std::string(kit::Trim(s.Get(Name(), "ApiKey")));
        if (!key.empty()) headers.push_back("Authorization: Bearer " + key);
        kit::HttpOptions options;
        // A model may think for a long time before the first byte.
        options.Timeout = 120;
        const long limit = SmallNumber(kit::Trim(s.Get(Name(), "Timeout")));
        if (limit > 0) options.Timeout = std::min(limit, 3600L);
        options.LowSpeedTime = 0;
        const std::string payload = Dump(body);
        auto r = kit::HttpRequest(base + "/chat/completions", &payload, headers, q.CancelFlag, options);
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
        std::string text = CleanModelAnswer(content->get<std::string>(), q.Text);
        if (text.empty()) Fail(kBadAnswer);
        return Json::array({text});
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
        if (!EndsWith(url, "/v2/translate")) url += EndsWith(url, "/v2") ? "/translate" : "/v2/translate";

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

        thread_local std::mt19937_64 rng{std::random_device{}()};
        const std::string salt = std::to_string(1000000000ull + rng() % 9000000000ull);
        const std::string sign = Md5Hex(appId + q.Text + salt + key);
        const std::string form = "q=" + kit::UrlEscape(q.Text) + "&from=" + from + "&to=" + to +
                                 "&appid=" + kit::UrlEscape(appId) + "&salt=" + salt + "&sign=" + sign;
        auto r = kit::HttpRequest(
            url, &form, {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"}, q.CancelFlag);
        CheckResponse(r);
        Json doc = ParseObject(r.Body);
        if (doc.contains("error_code")) {
            const Json &e = doc["error_code"];
            long code = -1;
            if (e.is_number_integer())
                code = e.get<long>();
            else if (e.is_string())
                code = SmallNumber(e.get<std::string>());
            if (code != 52000) Fail(code < 0 ? std::string(kBadAnswer) : BaiduReason(code));
        }
        if (!doc.contains("trans_result") || !doc["trans_result"].is_array() || doc["trans_result"].empty())
            Fail(kBadAnswer);
        std::string out;
        for (const Json &item : doc["trans_result"]) {
            if (!item.is_object() || !item.contains("dst") || !item["dst"].is_string()) Fail(kBadAnswer);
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
        if (url.empty()) Fail(kNoUrl);
        Json body = {{"q", q.Text}, {"source", from}, {"target", to}, {"format", "text"}};
        const std::string key = std::string(kit::Trim(s.Get(Name(), "ApiKey")));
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
    std::size_t at = std::min(ascii, wide);
    if (at == std::string_view::npos) return false;
    head = std::string(line.substr(0, at));
    rest = std::string(line.substr(at + (at == ascii ? 1 : std::string_view("：").size())));
    return true;
}

std::string StripQuotes(std::string s, const std::string &source) {
    static const std::pair<std::string_view, std::string_view> pairs[] = {
        {"\"", "\""}, {"'", "'"}, {"“", "”"}, {"‘", "’"}, {"「", "」"}, {"『", "』"}, {"«", "»"}};
    for (auto [open, close] : pairs) {
        if (s.size() < open.size() + close.size() + 1 || s.compare(0, open.size(), open) != 0 || !EndsWith(s, close))
            continue;
        std::string inner = s.substr(open.size(), s.size() - open.size() - close.size());
        // Quotes the source had, or quotes inside, belong to the text.
        std::string src(kit::Trim(source));
        bool sourceQuoted = false;
        for (auto [o, c] : pairs)
            if (src.size() >= o.size() + c.size() && src.compare(0, o.size(), o) == 0 && EndsWith(src, c))
                sourceQuoted = true;
        if (sourceQuoted || inner.find(open) != std::string::npos || inner.find(close) != std::string::npos) return s;
        return std::string(kit::Trim(inner));
    }
    return s;
}

}  // namespace

std::string CleanModelAnswer(const std::string &answer, const std::string &source) {
    std::string s = answer;
    // Reasoning models write their thoughts first.
    for (std::size_t open; (open = s.find("<think>")) != std::string::npos;) {
        std::size_t close = s.find("</think>", open);
        if (close == std::string::npos) break;
        s.erase(open, close + 8 - open);
    }
    s = ReplaceAll(s, "\r\n", "\n");
    s = std::string(kit::Trim(s));

    // A preface line ("Here is the translation:") before the text.
    std::size_t nl = s.find('\n');
    if (nl != std::string::npos) {
        std::string head, rest;
        std::string first = std::string(kit::Trim(std::string_view(s).substr(0, nl)));
        if (SplitAtColon(first, head, rest) && kit::Trim(rest).empty() && IsPrefaceWord(head))
            s = std::string(kit::Trim(std::string_view(s).substr(nl + 1)));
    }
    // A code fence around the whole.
    if (s.rfind("```", 0) == 0) {
        std::size_t firstNl = s.find('\n');
        std::size_t last = s.rfind("```");
        if (firstNl != std::string::npos && last != std::string::npos && last > firstNl)
            s = std::string(kit::Trim(std::string_view(s).substr(firstNl + 1, last - firstNl - 1)));
        else if (firstNl != std::string::npos)
            s = std::string(kit::Trim(std::string_view(s).substr(firstNl + 1)));
    }
    // "Translation: 你好", the label on the text's first line.
    {
        const std::size_t end = s.find('\n');
        std::string head, rest;
        if (SplitAtColon(std::string_view(s).substr(0, end), head, rest) && !kit::Trim(rest).empty() &&
            IsPrefaceWord(head))
            s = std::string(kit::Trim(rest)) + (end == std::string::npos ? std::string() : s.substr(end));
    }
    return StripQuotes(s, source);
}

std::vector<std::unique_ptr<kit::Engine>> MakeOnlineEngines() {
    std::vector<std::unique_ptr<kit::Engine>> e;
    e.push_back(std::make_unique<LibreTranslateEngine>());
    e.push_back(std::make_unique<ModelEngine>());
    e.push_back(std::make_unique<DeepLEngine>());
    e.push_back(std::make_unique<BaiduEngine>());
    return e;
}

TrialResult TryOnlineEngine(const std::string &engine, const std::map<std::string, std::string> &settings,
                            const std::string &text, std::int32_t langSrc, std::int32_t langTar,
                            const std::atomic<bool> *cancel) {
    TrialResult result;
    // The same reader the library uses, so the test sees the values as the
    // library will read them from the settings file.
    std::string ini = "[" + engine + "]\n";
    for (const auto &[key, value] : settings) {
        std::string v = value;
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
    for (auto &e : MakeOnlineEngines()) {
        if (e->Name() != engine) continue;
        try {
            auto answer = e->Run(q, s);
            if (answer && answer->is_array() && !answer->empty() && (*answer)[0].is_string()) {
                result.Ok = true;
                result.Text = (*answer)[0].get<std::string>();
            } else {
                result.Error = kBadAnswer;
            }
        } catch (const kit::EngineFailure &f) {
            result.Error = f.what();
        } catch (...) {
            result.Error = kNetwork;
        }
        return result;
    }
    result.Error = "未知的翻译引擎";
    return result;
}

}  // namespace pellora::text
