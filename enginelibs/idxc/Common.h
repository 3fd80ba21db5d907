// What the index compiler's parts share: reading text files, a string pool
// and the writer of the index file layout (enginelibs/kit/IndexFormat.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "enginelibs/kit/IndexFormat.h"
#include "enginelibs/kit/Pinyin.h"
#include "enginelibs/kit/Senses.h"

namespace pellora::idxc {

using idx::Str;

struct Fail : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::vector<std::string> ReadLines(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Fail("cannot read " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// jieba's word frequencies: each word's highest count, capped to 32 bits.
// `total`, when given, receives the sum of the counts of all lines.
inline std::unordered_map<std::string, std::uint32_t> ReadJiebaFrequencies(const std::string &path,
                                                                           std::uint64_t *total = nullptr) {
    std::unordered_map<std::string, std::uint32_t> freq;
    for (const auto &line : ReadLines(path)) {
        std::istringstream ls(line);
        std::string word;
        std::uint64_t f = 0;
        if (!(ls >> word >> f)) continue;
        const auto f32 = std::uint32_t(std::min<std::uint64_t>(f, 0xFFFFFFFFu));
        auto &slot = freq[word];
        slot = std::max(slot, f32);
        if (total) *total += f32;
    }
    return freq;
}

// WordNet's exception lists in `dir` (noun.exc, verb.exc, adj.exc, adv.exc,
// parts of speech 0 to 3): each irregular form with each of its base forms,
// as (form, base, part of speech), underscores read as spaces.
using WordNetException = std::tuple<std::string, std::string, std::uint32_t>;
inline std::vector<WordNetException> ReadWordNetExceptions(const std::string &dir) {
    static const char *const names[4] = {"noun", "verb", "adj", "adv"};
    std::vector<WordNetException> exceptions;
    for (std::uint32_t pos = 0; pos < 4; ++pos) {
        for (const auto &line : ReadLines(dir + "/" + names[pos] + ".exc")) {
            std::istringstream ls(line);
            std::string form, base;
            if (!(ls >> form)) continue;
            std::replace(form.begin(), form.end(), '_', ' ');
            while (ls >> base) {
                std::replace(base.begin(), base.end(), '_', ' ');
                exceptions.emplace_back(form, base, pos);
            }
        }
    }
    return exceptions;
}

// One line of CC-CEDICT: "Trad Simp [pin1 yin1] /sense/sense/".
struct CedictLine {
    std::string Trad, Simp;
    std::string Numbered;     // the reading with tone numbers, as in the file
    std::string_view Senses;  // from the first '/' on; a view into the line
    // Readings of names start with a capital ("Li3").
    bool Proper() const { return !Numbered.empty() && Numbered[0] >= 'A' && Numbered[0] <= 'Z'; }
};

// Nothing for comments, blank lines and lines not in that form.
inline std::optional<CedictLine> ParseCedictLine(std::string_view line) {
    if (line.empty() || line[0] == '#') return std::nullopt;
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    const std::size_t lb = line.find('[');
    const std::size_t rb = lb == std::string_view::npos ? lb : line.find(']', lb);
    const std::size_t sl = rb == std::string_view::npos ? rb : line.find('/', rb);
    if (sp2 == std::string_view::npos || sl == std::string_view::npos || lb < sp2) return std::nullopt;
    CedictLine c;
    c.Trad = line.substr(0, sp1);
    c.Simp = line.substr(sp1 + 1, sp2 - sp1 - 1);
    c.Numbered = line.substr(lb + 1, rb - lb - 1);
    c.Senses = line.substr(sl);
    return c;
}

// A CC-CEDICT entry as the indexes hold it: tone marks in its pinyin, its
// senses one by one with the pinyin in their brackets marked too. Nothing
// for a line that is no entry or has no sense.
struct CedictEntry {
    std::string Trad, Simp, Pinyin;
    std::vector<std::string> Senses;
    bool Proper = false;  // reading starts with a capital: a name
};
inline std::optional<CedictEntry> ReadCedictEntry(const std::string &line) {
    auto c = ParseCedictLine(line);
    if (!c) return std::nullopt;
    CedictEntry e;
    e.Trad = c->Trad;
    e.Simp = c->Simp;
    e.Proper = c->Proper();
    e.Pinyin = kit::PinyinMarks(c->Numbered);
    for (auto &s : kit::SplitSenses(c->Senses)) e.Senses.push_back(kit::PinyinInBrackets(s));
    if (e.Senses.empty()) return std::nullopt;
    return e;
}

class Pool {
public:
    Str Add(std::string_view s) {
        auto it = FSeen.find(std::string(s));
        if (it != FSeen.end()) return it->second;
        Str r{std::uint32_t(FBytes.size()), std::uint32_t(s.size())};
        FBytes.append(s);
        if (FBytes.size() > 0xFFFFFFF0u) throw Fail("string pool too large");
        FSeen.emplace(std::string(s), r);
        return r;
    }
    std::string_view Get(Str s) const { return std::string_view(FBytes).substr(s.Off, s.Len); }
    const std::string &Bytes() const { return FBytes; }

private:
    std::string FBytes;
    std::unordered_map<std::string, Str> FSeen;
};

class Writer {
public:
    template <class T>
    void Add(std::uint32_t id, const std::vector<T> &items) {
        std::string bytes(items.size() * sizeof(T), '\0');
        if (!items.empty()) std::memcpy(bytes.data(), items.data(), bytes.size());
        FSections.emplace_back(id, std::move(bytes));
    }
    void AddBytes(std::uint32_t id, std::string bytes) { FSections.emplace_back(id, std::move(bytes)); }

    void Write(const std::string &path, std::uint32_t kind) {
        std::string file(sizeof(idx::Header) + FSections.size() * sizeof(idx::Section), '\0');
        std::vector<idx::Section> table;
        for (auto &[id, bytes] : FSections) {
            while (file.size() % 8) file += '\0';
            // Each section carries its own checksum, so a reader can check a
            // section when it first uses it instead of the whole file at open.
            table.push_back({id, idx::SectionChecksum(bytes.data(), bytes.size()), file.size(), bytes.size()});
            file += bytes;
        }
        std::memcpy(file.data() + sizeof(idx::Header), table.data(), table.size() * sizeof(idx::Section));
        idx::Header h{};
        std::memcpy(h.Magic, idx::kMagic, sizeof h.Magic);
        h.Version = idx::kVersion;
        h.Kind = kind;
        h.FileSize = file.size();
        h.SectionCount = std::uint32_t(table.size());
        h.Checksum = idx::FileChecksum(file.data() + sizeof h, file.size() - sizeof h);
        std::memcpy(file.data(), &h, sizeof h);
        std::string tmp = path + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(file.data(), std::streamsize(file.size()));
            if (!out.flush()) throw Fail("cannot write " + tmp);
        }
        if (std::rename(tmp.c_str(), path.c_str()) != 0) throw Fail("cannot rename " + tmp);
    }

private:
    std::vector<std::pair<std::uint32_t, std::string>> FSections;
};

}  // namespace pellora::idxc
