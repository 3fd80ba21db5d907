// What the harnesses of the dictionary-file readers share: every headword
// listed and read, within bounds, with the checks any reader must pass.
#pragma once

#include <string>

#include "enginelibs/userdict/Reader.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fuzz {

inline bool ValidUtf8(const std::string &s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Lists the headwords (a few hundred at most) and reads their articles;
// `escapedBodies` checks that escaped bodies carry no markup of their own.
inline void Exercise(pellora::userdict::Reader &reader, bool escapedBodies) {
    FUZZ_CHECK(ValidUtf8(reader.Info().Name), reader.Info().Name);
    std::vector<std::uint64_t> refs;
    std::string error;
    const bool complete = reader.ForEachHeadword(
        [&](std::string_view word, std::uint64_t ref) {
            FUZZ_CHECK(ValidUtf8(std::string(word)), std::string(word));
            refs.push_back(ref);
            return refs.size() < 300;
        },
        &error);
    FUZZ_CHECK(complete || !error.empty(), "an incomplete list without a reason");
    for (std::uint64_t ref : refs) {
        std::string why;
        const auto article = reader.Read(ref, &why);
        FUZZ_CHECK(article || !why.empty(), "an article missing without a reason");
        if (!article) continue;
        FUZZ_CHECK(ValidUtf8(article->Headword), article->Headword);
        FUZZ_CHECK(ValidUtf8(article->Body), article->Body);
        if (escapedBodies) FUZZ_CHECK(article->Body.find("<script") == std::string::npos, article->Body);
    }
    std::string why;
    (void)reader.Read(~0ull, &why);
    for (const char *name : {"a.png", "img/a.png", "../a", "s.css", "A.PNG"}) (void)reader.Resource(name);
}

}  // namespace fuzz
