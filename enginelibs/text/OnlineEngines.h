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

namespace pellora::text {

inline constexpr const char *kModelEngine = "大模型翻译";
inline constexpr const char *kDeepLEngine = "DeepL";
inline constexpr const char *kBaiduEngine = "百度翻译";
inline constexpr const char *kLibreEngine = "LibreTranslate";

// In the order the library asks them.
std::vector<std::unique_ptr<kit::Engine>> MakeOnlineEngines();

// One request of one online engine outside a library query (the settings
// dialog's test), with the given settings of its section. Blocks until the
// answer, a failure or the cancel flag.
struct TrialResult {
    bool Ok = false;
    std::string Text;   // the translation
    std::string Error;  // the reason, when not Ok
};
TrialResult TryOnlineEngine(const std::string &engine, const std::map<std::string, std::string> &settings,
                            const std::string &text, std::int32_t langSrc, std::int32_t langTar,
                            const std::atomic<bool> *cancel);

// What a language model's answer holds besides the translation, removed:
// reasoning in <think> tags, a code fence, a preface such as "Translation:",
// quotes around the whole (unless the source was quoted too).
std::string CleanModelAnswer(const std::string &answer, const std::string &source);

}  // namespace pellora::text
