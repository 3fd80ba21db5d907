// A small MDict writer for the tests: .mdx and .mdd files of version 1.2 or
// 2.0, with stored, LZO or zlib blocks, in UTF-8, UTF-16 or GBK, a few keys
// to a block so that every file has several blocks of each kind.
#pragma once

#include <iconv.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pellora::test {

struct MdictSpec {
    enum class Packing { Stored = 0, Lzo = 1, Zlib = 2 };
    std::string Version = "2.0";      // GeneratedByEngineVersion
    Packing Blocks = Packing::Zlib;   // key and record blocks
    std::string Encoding = "UTF-8";   // as the header writes it: UTF-8, UTF-16, GBK
    bool Resources = false;           // an .mdd: keys in UTF-16, records are bytes
    // Keys (UTF-8) and records (UTF-8 text for .mdx, bytes for .mdd), in
    // the order they are written.
    std::vector<std::pair<std::string, std::string>> Entries;
    std::size_t KeysPerBlock = 3;
    std::size_t RecordBytesPerBlock = 64;
    std::map<std::string, std::string> Attributes;  // more header attributes (Title, Encrypted, ...)
    // For broken files: the unpacked size every record block claims.
    std::uint64_t ClaimedRecordSize = 0;
    // For broken files: record offsets written for some keys instead of theirs.
    std::map<std::size_t, std::uint64_t> KeyOffsets;
};

