// The compiled dictionary indexes (files/dict/*.idx) with any content. The
// header's size and checksum are set to match the input, so that the input
// reaches the readers themselves and not only the checksum test; every
// lookup must stay within the file, however its offsets and counts read.
#include <cstring>
#include <string>
#include <vector>

#include "enginelibs/data/Cedict.h"
#include "enginelibs/data/WordNet.h"
#include "enginelibs/kit/IndexFormat.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace pellora;

namespace {

const char *const kWords[] = {"", "a", "dog", "dogs", "running", "went", "geese", "good", "中", "中国", "你好",
                              "電腦", "the house", "ab", "\xff", "zz"};

// Lower-case runs in the file itself: words the index may well hold.
std::vector<std::string> WordsIn(std::string_view file) {
    std::vector<std::string> words(std::begin(kWords), std::end(kWords));
    std::string run;
    for (char ch : file) {
        if ((ch >= 'a' && ch <= 'z') || (ch == ' ' && !run.empty())) {
            run += ch;
        } else {
            if (run.size() >= 2 && words.size() < 48) words.push_back(run);
            run.clear();
        }
    }
    return words;
}

void QueryCedict(const data::Cedict &c, const std::vector<std::string> &words) {
    for (const std::string &w : words) {
        for (std::uint32_t e : c.Lookup(w)) c.Senses(e);
        c.Postings(w);
        for (std::uint32_t e : c.Reverse(w, 8)) c.Senses(e & ~idx::kExactBit);
        c.Lex(w);
        c.LexHasPrefix(w);
    }
    for (char32_t cp : {U'中', U'a', U'\0', char32_t(0x10FFFF)}) c.CharPostings(cp);
    const auto entries = c.Entries();
    for (std::uint32_t i = 0; i < entries.size() && i < 64; ++i) {
        const auto &e = c.Entry(i);
        c.S(e.Trad), c.S(e.Pinyin);
        for (std::uint32_t found : c.Lookup(c.S(e.Simp))) c.Senses(found);
        for (const std::string &sense : c.Senses(i)) c.Reverse(sense, 4);
    }
    c.Entry(std::uint32_t(entries.size()));  // one past the end: an empty entry
    c.Senses(0xFFFFFFFFu);
}

void QueryWordNet(const data::WordNet &w, const std::vector<std::string> &words) {
    for (const std::string &word : words) {
        w.Lookup(word);
        for (std::uint32_t pos = 0; pos < 4; ++pos) w.BaseForms(word, pos);  // noun, verb, adjective, adverb
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const bool cedict = data[0] % 2 == 0;
    std::string file(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (file.size() < sizeof(idx::Header)) file.resize(sizeof(idx::Header));
    idx::Header h;
    std::memcpy(&h, file.data(), sizeof h);
    std::memcpy(h.Magic, idx::kMagic, sizeof h.Magic);
    h.Version = idx::kVersion;
    h.Kind = cedict ? idx::kKindCedict : idx::kKindWordNet;
    h.FileSize = file.size();
    h.Checksum = idx::FileChecksum(file.data() + sizeof h, file.size() - sizeof h);
    std::memcpy(file.data(), &h, sizeof h);
    const std::string path = fuzz::WriteScratch("index.idx", file);

    std::string error;
    if (cedict) {
        if (const auto c = data::Cedict::Open(path, &error)) QueryCedict(*c, WordsIn(file));
    } else {
        if (const auto w = data::WordNet::Open(path, &error)) QueryWordNet(*w, WordsIn(file));
    }
    return 0;
}
