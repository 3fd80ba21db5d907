// Result documents as the engine libraries report them, for scripting the
// test engine and for feeding the result handling directly.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A text translation: one translated text.
inline nlohmann::json TextDoc(const std::string &engine, const std::string &text) {
    return {{"Successed", true}, {"EngineName", engine}, {"result", {text}}};
}

// A dictionary entry: one part of speech with its meanings.
inline nlohmann::json DictDoc(const std::string &engine, const std::string &cixing,
                              const std::vector<std::string> &meanings) {
    return {{"Successed", true}, {"EngineName", engine}, {"result", {{{"Cixing", cixing}, {"Explain", meanings}}}}};
}

// One example sentence with its translation.
inline nlohmann::json ExamDoc(const std::string &engine, const std::string &source, const std::string &target) {
    return {{"Successed", true}, {"EngineName", engine}, {"result", {{{"Source", source}, {"Target", target}}}}};
}

// An engine that failed.
inline nlohmann::json FailedDoc(const std::string &engine) { return {{"Successed", false}, {"EngineName", engine}}; }
