// What the tests of the dictionary-file readers share: a temporary folder
// with files written into it, and every headword and article of a reader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "enginelibs/userdict/Reader.h"

namespace userdict_test {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        // In memory where the system has it: some tests write a file many times.
        std::string tmpl = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/pellora-userdict-XXXXXX";
        Dir = mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    std::string Write(const std::string &name, const std::string &bytes) const {
        const fs::path p = Dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
        return p.string();
    }
    fs::path Dir;
};

struct Entry {
    std::string Headword;
    std::string Body;
    std::string Error;  // when the article could not be read
};

// Every headword in the reader's order with the article it leads to.
inline std::vector<Entry> ReadAll(pellora::userdict::Reader &reader, std::string *listError = nullptr) {
    std::vector<std::pair<std::string, std::uint64_t>> refs;
    std::string error;
    const bool complete = reader.ForEachHeadword(
        [&](std::string_view word, std::uint64_t ref) {
            refs.emplace_back(std::string(word), ref);
            return true;
        },
        &error);
    if (listError) *listError = complete ? std::string() : error;
    std::vector<Entry> out;
    for (const auto &[word, ref] : refs) {
        std::string why;
        const auto article = reader.Read(ref, &why);
        out.push_back({word, article ? article->Body : std::string(), article ? std::string() : why});
        if (article) EXPECT_EQ(article->Headword, word);
    }
    return out;
}

}  // namespace userdict_test
