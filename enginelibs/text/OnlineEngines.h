// The text library's online engines: 大模型翻译 (an OpenAI-compatible chat
// completions server, local or hosted), DeepL (API v2), 百度翻译 (Baidu's
// general translation API) and LibreTranslate. Each reads its own settings
// section (named like the engine) and fails with a short Chinese reason
// (kit::EngineFailure) the user can act on. Keys go to the configured service
// only: never into a reason, a document or a log.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "enginelibs/kit/Library.h"
#include "enginelibs/kit/Sse.h"

namespace pellora::text {

using kit::Json;

inline constexpr const char *kModelEngine = "大模型翻译";
inline constexpr const char *kDeepLEngine = "DeepL";
inline constexpr const char *kBaiduEngine = "百度翻译";
inline constexpr const char *kLibreEngine = "LibreTranslate";
// The language model in the dictionary and example sentence modes; they use
// the server settings of kModelEngine's section.
inline constexpr const char *kModelExplainEngine = "大模型释义";
inline constexpr const char *kModelExampleEngine = "大模型例句";

// In the order the library asks them.
std::vector<std::unique_ptr<kit::Engine>> MakeOnlineEngines();

// A learner's explanation of a word (dictionary library) and example
// sentence pairs (example library) from the language model, asked for in a
// strict JSON shape; any other answer fails with its reason.
std::unique_ptr<kit::Engine> MakeModelExplainEngine();
std::unique_ptr<kit::Engine> MakeModelExampleEngine();
// The model's JSON answer checked and turned into a document's "result";
// throws kit::EngineFailure naming what is wrong.
Json ExplainResult(const Json &answer);
Json ExampleResult(const Json &answer, std::int32_t langSrc, std::int32_t langTar);

// One request of one online engine outside a library query (the settings
// dialog's test), with the given settings of its section. Blocks until the
// answer, a failure or the cancel flag.
struct TrialResult {
    bool Ok = false;
    std::string Text;   // the translation
    std::string Error;  // the reason, when not Ok
    // Milliseconds from the request to the first words of the answer (for a
    // streamed answer; otherwise to the whole answer); -1 without an answer.
    long FirstWordsMs = -1;
};
TrialResult TryOnlineEngine(const std::string &engine, const std::map<std::string, std::string> &settings,
                            const std::string &text, std::int32_t langSrc, std::int32_t langTar,
                            const std::atomic<bool> *cancel);

// A chat completions answer streamed as server-sent events: the text of the
// "delta" pieces, joined, as the bytes come in.
class ChatStreamReader {
public:
    ChatStreamReader();
    ChatStreamReader(const ChatStreamReader &) = delete;
    ChatStreamReader &operator=(const ChatStreamReader &) = delete;
    // False once the stream is beyond what an answer can be.
    bool Feed(std::string_view bytes) { return FSse.Feed(bytes); }
    void Finish() { FSse.Finish(); }

    const std::string &Text() const { return FText; }
    // The server said the answer is complete ("[DONE]" or a finish reason).
    bool Done() const { return FDone; }
    // Anything that looked like an event stream arrived.
    bool Streamed() const { return FSse.SawEvent(); }
    // Events that were no chat chunk (not JSON, another shape, an error).
    std::size_t BadEvents() const { return FBad; }
    bool Overflowed() const { return FSse.Overflowed(); }

private:
    void Event(const std::string &data);

    kit::SseParser FSse;
    std::string FText;
    bool FDone = false;
    std::size_t FBad = 0;
};

// What of a growing answer can be shown: reasoning not yet closed is left
// out, and the rest cleaned as a whole answer is.
std::string ShownSoFar(const std::string &answer, const std::string &source);

// The models a language model server offers: GET <baseUrl>/models (the
// OpenAI-compatible list), or where that gives none, Ollama's own list
// (/api/tags at the server's root). Blocks until the answer, a failure or
// the cancel flag.
struct ModelList {
    std::vector<std::string> Models;
    std::string Error;  // the reason, when there is no list
};
ModelList ListModels(const std::string &baseUrl, const std::string &apiKey, const std::atomic<bool> *cancel);
// The model names in either list's body ({"data":[{"id":...}]} or
// {"models":[{"name":...}]}), in the server's order, each once.
std::vector<std::string> ParseModelList(const std::string &body);
// Where local model servers usually listen (Ollama, llama.cpp's server, LM
// Studio), as base addresses.
const std::vector<std::string> &LocalModelServers();
// The first of the base addresses whose server lists at least one model,
// asked one after the other with a short time-out; "" when none does.
std::string FindModelServer(const std::vector<std::string> &bases, const std::atomic<bool> *cancel);

// What a language model's answer holds besides the translation, removed:
// reasoning in <think> tags, a code fence, a preface such as "Translation:",
// quotes around the whole (unless the source was quoted too).
std::string CleanModelAnswer(const std::string &answer, const std::string &source);

}  // namespace pellora::text
