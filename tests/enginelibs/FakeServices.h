// Translation services as their documentation describes them, played on
// 127.0.0.1: each checks what the real service checks (the key, the headers,
// the signature, the language codes, the shape of the request) and answers
// in the service's own format, with its own errors.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <vector>
#include <string>

#include "enginelibs/text/Md5.h"
#include "tests/support/LocalHttpServer.h"

namespace fake {

using nlohmann::json;
using Request = LocalHttpServer::Request;
using Reply = LocalHttpServer::Reply;

// What the services know how to translate.
inline std::string Translate(const std::string &text, const std::string &to) {
    // Each text maps to its Chinese and its English translation. An empty string stands where the
    // table has none for that direction.
    static const std::map<std::string, std::pair<std::string, std::string>> words = {
        {"hello", {"你好", "hello"}},          {"I went to school by bus yesterday.", {"我昨天坐公共汽车去上学。", ""}},
        {"Good morning.", {"早上好。", ""}},   {"Thank you.", {"谢谢。", ""}},
        {"我喜欢苹果", {"", "I like apples"}},
    };
    std::string out, line;
    // A line must match a key exactly. An unknown one comes back in brackets, "foo" as "[foo]", so
    // a test can see which text the service received. Any target other than "zh" takes the English
    // side.
    auto one = [&](const std::string &l) {
        auto it = words.find(l);
        if (it == words.end()) return "[" + l + "]";
        return to == "zh" ? it->second.first : it->second.second;
    };
    std::size_t start = 0;
    // Lines are translated one by one and the line breaks kept: "hello\nfoo" to "zh" gives
    // "你好\n[foo]". An empty line is not in the table and gives "[]", as does an empty text.
    for (;;) {
        std::size_t nl = text.find('\n', start);
        out += one(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

// What a server does besides answering correctly.
enum class Mode { Normal, Quota, Malformed, Hang };

// The content split into pieces of `size` characters (UTF-8 kept whole), as
// a model hands out its tokens.
inline std::vector<std::string> Tokens(const std::string &content, std::size_t size = 2) {
    // Gathers bytes and cuts after every `size` complete characters. With size 2, "你好a" gives "你好"
    // and "a". A size of 0 is never reached by the count, so the content stays in one piece.
    std::vector<std::string> out;
    std::string piece;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
        piece += content[i];
        // A character ends where the next byte is not a UTF-8 continuation byte (10xxxxxx), or
        // where the content ends.
        const bool charEnds = i + 1 == content.size() || (static_cast<unsigned char>(content[i + 1]) & 0xC0) != 0x80;
        // The count goes up only at the end of a character, because && skips the increment
        // otherwise.
        if (charEnds && ++chars == size) {
            out.push_back(piece);
            piece.clear();
            chars = 0;
        }
    }
    // What is left when the characters do not divide evenly. Empty content gives no pieces at all.
    if (!piece.empty()) out.push_back(piece);
    return out;
}

// A streamed chat completion as OpenAI-compatible servers send it: one event
// per piece, then an event with the finish reason and "[DONE]" (each left out
// on request: a stream that never says it is complete).
inline std::string ChatEvents(const std::vector<std::string> &pieces, bool finish = true, bool done = true) {
    // Builds one server-sent event. A null finish reason means that more follows.
    auto chunk = [](json delta, json finishReason) {
        json c = {{"id", "chatcmpl-1"},
                  {"object", "chat.completion.chunk"},
                  {"created", 1700000000},
                  {"model", "qwen2.5:7b"},
                  {"choices", json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finishReason}}})}};
        // dump() writes the JSON on one line and escapes line breaks in the text, so one "data:"
        // line holds it. The blank line ends the event.
        return "data: " + c.dump() + "\n\n";
    };
    // The first event names the role and carries empty content, so a client has to accept a delta
    // without text.
    std::string out = chunk({{"role", "assistant"}, {"content", ""}}, nullptr);
    for (const auto &p : pieces) out += chunk({{"content", p}}, nullptr);
    // The finishing event has an empty delta: a client cannot count on "content" being there.
    if (finish) out += chunk(json::object(), "stop");
    // Not JSON, so a client has to recognise it before parsing.
    if (done) out += "data: [DONE]\n\n";
    return out;
}
// All events travel in one body; the content type is what tells the client to read it as a stream.
inline Reply EventStream(std::string body) {
    return Reply::Ok(std::move(body)).Header("Content-Type", "text/event-stream");
}

// ---- OpenAI-compatible chat completions (as served by Ollama, llama.cpp, LM Studio) ----
struct ChatService {
    std::string Key;  // empty: the server takes no key (a local Ollama)
    // Compared exactly with the request's "model"; any other name is answered with 404.
    std::string Model = "qwen2.5:7b";
    Mode M = Mode::Normal;
    // Turns the translation into what the model says; default: as it is.
    std::function<std::string(const std::string &)> Say = [](const std::string &t) { return t; };
    // Answers a request for a stream with one (false: in one piece, as a
    // server that cannot stream does).
    bool Streams = true;

