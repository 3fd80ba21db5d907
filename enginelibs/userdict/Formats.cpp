// The formats table: which file names a dictionary of which format, and the
// opener of that format. StarDict and dictd are read by StarDict.cpp and
// Dictd.cpp; DSL and MDict by Dsl.cpp and Mdict.cpp.
#include <cctype>

#include "enginelibs/userdict/Catalog.h"

namespace pellora::userdict {

namespace {
// Longer suffixes before the shorter ones they end with.
const Format kFormats[] = {
    {".ifo", "StarDict", &OpenStarDict},
    {".index", "dictd", &OpenDictd},
    {".dsl.dz", "DSL", &OpenDsl},
    {".dsl", "DSL", &OpenDsl},
    {".mdx", "MDict", &OpenMdict},
};
}  // namespace

std::span<const Format> Formats() { return kFormats; }

const Format *FormatOf(std::string_view name) {
    for (const Format &f : kFormats) {
        const std::string_view suffix = f.Suffix;
        if (name.size() <= suffix.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < suffix.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) == suffix[i];
        if (same) return &f;
    }
    return nullptr;
}

}  // namespace pellora::userdict
