// A user's file of sentence pairs, tab-separated: the Tatoeba export layout
// (id, sentence, id, translation) or two columns (sentence, translation).
// Read and indexed on first use; looked up by Chinese characters or by whole
// English (Latin-script) words.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pellora::data {

class SentenceFile {
public:
    static std::shared_ptr<const SentenceFile> Open(const std::string &path, std::string *error = nullptr);

    struct Pair {
        std::string_view Source, Target;
    };
    // Pairs with `query` on one side (that side becomes Source), in file order.
    std::vector<Pair> Find(std::string_view query, std::size_t limit) const;

private:
    std::string FText;
    std::vector<std::pair<std::string_view, std::string_view>> FPairs;
    // Key: a lower-case word or one Chinese character (UTF-8);
    // value: pair index * 2 + side.
    std::map<std::string, std::vector<std::uint32_t>, std::less<>> FIndex;
};

}  // namespace pellora::data