    // The checks run in a fixed order: address, key, mode, then the body. A wrong key is therefore
    // reported even in Quota mode, and Quota and Hang answer without looking at the body, while
    // Malformed needs a fully valid request.
    Reply operator()(const Request &r) const {
        auto error = [](int status, const char *message, const char *type, const char *code) {
            return Reply::Json(json{{"error", {{"message", message}, {"type", type}, {"code", code}}}}.dump(), status);
        };
        if (r.Method != "POST" || r.Target != "/v1/chat/completions")
            return error(404, "not found", "invalid_request_error", "");
        if (!Key.empty() && r.Header("authorization") != "Bearer " + Key)
            return error(401, "Incorrect API key provided", "invalid_request_error", "invalid_api_key");
        if (M == Mode::Quota)
            return error(429, "You exceeded your current quota", "insufficient_quota", "insufficient_quota");
        if (M == Mode::Hang) return Reply::Silent();
        // rfind at position 0 tests the beginning, so "application/json; charset=utf-8" passes
        // too.
        if (r.Header("content-type").rfind("application/json", 0) != 0)
            return error(400, "bad content type", "invalid_request_error", "");
        // With false as the third argument a syntax error gives a discarded value instead of an
        // exception, and is_object() below turns it down.
        json body = json::parse(r.Body, nullptr, false);
        // Checks presence and type before anything is indexed, and wants exactly two messages,
        // since the code below reads numbers 0 and 1.
        if (!body.is_object() || !body.contains("model") || !body["model"].is_string() || !body.contains("messages") ||
            !body["messages"].is_array() || body["messages"].size() != 2)
            return error(400, "invalid request", "invalid_request_error", "");
        if (body["model"] != Model) return error(404, "model not found, try pulling it first", "api_error", "");
        // A missing temperature reads as -1 and fails like a wrong one. The stream flag has to be
        // sent even when it is false.
        if (body.value("temperature", -1.0) != 0.0 || !body.contains("stream") || !body["stream"].is_boolean())
            return error(400, "expected temperature 0 and a stream flag", "invalid_request_error", "");
        const json &sys = body["messages"][0], &user = body["messages"][1];
        if (sys.value("role", "") != "system" || user.value("role", "") != "user" || !user["content"].is_string())
            return error(400, "expected a system and a user message", "invalid_request_error", "");
        const std::string prompt = sys.value("content", "");
        // The prompt has to name the target language in words.
        std::string to = prompt.find("to Simplified Chinese") != std::string::npos ? "zh"
                         : prompt.find("to English") != std::string::npos          ? "en"
                                                                                   : "";
        if (to.empty()) return error(400, "the prompt names no target language", "invalid_request_error", "");
        if (M == Mode::Malformed) return Reply::Json(R"({"choices":[{"message":{"content":"你好"})");
        // The user's text goes through Translate() and then Say(), where a test can wrap the
        // answer in quotes or chatter, before it is split into tokens or sent whole.
        std::string content = Say(Translate(user["content"].get<std::string>(), to));
        // With Streams off, a request for a stream falls through to the ordinary completion below,
        // and the client has to notice that.
        if (body["stream"].get<bool>() && Streams) return EventStream(ChatEvents(Tokens(content)));
        json reply = {{"id", "chatcmpl-1"},
                      {"object", "chat.completion"},
                      {"created", 1700000000},
                      {"model", Model},
                      {"choices", json::array({{{"index", 0},
                                                {"message", {{"role", "assistant"}, {"content", content}}},
                                                {"finish_reason", "stop"}}})},
                      {"usage", {{"prompt_tokens", 20}, {"completion_tokens", 5}, {"total_tokens", 25}}}};
        return Reply::Json(reply.dump());
    }
};

// ---- DeepL API v2 ----
struct DeepLService {
    std::string Key = "0c0ffee0-aaaa-bbbb-cccc-123456789abc:fx";
    Mode M = Mode::Normal;

