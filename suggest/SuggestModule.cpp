// libPelloraSuggest.so: the suggestion service of the engine libraries'
// data readers, with the user's dictionaries, behind a C interface
// (SuggestModuleApi.h).
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

#include "enginelibs/data/Suggest.h"
#include "enginelibs/userdict/UserDictSuggest.h"
#include "suggest/SuggestModuleApi.h"

namespace {

// The user's dictionaries are those of the program folder whose indexes
// `dictDir` (<program>/files/dict) holds; another folder has none.
std::shared_ptr<pellora::data::Suggester> SuggesterFor(std::string dictDir) {
    while (dictDir.size() > 1 && dictDir.back() == '/') dictDir.pop_back();
    constexpr std::string_view tail = "/files/dict";
    if (!dictDir.ends_with(tail)) return pellora::data::SharedSuggester(dictDir);
    return pellora::userdict::SuggesterWithUserDicts(dictDir.substr(0, dictDir.size() - tail.size()));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) char *PelloraSuggest(const char *dictDir, int32_t lang, const char *text,
                                                              int32_t limit) {
    if (!dictDir || !text || limit <= 0) return nullptr;
    std::string joined;
    try {
        auto suggester = SuggesterFor(dictDir);
        for (const std::string &word : suggester->WhileTyping(lang, text, static_cast<std::size_t>(limit))) {
            // One candidate a line: a word with a line break in it is not offered.
            if (word.empty() || word.find_first_of("\r\n") != std::string::npos) continue;
            joined += word;
            joined += '\n';
        }
    } catch (const std::exception &) {
        return nullptr;  // an index that cannot be read offers nothing
    }
    if (joined.empty()) return nullptr;
    char *out = static_cast<char *>(std::malloc(joined.size() + 1));
    if (out) std::memcpy(out, joined.c_str(), joined.size() + 1);
    return out;
}

__attribute__((visibility("default"))) void PelloraSuggestFree(char *words) { std::free(words); }
}

static_assert(std::is_same_v<decltype(&PelloraSuggest), PelloraSuggestFn>);
static_assert(std::is_same_v<decltype(&PelloraSuggestFree), PelloraSuggestFreeFn>);