namespace mdictwriter {

inline std::string Encode(const std::string &utf8, const std::string &to) {
    if (to == "UTF-8") return utf8;
    iconv_t cd = iconv_open(to.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: " + to);
    std::string out(utf8.size() * 4 + 8, '\0');
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char *o = out.data();
    const std::size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("cannot write in " + to + ": " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

inline void Number(std::string &out, std::uint64_t v, unsigned width) {
    for (int i = static_cast<int>(width) - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string XmlEscape(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

inline std::string Pack(const std::string &data, MdictSpec::Packing how) {
    std::string out;
    out += static_cast<char>(how);
    out += std::string(3, '\0');
    Number(out, adler32(1, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())), 4);
    if (how == MdictSpec::Packing::Stored) return out + data;
    if (how == MdictSpec::Packing::Zlib) {
        uLongf size = compressBound(data.size());
        std::string z(size, '\0');
        if (compress2(reinterpret_cast<Bytef *>(z.data()), &size, reinterpret_cast<const Bytef *>(data.data()), data.size(), 9) != Z_OK)
            throw std::runtime_error("zlib");
        return out + z.substr(0, size);
    }
    static const bool ready = lzo_init() == LZO_E_OK;
    if (!ready) throw std::runtime_error("lzo_init");
    std::string work(LZO1X_1_MEM_COMPRESS, '\0');
    std::string l(data.size() + data.size() / 16 + 64 + 3, '\0');
    lzo_uint size = l.size();
    if (lzo1x_1_compress(reinterpret_cast<const unsigned char *>(data.data()), data.size(),
                         reinterpret_cast<unsigned char *>(l.data()), &size, work.data()) != LZO_E_OK)
        throw std::runtime_error("lzo");
    return out + l.substr(0, size);
}

}  // namespace mdictwriter

// Writes the file to `out`, taking entry i (key and record, UTF-8) from
// `entry(i)` for i < count. `entry` is called twice for each entry (once
// for the keys and sizes, once for the records), so that a file larger than
// memory can be written from a generator; spec.Entries is not used.
inline void WriteMdict(const MdictSpec &spec, std::size_t count,
                       const std::function<std::pair<std::string, std::string>(std::size_t)> &entry,
                       std::ostream &out) {
    using namespace mdictwriter;
    const bool v2 = std::stod(spec.Version) >= 2.0;
    const unsigned width = v2 ? 8 : 4;
    const std::string textEncoding = spec.Resources ? "UTF-16LE"
                                     : spec.Encoding == "UTF-16" ? "UTF-16LE"
                                     : spec.Encoding == "GBK"    ? "GB18030"
                                                                 : spec.Encoding;
    const bool utf16 = textEncoding == "UTF-16LE";
    const std::string terminator(utf16 ? 2 : 1, '\0');
    const auto recordOf = [&](const std::string &record) {
        return spec.Resources ? record : Encode(record, textEncoding) + terminator;
    };

    // The header.
    std::map<std::string, std::string> attrs = {
        {"GeneratedByEngineVersion", spec.Version}, {"RequiredEngineVersion", spec.Version},
        {"Encrypted", "No"}, {"Format", spec.Resources ? "" : "Html"}, {"KeyCaseSensitive", "No"}, {"StripKey", "Yes"},
        {"Title", "Fixture"}, {"Description", "A dictionary of the tests"}, {"CreationDate", "2026-12-17"}};
    if (!spec.Resources) attrs["Encoding"] = spec.Encoding;
    for (const auto &[k, v] : spec.Attributes) attrs[k] = v;
    std::string xml = spec.Resources ? "<Library_Data" : "<Dictionary";
    // GeneratedByEngineVersion first, as MDict writes it.
    xml += " GeneratedByEngineVersion=\"" + XmlEscape(attrs["GeneratedByEngineVersion"]) + "\"";
    for (const auto &[k, v] : attrs)
        if (k != "GeneratedByEngineVersion") xml += " " + k + "=\"" + XmlEscape(v) + "\"";
    xml += "/>\r\n";
    const std::string header = Encode(xml, "UTF-16LE") + std::string(2, '\0');

    // The keys with their offsets in the record stream, and where the record
    // blocks end (whole records, about RecordBytesPerBlock each).
    std::vector<std::string> keys;
    std::vector<std::uint64_t> offsets;
    std::vector<std::size_t> blockEnds;  // one past each block's last entry
    std::uint64_t stream = 0, pending = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [key, record] = entry(i);
        keys.push_back(Encode(key, textEncoding));
        offsets.push_back(spec.KeyOffsets.count(i) ? spec.KeyOffsets.at(i) : stream);
        const std::uint64_t size = recordOf(record).size();
        stream += size;
        pending += size;
        if (pending >= spec.RecordBytesPerBlock) {
            blockEnds.push_back(i + 1);
            pending = 0;
        }
    }
    if (pending > 0) blockEnds.push_back(count);

    // Key blocks and their table.
    std::string keyBlocks, info;
    std::uint64_t blockCount = 0;
    for (std::size_t first = 0; first < keys.size(); first += spec.KeysPerBlock) {
        const std::size_t last = std::min(keys.size(), first + spec.KeysPerBlock) - 1;
        std::string raw;
        for (std::size_t i = first; i <= last; ++i) {
            Number(raw, offsets[i], width);
            raw += keys[i] + terminator;
        }
        const std::string packed = Pack(raw, spec.Blocks);
        Number(info, last - first + 1, width);
        for (std::size_t i : {first, last}) {
            const std::uint64_t units = keys[i].size() / (utf16 ? 2 : 1);
            Number(info, units, v2 ? 2 : 1);
            info += keys[i];
            if (v2) info += terminator;
        }
        Number(info, packed.size(), width);
        Number(info, raw.size(), width);
        keyBlocks += packed;
        ++blockCount;
    }
    const std::string infoPacked = v2 ? Pack(info, MdictSpec::Packing::Zlib) : info;

    std::string head;
    Number(head, header.size(), 4);
    head += header;
    const uLong headerSum = adler32(1, reinterpret_cast<const Bytef *>(header.data()), static_cast<uInt>(header.size()));
    for (int i = 0; i < 4; ++i) head += static_cast<char>((headerSum >> (8 * i)) & 0xFF);  // little-endian
    std::string keyHead;
    Number(keyHead, blockCount, width);
    Number(keyHead, keys.size(), width);
    if (v2) Number(keyHead, info.size(), width);
    Number(keyHead, infoPacked.size(), width);
    Number(keyHead, keyBlocks.size(), width);
    if (v2) Number(keyHead, adler32(1, reinterpret_cast<const Bytef *>(keyHead.data()), static_cast<uInt>(keyHead.size())), 4);
    out << head << keyHead << infoPacked << keyBlocks;
    keys = {};
    keyBlocks = {};

    // The record section: its head and table (written again once the packed
    // sizes are known), then the blocks.
    const std::uint64_t recordBlockCount = blockEnds.size();
    const auto tableAt = out.tellp();
    out << std::string(4 * width + recordBlockCount * 2 * width, '\0');
    std::string recordInfo;
    std::uint64_t recordsSize = 0;
    std::size_t next = 0;
    for (const std::size_t end : blockEnds) {
        std::string raw;
        for (; next < end; ++next) raw += recordOf(entry(next).second);
        const std::string packed = Pack(raw, spec.Blocks);
        Number(recordInfo, packed.size(), width);
        Number(recordInfo, spec.ClaimedRecordSize ? spec.ClaimedRecordSize : raw.size(), width);
        recordsSize += packed.size();
        out << packed;
    }
    std::string table;
    Number(table, recordBlockCount, width);
    Number(table, count, width);
    Number(table, recordInfo.size(), width);
    Number(table, recordsSize, width);
    out.seekp(tableAt);
    out << table << recordInfo;
    out.seekp(0, std::ios::end);
}

inline std::string WriteMdict(const MdictSpec &spec) {
    std::ostringstream out;
    WriteMdict(spec, spec.Entries.size(), [&](std::size_t i) { return spec.Entries[i]; }, out);
    return std::move(out).str();
}

}  // namespace pellora::test
