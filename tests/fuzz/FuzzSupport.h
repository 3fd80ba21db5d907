// What the harnesses share: a scratch folder (in memory where the system has
// one) for readers that take a file name, and a fatal check that libFuzzer
// reports as a finding with the input that broke it.
#pragma once

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <filesystem>

namespace fuzz {

inline const std::string &ScratchDir() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string &dir = *new std::string([] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string templ = base + "/pellora-fuzz-XXXXXX";
        if (!mkdtemp(templ.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchDir(), ignored);
        });
        return templ;
    }());
    return dir;
}

// Writes bytes to name in the scratch folder; returns the full path.
inline std::string WriteScratch(const std::string &name, std::string_view bytes) {
    const std::string path = ScratchDir() + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

[[noreturn]] inline void Fail(const char *what, const std::string &detail = {}) {
    std::fprintf(stderr, "FINDING: %s\n%s\n", what, detail.c_str());
    std::abort();
}

#define FUZZ_CHECK(cond, detail)                                   \
    do {                                                           \
        if (!(cond)) ::fuzz::Fail("check failed: " #cond, detail); \
    } while (0)

// Splits the input into parts at a separator byte sequence.
inline std::string_view TakePart(std::string_view &rest, std::string_view sep = "\n--\n") {
    const auto at = rest.find(sep);
    std::string_view part = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + sep.size());
    return part;
}

}  // namespace fuzz
