// What the harnesses of the user dictionaries' readers share: an opened
// reader is indexed, looked up and read as the dictionary library does it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "enginelibs/userdict/Index.h"
#include "enginelibs/userdict/Markup.h"
#include "enginelibs/userdict/Reader.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fuzz {

inline void ExerciseReader(pellora::userdict::Reader &r) {
    namespace ud = pellora::userdict;
    const auto &info = r.Info();
    (void)info.Name.size();
    std::string error, warning;
    // Each input builds its index anew: the stamp differs whenever the files do.
    auto index = ud::Index::Build(r, ScratchDir() + "/cache/index.uidx", ud::StampOf(info.Path), nullptr, &error,
                                  &warning);
    std::vector<std::string> words = {"a", "word", "Word", "élan", ""};
    r.ForEachHeadword(
        [&](std::string_view h, std::uint64_t ref) {
            if (words.size() < 24) words.emplace_back(h);
            std::string e;
            if (auto a = r.Read(ref, &e)) {
                if (a->Kind == ud::BodyKind::Html) ud::HtmlToText(a->Body);
            }
            return words.size() < 64;
        },
        &warning);
    if (index) {
        for (const auto &w : words) {
            for (const auto &hit : index->Find(w)) {
                std::string e;
                (void)r.Read(hit.Ref, &e);
            }
        }
    }
    r.Read(0, &error);
    r.Read(~std::uint64_t(0), &error);
    r.Resource("res.png");
    r.Resource("../x");
}

}  // namespace fuzz
