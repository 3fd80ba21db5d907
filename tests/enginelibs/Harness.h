// Real engine libraries in temporary program folders: a copy of the built
// library, its own files/cnfg.ini, and the built dictionary indexes.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "enginelibs/kit/Utf.h"
#include "engines/EngineApi.h"

namespace fs = std::filesystem;
using nlohmann::json;

inline const fs::path kAppDir = PELLORA_APP_DIR;

// The switches of the shipped settings file, all engines on unless changed.
inline std::string DefaultSwitches() {
    return "[DictTS]\r\nECDICT=1\r\nCC-CEDICT=1\r\nWordNet=1\r\n\r\n[TextTS]\r\n逐词直译=1\r\nLibreTranslate=0\r\n\r\n"
           "[ExamTS]\r\nECDICT 词组=1\r\nCC-CEDICT 词组=1\r\nTatoeba=0\r\n例句库=0\r\n";
}

class ProgramFolder {
public:
    // withDict: link the built indexes into files/dict; otherwise the folder has none.
    explicit ProgramFolder(const std::string &cnfg = DefaultSwitches(), bool withDict = true) {
        char tmpl[] = "/tmp/pellora-enginelibs-XXXXXX";
        Dir = mkdtemp(tmpl);
        fs::create_directories(Dir / "files");
        if (withDict) fs::create_directory_symlink(kAppDir / "files" / "dict", Dir / "files" / "dict");
        WriteConfig(cnfg);
    }
    ~ProgramFolder() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    // Dictionaries installed on the test machine (Debian's StarDict and
    // dictd folders) would answer as engines of their own: a test folder
    // leaves them out unless its settings speak of the user's dictionaries.
    void WriteConfig(const std::string &text) const {
        const bool ownDicts = text.find("[dicts]") != std::string::npos;
        WriteFile(Dir / "files" / "cnfg.ini", ownDicts ? text : text + "\r\n[dicts]\r\nSystemFolders=0\r\n");
    }
    static void WriteFile(const fs::path &p, const std::string &text) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Copies lib<name>.so from the build into this folder, with the shared
    // index library it needs beside it.
    fs::path Install(const std::string &name) const {
        fs::path target = Dir / ("lib" + name + ".so");
        fs::copy_file(kAppDir / ("lib" + name + ".so"), target, fs::copy_options::overwrite_existing);
        fs::copy_file(kAppDir / "libPelloraIndex.so", Dir / "libPelloraIndex.so", fs::copy_options::skip_existing);
        return target;
    }
    fs::path Dir;
};

class EngineLib {
public:
    explicit EngineLib(const fs::path &file) {
        Handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!Handle) throw std::runtime_error(dlerror());
        Translate = reinterpret_cast<TTranslateProc>(dlsym(Handle, "Translate"));
        Cancel = reinterpret_cast<TCancelProc>(dlsym(Handle, "Cancel"));
        Completed = reinterpret_cast<TCompletedProc>(dlsym(Handle, "Completed"));
        UpdateConfig = reinterpret_cast<TUpdateConfigProc>(dlsym(Handle, "UpdateConfig"));
        if (!Translate || !Cancel || !Completed || !UpdateConfig) throw std::runtime_error("export missing");
    }
    ~EngineLib() {
        if (Handle) dlclose(Handle);
    }
    EngineLib(const EngineLib &) = delete;
    EngineLib &operator=(const EngineLib &) = delete;

    void *Handle = nullptr;
    TTranslateProc Translate = nullptr;
    TCancelProc Cancel = nullptr;
    TCompletedProc Completed = nullptr;
    TUpdateConfigProc UpdateConfig = nullptr;
};

// Collects what one query delivers.
struct Collector {
    std::mutex Mu;
    int Progress = 0;
    std::vector<json> Docs;

    static void OnProgress(void *ctx) {
        auto *c = static_cast<Collector *>(ctx);
        std::lock_guard lock(c->Mu);
        ++c->Progress;
    }
    static void OnResult(void *ctx, const char16_t *doc) {
        auto *c = static_cast<Collector *>(ctx);
        json j = json::parse(pellora::kit::ToUtf8(std::u16string_view(doc)));
        std::lock_guard lock(c->Mu);
        c->Docs.push_back(std::move(j));
    }
};

// Runs one query to its end: waits for Completed, then Cancel, which returns
// only when no callback is still running, so the documents are final.
inline std::vector<json> RunQuery(EngineLib &lib, const std::string &text, int src, int tar, int *progress = nullptr) {
    Collector c;
    std::u16string t = pellora::kit::ToUtf16(text);
    lib.Translate(t.c_str(), src, tar, &Collector::OnProgress, &c, &Collector::OnResult, &c);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(lib.Completed() & 0xFF) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(lib.Completed() & 0xFF) << "query did not complete: " << text;
    lib.Cancel();
    std::lock_guard lock(c.Mu);
    if (progress) *progress = c.Progress;
    return c.Docs;
}

inline const json *DocOf(const std::vector<json> &docs, const std::string &engine) {
    for (const auto &d : docs)
        if (d.value("EngineName", "") == engine) return &d;
    return nullptr;
}
