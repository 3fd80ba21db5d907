/*
 * Loads a tab-separated file of sentence pairs into memory and finds the pairs that contain a
 * query. Open reads the whole text, cuts it into pairs of views and indexes both sides by word and
 * by Chinese character; Find picks candidates from that index and checks them against the actual
 * sentence. Pairs are views into FText, both in the index and in results, so a result is valid
 * only while its SentenceFile lives.
 */
#include "enginelibs/data/SentenceFile.h"

#include <fstream>
#include <set>
#include <sstream>

#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::data {

namespace {

// This also keeps the index numbers in 32 bits: a pair takes at least three bytes of the file, so
// id * 2 + 1 stays far below the limit.
constexpr std::uintmax_t kMaxFile = 512u << 20;

// The set removes repeats, so a sentence that uses a word twice is listed once under it.
std::vector<std::string> Keys(std::string_view text) {
    std::set<std::string> keys;
    for (auto &w : kit::AsciiWords(text)) keys.insert(std::move(w));
    for (char32_t c : kit::ToUtf32(text))
        if (kit::IsHan(c)) keys.insert(kit::ToUtf8(std::u32string(1, c)));
    return {keys.begin(), keys.end()};
}

}  // namespace

std::shared_ptr<const SentenceFile> SentenceFile::Open(const std::string &path, std::string *error) {
    auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return std::shared_ptr<const SentenceFile>();
    };
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return fail("cannot read " + path);
    // The stream was opened at its end, so tellg gives the size. A failed tellg gives -1, which
    // becomes a huge unsigned number and is refused here too.
    if (std::uintmax_t(in.tellg()) > kMaxFile) return fail(path + ": too large");
    in.seekg(0);
    auto f = std::shared_ptr<SentenceFile>(new SentenceFile);
    std::ostringstream ss;
    ss << in.rdbuf();
    f->FText = ss.str();
    std::string_view all = f->FText;
    if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t nl = all.find('\n', pos);
        if (nl == std::string_view::npos) nl = all.size();
        std::string_view line = all.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string_view> cols;
        std::size_t c = 0;
        while (c <= line.size()) {
            std::size_t tab = line.find('\t', c);
            if (tab == std::string_view::npos) tab = line.size();
            cols.push_back(line.substr(c, tab - c));
            c = tab + 1;
        }
        std::string_view a, b;
        // With four columns or more, the sentences are the second and fourth; with two or three,
        // the first and second. A line with fewer leaves both empty and is skipped below.
        if (cols.size() >= 4) {
            a = cols[1];
            b = cols[3];
        } else if (cols.size() >= 2) {
            a = cols[0];
            b = cols[1];
        }
        a = kit::Trim(a);
        b = kit::Trim(b);
        if (a.empty() || b.empty()) continue;
        std::uint32_t id = std::uint32_t(f->FPairs.size());
        f->FPairs.emplace_back(a, b);
        // Pair 5 is filed as 10 for its first side and 11 for its second. Ids only grow, so a
        // key's list is in file order.
        for (int side = 0; side < 2; ++side)
            for (const auto &k : Keys(side ? b : a)) f->FIndex[k].push_back(id * 2 + std::uint32_t(side));
    }
    if (f->FPairs.empty()) return fail(path + ": no sentence pairs");
    return f;
}

std::vector<SentenceFile::Pair> SentenceFile::Find(std::string_view query, std::size_t limit) const {
    std::vector<Pair> out;
    auto keys = Keys(query);
    if (keys.empty()) return out;
    const std::vector<std::uint32_t> *rarest = nullptr;
    for (const auto &k : keys) {
        auto it = FIndex.find(k);
        // A match must contain every key of the query, so one unindexed key means there is none.
        // Otherwise the shortest list is enough to scan.
        if (it == FIndex.end()) return out;
        if (!rarest || it->second.size() < rarest->size()) rarest = &it->second;
    }
    const bool han = kit::ContainsHan(query);
    const auto words = kit::AsciiWords(query);
    for (std::uint32_t p : *rarest) {
        const auto &[a, b] = FPairs[p / 2];
        std::string_view side = p % 2 ? b : a, other = p % 2 ? a : b;
        // Chinese is matched as a substring, Latin script by whole words.
        bool match =
            han ? side.find(query) != std::string_view::npos : kit::ContainsWords(kit::AsciiWords(side), words);
        if (match) out.push_back({side, other});
        if (out.size() == limit) break;
    }
    return out;
}

}  // namespace pellora::data