    // Address, method, key and mode are checked before the body, so Quota and Hang need no valid
    // body. Malformed comes last and needs one.
    Reply operator()(const Request &r) const {
        // Errors are a bare "message" with the reason in the HTTP status, unlike Baidu's, which
        // carry a code in the body.
        auto message = [](int status, const char *m) { return Reply::Json(json{{"message", m}}.dump(), status); };
        if (r.Target != "/v2/translate") return message(404, "Not found");
        if (r.Method != "POST") return message(405, "Method not allowed");
        if (r.Header("authorization") != "DeepL-Auth-Key " + Key) return message(403, "Wrong endpoint or auth key");
        if (M == Mode::Quota) return message(456, "Quota exceeded");
        if (M == Mode::Hang) return Reply::Silent();
        if (r.Header("content-type").rfind("application/json", 0) != 0) return message(400, "Bad request");
        json body = json::parse(r.Body, nullptr, false);
        if (!body.is_object() || !body.contains("text") || !body["text"].is_array() || body["text"].empty())
            return message(400, "Parameter 'text' not specified.");
        // Targets and sources are separate sets: English as a target needs its region, "EN-US" or
        // "EN-GB", while as a source it is plain "EN". One table of codes for both directions
        // would fail here.
        static const std::set<std::string> targets = {"ZH", "ZH-HANS", "EN-US", "EN-GB", "JA", "KO", "DE", "FR"};
        static const std::set<std::string> sources = {"ZH", "EN", "JA", "KO", "DE", "FR"};
        if (!body.contains("target_lang") || !targets.count(body.value("target_lang", "")))
            return message(400, "Value for 'target_lang' not supported.");
        // The source language may be left out. The answer then names "EN" as the detected one.
        if (body.contains("source_lang") && !sources.count(body.value("source_lang", "")))
            return message(400, "Value for 'source_lang' not supported.");
        if (M == Mode::Malformed) return Reply::Json("<html><body>502 Bad Gateway</body></html>");
        const std::string to = body["target_lang"] == "ZH" ? "zh" : "en";
        // One translation for each text of the request, in the same order, so a client can pair
        // them by position.
        json out = json::array();
        for (const json &t : body["text"])
            out.push_back({{"detected_source_language", body.value("source_lang", "EN")},
                           {"text", Translate(t.get<std::string>(), to)}});
        return Reply::Json(json{{"translations", out}}.dump());
    }
};

// ---- Baidu general translation API ----
inline std::string FormDecode(const std::string &s) {
    // A plus sign is a blank and "%XX" is one byte, so "%E4%BD%A0" builds the three bytes of "你"
    // one after another. A percent sign with fewer than two characters behind it, as in "100%", is
    // kept as it is.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+')
            out += ' ';
        else if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else
            out += s[i];
    }
    return out;
}
// Splits first and decodes afterwards, so an encoded "&" or "=" stays part of its value:
// "q=a%26b&to=zh" gives q "a&b" and to "zh". A part without "=" is ignored, and a repeated name
// keeps its last value.
inline std::map<std::string, std::string> ParseForm(const std::string &body) {
    std::map<std::string, std::string> f;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t amp = body.find('&', start);
        std::string pair = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        std::size_t eq = pair.find('=');
        if (eq != std::string::npos) f[FormDecode(pair.substr(0, eq))] = FormDecode(pair.substr(eq + 1));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return f;
}

// Takes a signed form. The signature is the MD5 of appid, query, salt and key joined in that
// order, so a client must sign the query as it was before URL encoding.
struct BaiduService {
    std::string AppId = "20240101000000001";
    std::string Key = "bAaVkJsjnyxMrt852";
    Mode M = Mode::Normal;

    // The modes take effect after the signature and the languages have been checked, so even a
    // quota answer needs a correct request, unlike in the chat and DeepL services.
    Reply operator()(const Request &r) const {
        auto error = [](const char *code, const char *msg) {
            return Reply::Json(json{{"error_code", code}, {"error_msg", msg}}.dump());
        };
        if (r.Target != "/api/trans/vip/translate") return Reply::Json("not found", 404);
        if (r.Method != "POST" || r.Header("content-type").rfind("application/x-www-form-urlencoded", 0) != 0)
            return error("54000", "PARAM_FROM_TO_OR_Q_EMPTY");
        auto f = ParseForm(r.Body);
        // An empty field counts as missing. From here on every f[...] below finds a value.
        for (const char *p : {"q", "from", "to", "appid", "salt", "sign"})
            if (!f.count(p) || f[p].empty()) return error("54000", "PARAM_FROM_TO_OR_Q_EMPTY");
        if (f["appid"] != AppId) return error("52003", "UNAUTHORIZED USER");
        // The signature is recomputed from the decoded (UTF-8) query.
        if (f["sign"] != pellora::text::Md5Hex(f["appid"] + f["q"] + f["salt"] + Key))
            return error("54001", "Invalid Sign");
        // This service has codes of its own, such as "jp", "kor" and "fra". "auto" is in the set
        // for the source, so it has to be ruled out separately for the target.
        static const std::set<std::string> langs = {"auto", "zh", "en", "jp", "kor", "de", "fra"};
        if (!langs.count(f["from"]) || !langs.count(f["to"]) || f["to"] == "auto")
            return error("58001", "INVALID_TO_PARAM");
        if (M == Mode::Quota) return error("54004", "Please recharge");
        if (M == Mode::Hang) return Reply::Silent();
        if (M == Mode::Malformed) return Reply::Json(R"({"from":"en","to":"zh","trans_result":[{"src":)");
        json items = json::array();
        const std::string q = f["q"];
        std::size_t start = 0;
        for (;;) {  // one item per line, as the service does
            std::size_t nl = q.find('\n', start);
            std::string line = q.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            // "src" repeats the line and "dst" is its translation, so "hello\nThank you." gives
            // two items, and a client has to join them again with line breaks.
            items.push_back({{"src", line}, {"dst", Translate(line, f["to"])}});
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return Reply::Json(json{{"from", f["from"]}, {"to", f["to"]}, {"trans_result", items}}.dump());
    }
};

}  // namespace fake
