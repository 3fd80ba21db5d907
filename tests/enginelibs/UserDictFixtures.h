// Dictionary files written by the tests: StarDict sets (plain, dictzip,
// gzip'd .idx, 64-bit offsets, synonyms) and dictd databases, so that each
// test shows the case it is about in a few entries.
#pragma once

#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace userdict_fixtures {

namespace fs = std::filesystem;

// A folder of its own, removed with everything in it.
struct TempDir {
    // mkdtemp fills in the X's in place and creates the folder, so the template has to be a
    // writable array and not a pointer to a literal. Dir keeps its own copy of the path, since
    // tmpl is gone when the constructor returns.
    TempDir() {
        char tmpl[] = "/tmp/pellora-userdict-XXXXXX";
        Dir = mkdtemp(tmpl);
    }
    // With the error_code form, a folder that cannot be removed does not throw a filesystem_error
    // out of the destructor, which would end the test program.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    fs::path Dir;
};

// Missing parent folders are created first, so a caller can name a nested path such as dicts/sub
// directly. An existing file is replaced whole, which lets a test overwrite one part of a set
// already written.
inline void WriteBytes(const fs::path &p, const std::string &bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Most significant byte first, as StarDict's .idx and .syn store numbers: 258 becomes 00 00 01 02.
// The little-endian writers below serve the gzip header and trailer instead.
inline void PutBe32(std::string &out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}
inline void PutLe16(std::string &out, std::uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
inline void PutLe32(std::string &out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out += char((v >> s) & 0xFF);
}

// dictzip: a gzip file whose extra field lists its chunks, each deflated
// with a full flush so that it inflates on its own.
inline std::string DictZip(const std::string &text, std::uint16_t chunkLen = 4096) {
    // Negative window bits give a raw deflate stream without zlib's own header, because the gzip
    // header and trailer are put together by hand below.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string data;
    std::vector<std::uint16_t> sizes;
    // 10000 bytes at the default length make chunks of 4096, 4096 and 1808. The second condition
    // lets an empty text through once, so that even then a finished deflate stream and one chunk
    // size are written.
    for (std::size_t pos = 0; pos < text.size() || (text.empty() && sizes.empty()); pos += chunkLen) {
        const std::size_t n = std::min<std::size_t>(chunkLen, text.size() - std::min(pos, text.size()));
        // The spare 1024 bytes leave room for data that does not shrink and for the flush marker,
        // because deflate is called just once per chunk and its result is not checked.
        std::string out(n + 1024, '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data() + std::min(pos, text.size())));
        z.avail_in = uInt(n);
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        // The full flush ends the chunk on a byte boundary and forgets earlier text, so no chunk
        // refers back into another. Only the last chunk finishes the stream; finishing sooner
        // would make ordinary gzip readers stop there.
        deflate(&z, pos + n >= text.size() ? Z_FINISH : Z_FULL_FLUSH);
        out.resize(out.size() - z.avail_out);
        sizes.push_back(std::uint16_t(out.size()));
        data += out;
        if (text.empty()) break;
    }
    deflateEnd(&z);
    std::string extra = "RA";
    // The subfield's length counts three 16-bit numbers and one more per chunk, but not the "RA"
    // and the length themselves. Three chunks give 12 here, while the length of the whole extra
    // field, written after the header, is 16.
    PutLe16(extra, std::uint16_t(6 + 2 * sizes.size()));
    PutLe16(extra, 1);
    PutLe16(extra, chunkLen);
    PutLe16(extra, std::uint16_t(sizes.size()));
    for (auto s : sizes) PutLe16(extra, s);
    // The flag byte 4 announces the extra field, which must follow these ten bytes directly, its
    // length first.
    std::string file = {char(0x1F), char(0x8B), 8, 4, 0, 0, 0, 0, 2, 3};
    PutLe16(file, std::uint16_t(extra.size()));
    file += extra + data;
    // Checksum and length are those of the text before compression, taken over the whole of it and
    // not by chunk.
    PutLe32(file, std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(text.data()), uInt(text.size()))));
    PutLe32(file, std::uint32_t(text.size()));
    return file;
}

// Adding 16 to the window bits makes zlib write the gzip header and trailer itself; there is no
// chunk table, so the result can only be read from its start. The buffer is sized by deflateBound,
// so that a single finishing call is enough.
inline std::string Gzip(const std::string &text) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(text.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

struct SdEntry {
    std::string Word;
    std::string Data;  // the article's bytes as stored (types included when no sametypesequence)
};

struct SdOptions {
    std::string Name = "Fixture";
    std::string Version = "2.4.2";
    std::string SameTypes = "m";  // empty: each article names its types
    bool DictZip = false;
    bool IdxGz = false;
    bool Offsets64 = false;
    std::vector<std::pair<std::string, std::uint32_t>> Synonyms;  // word -> .idx entry number
    // Appended to the .ifo as it stands, after the generated lines, so each line in it needs its
    // own line break.
    std::string ExtraIfo;
};

// Writes <dir>/<stem>.ifo and its files; returns the .ifo's path.
inline fs::path WriteStarDict(const fs::path &dir, const std::string &stem, const std::vector<SdEntry> &entries,
                              const SdOptions &o = {}) {
    // Each entry's offset is the size of dict before its article is added. For "a cat" and then "a
    // dog" the index holds offset 0, size 5 and offset 5, size 5. Entries keep the caller's order;
    // nothing is sorted here.
    std::string dict, idx;
    for (const auto &e : entries) {
        idx += e.Word;
        idx += '\0';
        // The upper half of a 64-bit big-endian offset. It is zero because the fixtures stay far
        // below 4 GB; the size after it remains 32 bits wide.
        if (o.Offsets64) PutBe32(idx, 0);
        PutBe32(idx, std::uint32_t(dict.size()));
        PutBe32(idx, std::uint32_t(e.Data.size()));
        dict += e.Data;
    }
    // idxfilesize is the size of the index before compression, also when the index is then written
    // as .idx.gz.
    std::string ifo = "StarDict's dict ifo file\nversion=" + o.Version + "\nbookname=" + o.Name +
                      "\nwordcount=" + std::to_string(entries.size()) + "\nidxfilesize=" + std::to_string(idx.size()) +
                      "\n";
    if (o.Offsets64) ifo += "idxoffsetbits=64\n";
    if (!o.SameTypes.empty()) ifo += "sametypesequence=" + o.SameTypes + "\n";
    if (!o.Synonyms.empty()) ifo += "synwordcount=" + std::to_string(o.Synonyms.size()) + "\n";
    ifo += o.ExtraIfo;
    WriteBytes(dir / (stem + ".ifo"), ifo);
    if (o.IdxGz)
        WriteBytes(dir / (stem + ".idx.gz"), Gzip(idx));
    else
        WriteBytes(dir / (stem + ".idx"), idx);
    if (o.DictZip)
        WriteBytes(dir / (stem + ".dict.dz"), DictZip(dict));
    else
        WriteBytes(dir / (stem + ".dict"), dict);
    // The .syn file is written only when there are synonyms, matching the synwordcount line above.
    // Its numbers are positions in entries, counted from 0, and are not checked against the number
    // of entries.
    if (!o.Synonyms.empty()) {
        std::string syn;
        for (const auto &[w, n] : o.Synonyms) {
            syn += w;
            syn += '\0';
            PutBe32(syn, n);
        }
        WriteBytes(dir / (stem + ".syn"), syn);
    }
    return dir / (stem + ".ifo");
}

// dictd's base 64 number.
inline std::string DictdNumber(std::uint64_t n) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Digits are put in front, so the most significant comes first: 100 is 1 * 64 + 36 and gives
    // "Bk". Testing after the first round makes 0 come out as "A" and not as an empty field.
    do {
        out.insert(out.begin(), digits[n & 63]);
        n >>= 6;
    } while (n);
    return out;
}

// Writes <dir>/<stem>.index and .dict (or .dict.dz); the 00-database-
// entries come first as dictfmt writes them. Returns the .index's path.
inline fs::path WriteDictd(const fs::path &dir, const std::string &stem, const std::string &shortName,
                           const std::vector<std::pair<std::string, std::string>> &entries, bool dz = false) {
    std::string dict, index;
    // The index line has to be made before the body is appended, since dict.size() is then still
    // the offset at which the body will start.
    auto add = [&](const std::string &word, const std::string &body) {
        index += word + "\t" + DictdNumber(dict.size()) + "\t" + DictdNumber(body.size()) + "\n";
        dict += body;
    };
    add("00-database-short", "00-database-short\n     " + shortName + "\n");
    // An empty body still gets its index line, with size "A"; the next entry then starts at the
    // same offset.
    add("00-database-utf8", "");
    for (const auto &[w, b] : entries) add(w, b);
    WriteBytes(dir / (stem + ".index"), index);
    if (dz)
        WriteBytes(dir / (stem + ".dict.dz"), DictZip(dict));
    else
        WriteBytes(dir / (stem + ".dict"), dict);
    return dir / (stem + ".index");
}

}  // namespace userdict_fixtures
