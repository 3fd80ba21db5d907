// The compiled dictionary indexes (files/dict/*.idx: CC-CEDICT, WordNet,
// ECDICT, EDICT, hanja) with any content, and a user's sentence file for the
// example engine. The
// header's size and checksum are set to match the input, so that the input
// reaches the readers themselves and not only the checksum test; every
// lookup must stay within the file, however its offsets and counts read.
#include <cstring>
#include <string>
#include <vector>

#include "enginelibs/data/Cedict.h"
#include "enginelibs/data/Ecdict.h"
#include "enginelibs/data/JaKo.h"
#include "enginelibs/data/JaKoFormat.h"
#include "enginelibs/data/SentenceFile.h"
#include "enginelibs/data/WordNet.h"
#include "enginelibs/kit/EcdictFormat.h"
#include "enginelibs/kit/IndexFormat.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace pellora;

namespace {

// Fixed probes that do not depend on the input: an empty string, inflected forms, a phrase with a
// space, Chinese, Japanese and Korean words, and "\xff", which is not valid UTF-8.
const char *const kWords[] = {"",     "a",  "dog",  "dogs", "running", "went",      "geese",
                              "good", "中", "中国", "你好", "電腦",    "the house", "ab",
                              "\xff", "zz", "学校", "いぬ", "イヌ",    "학교",      "經濟"};

// Lower-case runs in the file itself: words the index may well hold.
std::vector<std::string> WordsIn(std::string_view file) {
    // The fixed words come first, so they are in the list whatever the file holds.
    std::vector<std::string> words(std::begin(kWords), std::end(kWords));
    std::string run;
    for (char ch : file) {
        // A space continues a run but cannot start one, so phrases stay whole: " the house"
        // followed by a zero byte gives "the house".
        if ((ch >= 'a' && ch <= 'z') || (ch == ' ' && !run.empty())) {
            run += ch;
        } else {
            // One-letter runs are dropped, and the cap of 48 words, fixed ones included, bounds
            // the lookups that one large input can cause.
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
        // Reverse marks some hits with a flag bit in the entry number; it must be masked off
        // before the number can select an entry.
        for (std::uint32_t e : c.Reverse(w, 8)) c.Senses(e & ~idx::kExactBit);
        c.Lex(w);
        c.LexHasPrefix(w);
    }
    // A Chinese character, an ASCII letter, zero and the highest Unicode code point.
    for (char32_t cp : {U'中', U'a', U'\0', char32_t(0x10FFFF)}) c.CharPostings(cp);
    const auto entries = c.Entries();
    // The entry count comes from the file, so the walk stops after 64 entries at most.
    for (std::uint32_t i = 0; i < entries.size() && i < 64; ++i) {
        const auto &e = c.Entry(i);
        c.S(e.Trad), c.S(e.Pinyin);
        // The index's own strings go back in as queries, which gets hits even where none of the
        // listed words occurs in the file.
        for (std::uint32_t found : c.Lookup(c.S(e.Simp))) c.Senses(found);
        for (const std::string &sense : c.Senses(i)) c.Reverse(sense, 4);
    }
    c.Entry(std::uint32_t(entries.size()));  // one past the end: an empty entry
    // The largest 32-bit number: a reader that added one to it in 32 bits before comparing would
    // wrap to 0.
    c.Senses(0xFFFFFFFFu);
}

void QueryWordNet(const data::WordNet &w, const std::vector<std::string> &words) {
    for (const std::string &word : words) {
        w.Lookup(word);
        for (std::uint32_t pos = 0; pos < 4; ++pos) w.BaseForms(word, pos);  // noun, verb, adjective, adverb
    }
}

// Resolves each string of the entry and its derived lines, since every one of them may rest on an
// offset taken from the input. The number i may lie past the last entry.
void ReadEcEntry(const data::Ecdict &e, std::uint32_t i) {
    const auto &entry = e.Entry(i);
    e.S(entry.Key), e.S(entry.Word), e.S(entry.Phonetic), e.S(entry.Tags);
    e.Lines(i);
    e.FirstSense(i);
}

void QueryEcdict(const data::Ecdict &e, const std::vector<std::string> &words) {
    for (const std::string &w : words) {
        if (const auto found = e.Find(w)) ReadEcEntry(e, *found);
        for (const auto &inflection : e.Inflections(w)) {
            e.S(inflection.Form);
            // Base is an entry number stored in the index, so it is followed without a check here,
            // leaving the bounds to the reader.
            ReadEcEntry(e, inflection.Base);
            (void)data::InflectionName(inflection.Kinds);
        }
        for (std::uint32_t phrase : e.Phrases(w)) ReadEcEntry(e, phrase);
    }
    // The table's size is not asked: in a small index many of these 64 numbers lie past the end,
    // and they must be harmless too.
    for (std::uint32_t i = 0; i < 64; ++i) ReadEcEntry(e, i);
    ReadEcEntry(e, 0xFFFFFFFFu);
}

void ReadJaEntry(const data::Edict &d, std::uint32_t i) {
    const auto &entry = d.Entry(i);
    d.S(entry.Kanji), d.S(entry.Reading), d.S(entry.Senses);
    // Candidates form a second table reached through the entry, with strings of their own.
    for (const auto &c : d.Cands(i)) d.S(c.Word), d.S(c.Pinyin), d.S(c.Via);
}

void QueryEdict(const data::Edict &d, const std::vector<std::string> &words) {
    for (const std::string &w : words) {
        for (std::uint32_t i : d.Lookup(w, 8)) ReadJaEntry(d, i);
        for (std::uint32_t i : d.Reverse(w, 8)) ReadJaEntry(d, i);
    }
    for (std::uint32_t i = 0; i < 64; ++i) ReadJaEntry(d, i);
    ReadJaEntry(d, 0xFFFFFFFFu);
}

void ReadKoEntry(const data::Hanja &h, std::uint32_t i) {
    const auto &entry = h.Entry(i);
    h.S(entry.Hangul), h.S(entry.Hanja), h.S(entry.Word), h.S(entry.Pinyin), h.S(entry.Senses);
}

void QueryHanja(const data::Hanja &h, const std::vector<std::string> &words) {
    for (const std::string &w : words) {
        for (std::uint32_t i : h.Lookup(w, 8)) ReadKoEntry(h, i);
        for (std::uint32_t i : h.Reverse(w, 8)) ReadKoEntry(h, i);
    }
    for (std::uint32_t i = 0; i < 64; ++i) ReadKoEntry(h, i);
    ReadKoEntry(h, 0xFFFFFFFFu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the reader: the five indexes, or a sentence file,
    // which is text and has no header.
    if (data[0] % 6 == 5) {
        const std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
        if (const auto f = data::SentenceFile::Open(fuzz::WriteScratch("sentences.txt", text)))
            for (const std::string &w : WordsIn(text))
                for (const auto &pair : f->Find(w, 8)) FUZZ_CHECK(!pair.Source.empty() && !pair.Target.empty(), w);
        return 0;
    }
    static constexpr std::uint32_t kinds[] = {idx::kKindCedict, idx::kKindWordNet, idx::kKindEcdict, idx::kKindEdict,
                                              idx::kKindHanja};
    // Remainder 5 of 6 has already left above, and the rest are spread again by 5: byte 7 gives 7
    // % 5 = 2, ECDICT, and byte 10 gives 0, CC-CEDICT.
    const std::uint32_t kind = kinds[data[0] % std::size(kinds)];
    std::string file(reinterpret_cast<const char *>(data) + 1, size - 1);
    // Short input is padded with zeros to a full header; otherwise the copy below would read past
    // the string and the payload length, size minus header, would wrap around.
    if (file.size() < sizeof(idx::Header)) file.resize(sizeof(idx::Header));
    idx::Header h;
    // The header is copied out, patched and copied back, so fields not set here keep the input's
    // values and still reach the reader.
    std::memcpy(&h, file.data(), sizeof h);
    std::memcpy(h.Magic, idx::kMagic, sizeof h.Magic);
    h.Version = idx::kVersion;
    h.Kind = kind;
    h.FileSize = file.size();
    // The sum covers only the bytes after the header, so patching the header does not disturb it.
    h.Checksum = idx::FileChecksum(file.data() + sizeof h, file.size() - sizeof h);
    std::memcpy(file.data(), &h, sizeof h);
    const std::string path = fuzz::WriteScratch("index.idx", file);

    std::string error;
    // Refusing the file is an accepted outcome: the reader is then empty and nothing is queried.
    if (kind == idx::kKindCedict) {
        if (const auto c = data::Cedict::Open(path, &error)) QueryCedict(*c, WordsIn(file));
    } else if (kind == idx::kKindWordNet) {
        if (const auto w = data::WordNet::Open(path, &error)) QueryWordNet(*w, WordsIn(file));
    } else if (kind == idx::kKindEcdict) {
        if (const auto e = data::Ecdict::Open(path, &error)) QueryEcdict(*e, WordsIn(file));
    } else if (kind == idx::kKindEdict) {
        if (const auto e = data::Edict::Open(path, &error)) QueryEdict(*e, WordsIn(file));
    } else {
        if (const auto h = data::Hanja::Open(path, &error)) QueryHanja(*h, WordsIn(file));
    }
    return 0;
}
