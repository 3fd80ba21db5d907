// MDict dictionaries (.mdx articles with .mdd resources beside them),
// versions 1.2 and 2.0; the layout is described in MdictFormat.h.
//
// Opening reads the header and the two block tables; the key blocks and the
// record blocks are read and unpacked one at a time when they are needed. An
// article's reference names its key block and its place in it, so a lookup
// unpacks one key block and one record block.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "enginelibs/userdict/Lzo1x.h"
#include "enginelibs/userdict/MdictFormat.h"
#include "enginelibs/userdict/ReadersShared.h"
#include "enginelibs/userdict/Reader.h"

namespace pellora::userdict {
namespace {

using namespace readers;
using namespace readers::mdict;

bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

std::uint64_t Hash(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The attributes of the header's one element.
std::map<std::string, std::string> ParseAttributes(std::string_view xml) {
    std::map<std::string, std::string> attrs;
    std::size_t i = xml.find('<');
    if (i == std::string_view::npos) return attrs;
    while (i < xml.size() && xml[i] != ' ' && xml[i] != '>') ++i;
    while (i < xml.size()) {
        while (i < xml.size() && !std::isalnum(static_cast<unsigned char>(xml[i])) && xml[i] != '_') {
            if (xml[i] == '>') return attrs;
            ++i;
        }
        const std::size_t nameStart = i;
        while (i < xml.size() && (std::isalnum(static_cast<unsigned char>(xml[i])) || xml[i] == '_')) ++i;
        const std::string name(xml.substr(nameStart, i - nameStart));
        while (i < xml.size() && xml[i] == ' ') ++i;
        if (i >= xml.size() || xml[i] != '=') continue;
        ++i;
        while (i < xml.size() && xml[i] == ' ') ++i;
        if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) continue;
        const char quote = xml[i++];
        const auto end = xml.find(quote, i);
        if (end == std::string_view::npos) break;
        attrs.emplace(name, DecodeHtmlEntities(xml.substr(i, end - i)));
        i = end + 1;
    }
    return attrs;
}

// Text of an HTML description: tags dropped, line breaks kept.
std::string PlainText(std::string_view html) {
    std::string out;
    bool inTag = false;
    std::string tag;
    for (char c : html) {
        if (inTag) {
            if (c == '>') {
                inTag = false;
                const std::string t = AsciiLower(tag);
                if (t.rfind("br", 0) == 0 || t.rfind("/p", 0) == 0 || t.rfind("/div", 0) == 0) out += '\n';
            } else {
                tag += c;
            }
        } else if (c == '<') {
            inTag = true;
            tag.clear();
        } else {
            out += c;
        }
    }
    return std::string(Trim(DecodeHtmlEntities(out)));
}

struct Block {
    std::uint64_t FileOffset = 0;
    std::uint64_t Packed = 0;
    std::uint64_t Unpacked = 0;
    std::uint64_t UnpackedStart = 0;  // record blocks: where they start in the record stream
    std::uint64_t Entries = 0;
};

struct Key {
    std::uint64_t Offset;
    std::string_view Text;  // in the file's encoding, into the cached key block
};

// One .mdx or .mdd file: its header and block tables, and the one key block
// and one record block read last.
class MdictFile {
public:
    bool Open(const std::string &path, bool resources, std::string *error);

    std::map<std::string, std::string> Attributes;
    std::string Encoding;  // an iconv name
    std::uint64_t Entries = 0;
    std::vector<Block> KeyBlocks;
    std::vector<Block> RecordBlocks;
    std::uint64_t RecordTotal = 0;

    // The keys of one key block (valid until the next call).
    const std::vector<Key> *Keys(std::size_t block, std::string *error);
    // Bytes [start, end) of the record stream.
    bool Records(std::uint64_t start, std::uint64_t end, std::string &out, std::string *error);
    // The record block that holds a record stream offset.
    std::size_t RecordBlockOf(std::uint64_t offset) const;

private:
    bool Number(const unsigned char *&p, const unsigned char *end, std::uint64_t &value) const;
    bool Unpack(std::string_view packed, std::uint64_t unpacked, std::string &out, std::string *error) const;
    bool Load(const Block &b, std::string &out, std::string *error) const;

    BlockFile file_;
    unsigned width_ = 4;
    bool utf16_ = false;
    std::size_t keyCacheIndex_ = SIZE_MAX;
    std::string keyCache_;
    std::vector<Key> keys_;
    std::size_t recordCacheIndex_ = SIZE_MAX;
    std::string recordCache_;
};

bool MdictFile::Number(const unsigned char *&p, const unsigned char *end, std::uint64_t &value) const {
    if (end - p < static_cast<std::ptrdiff_t>(width_)) return false;
    value = width_ == 8 ? ReadBigEndian64(p) : ReadBigEndian32(p);
    p += width_;
    return true;
}

bool MdictFile::Open(const std::string &path, bool resources, std::string *error) {
    const std::string name = BaseName(path);
    if (!file_.Open(path, error)) return false;
    std::string bytes;
    if (file_.Size() < 8 || !file_.ReadAt(0, 4, bytes, error)) return Fail(error, name + " is not an MDict file (too short)");
    const std::uint32_t headerSize = ReadBigEndian32(reinterpret_cast<const unsigned char *>(bytes.data()));
    if (headerSize < 2 || headerSize > kMaxHeader || headerSize % 2 != 0 || headerSize + 8ull > file_.Size())
        return Fail(error, name + " is not an MDict file (no header of its kind)");
    std::string header;
    if (!file_.ReadAt(4, headerSize + 4ull, header, error)) return false;
    const auto *sum = reinterpret_cast<const unsigned char *>(header.data()) + headerSize;
    const std::uint32_t stored = sum[0] | (sum[1] << 8) | (sum[2] << 16) | (std::uint32_t(sum[3]) << 24);
    header.resize(headerSize);
    if (adler32(1, reinterpret_cast<const Bytef *>(header.data()), headerSize) != stored)
        return Fail(error, name + " is not an MDict file or its header is damaged (checksum)");
    Utf8Converter fromUtf16("UTF-16LE");
    std::string xml = fromUtf16(header);
    while (!xml.empty() && xml.back() == '\0') xml.pop_back();
    const std::string_view root = Trim(xml);
    if (root.rfind(resources ? "<Library_Data" : "<Dictionary", 0) != 0)
        return Fail(error, name + " is not an MDict file (its header names no " +
                               (resources ? "resource library)" : "dictionary)"));
    Attributes = ParseAttributes(root);

    const std::string encrypted = AsciiLower(Attributes["Encrypted"]);
    if (!encrypted.empty() && encrypted != "no" && encrypted != "0")
        return Fail(error, name + " is encrypted (Encrypted=\"" + Attributes["Encrypted"] +
                               "\"); encrypted MDict files cannot be read");
    const std::string versionText = Attributes["GeneratedByEngineVersion"];
    const double version = std::strtod(versionText.c_str(), nullptr);
    if (versionText.empty() || version <= 0) return Fail(error, name + " names no MDict version");
    if (version >= 3.0) return Fail(error, name + " is an MDict " + versionText + " file; only versions 1.x and 2.x can be read");
    width_ = version >= 2.0 ? 8 : 4;
    const bool v2 = width_ == 8;

    if (resources) {
        Encoding = "UTF-16LE";
    } else {
        const std::string enc = AsciiLower(Trim(Attributes["Encoding"]));
        if (enc.empty() || enc == "utf-8" || enc == "utf8") Encoding = "UTF-8";
        else if (enc == "utf-16" || enc == "utf16" || enc == "utf-16le") Encoding = "UTF-16LE";
        else if (enc == "gbk" || enc == "gb2312" || enc == "gb18030" || enc == "cp936") Encoding = "GB18030";
        else if (enc == "big5" || enc == "big-5") Encoding = "BIG5";
        else Encoding = Attributes["Encoding"];
        if (!Utf8Converter(Encoding).Valid()) return Fail(error, name + " is written in an encoding this system lacks: " + Encoding);
    }
    utf16_ = Encoding == "UTF-16LE";

    // The key section's header.
    std::uint64_t at = 4ull + headerSize + 4;
    const unsigned headLen = v2 ? 5 * 8 + 4 : 4 * 4;
    if (!file_.ReadAt(at, headLen, bytes, error)) return Fail(error, name + " ends before its key table");
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *pend = p + headLen;
    std::uint64_t keyBlockCount = 0, infoUnpacked = 0, infoPacked = 0, keysSize = 0;
    Number(p, pend, keyBlockCount);
    Number(p, pend, Entries);
    if (v2) Number(p, pend, infoUnpacked);
    Number(p, pend, infoPacked);
    Number(p, pend, keysSize);
    if (!v2) infoUnpacked = infoPacked;
    if (v2 && adler32(1, reinterpret_cast<const Bytef *>(bytes.data()), 40) != ReadBigEndian32(p))
        return Fail(error, name + " has a damaged key table (checksum)");
    at += headLen;
    if (infoPacked > kMaxBlock || infoUnpacked > kMaxBlock) return Fail(error, name + " has a key table too large to trust");
    if (infoPacked > file_.Size() - at || keysSize > file_.Size() - at - infoPacked)
        return Fail(error, name + " is truncated (its key table reaches past its end)");

    // The key block info.
    std::string info;
    if (!file_.ReadAt(at, infoPacked, info, error)) return false;
    if (v2) {
        std::string unpacked;
        std::string why;
        if (!Unpack(info, infoUnpacked, unpacked, &why)) return Fail(error, name + " has a damaged key table: " + why);
        info.swap(unpacked);
    }
    at += infoPacked;
    p = reinterpret_cast<const unsigned char *>(info.data());
    pend = p + info.size();
    const unsigned lengthBytes = v2 ? 2 : 1;
    const unsigned unit = utf16_ ? 2 : 1;
    const std::uint64_t minimum = 3ull * width_ + 2 * lengthBytes;
    if (keyBlockCount > info.size() / minimum) return Fail(error, name + " counts more key blocks than its key table holds");
    std::uint64_t keysAt = at, sumEntries = 0;
    KeyBlocks.reserve(keyBlockCount);
    for (std::uint64_t i = 0; i < keyBlockCount; ++i) {
        Block b;
        bool ok = Number(p, pend, b.Entries);
        for (int k = 0; ok && k < 2; ++k) {  // the first and the last key
            if (pend - p < lengthBytes) {
                ok = false;
                break;
            }
            std::uint64_t n = v2 ? (p[0] << 8 | p[1]) : p[0];
            p += lengthBytes;
            n = (n + (v2 ? 1 : 0)) * unit;
            if (static_cast<std::uint64_t>(pend - p) < n) ok = false;
            else p += n;
        }
        ok = ok && Number(p, pend, b.Packed) && Number(p, pend, b.Unpacked);
        if (!ok) return Fail(error, name + " has a damaged key table (it ends inside a block's entry)");
        if (b.Packed < 8 || b.Packed > at + keysSize - keysAt ||
            b.Unpacked > kMaxBlock || b.Entries > 0xFFFFFFFFull)
            return Fail(error, name + " has a damaged key table (a key block of impossible size)");
        b.FileOffset = keysAt;
        keysAt += b.Packed;
        sumEntries += b.Entries;
        KeyBlocks.push_back(b);
    }
    if (keysAt != at + keysSize) return Fail(error, name + " has a damaged key table (its blocks do not add up)");
    if (sumEntries != Entries) Entries = std::min(Entries, sumEntries);
    at += keysSize;

    // The record section's header and block table.
    if (!file_.ReadAt(at, 4ull * width_, bytes, error)) return Fail(error, name + " is truncated (no record table)");
    p = reinterpret_cast<const unsigned char *>(bytes.data());
    pend = p + bytes.size();
    std::uint64_t recordBlockCount = 0, recordEntries = 0, recordInfoSize = 0, recordsSize = 0;
    Number(p, pend, recordBlockCount);
    Number(p, pend, recordEntries);
    Number(p, pend, recordInfoSize);
    Number(p, pend, recordsSize);
    at += 4ull * width_;
    if (recordBlockCount > file_.Size() / (2ull * width_) || recordInfoSize != recordBlockCount * 2 * width_ ||
        recordInfoSize > kMaxBlock)
        return Fail(error, name + " has a damaged record table");
    if (recordInfoSize > file_.Size() - at || recordsSize > file_.Size() - at - recordInfoSize)
        return Fail(error, name + " is truncated (its records reach past its end)");
    if (!file_.ReadAt(at, recordInfoSize, bytes, error)) return false;
    at += recordInfoSize;
    p = reinterpret_cast<const unsigned char *>(bytes.data());
    pend = p + bytes.size();
    std::uint64_t recordsAt = at;
    RecordBlocks.reserve(recordBlockCount);
    for (std::uint64_t i = 0; i < recordBlockCount; ++i) {
        Block b;
        Number(p, pend, b.Packed);
        Number(p, pend, b.Unpacked);
        if (b.Packed < 8 || b.Packed > at + recordsSize - recordsAt || b.Unpacked > kMaxBlock)
            return Fail(error, name + " has a damaged record table (a record block of impossible size)");
        b.FileOffset = recordsAt;
        b.UnpackedStart = RecordTotal;
        recordsAt += b.Packed;
        RecordTotal += b.Unpacked;
        RecordBlocks.push_back(b);
    }
    if (recordsAt != at + recordsSize) return Fail(error, name + " has a damaged record table (its blocks do not add up)");
    return true;
}

bool MdictFile::Unpack(std::string_view packed, std::uint64_t unpacked, std::string &out, std::string *error) const {
    if (packed.size() < 8) return Fail(error, "a block too short for its header");
    const auto *p = reinterpret_cast<const unsigned char *>(packed.data());
    const std::uint32_t type = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
    const std::uint32_t checksum = ReadBigEndian32(p + 4);
    const std::string_view data = packed.substr(8);
    if (unpacked > kMaxBlock) return Fail(error, "a block claims to unpack to more than is allowed");
    switch (type) {
    case Stored:
        if (data.size() != unpacked) return Fail(error, "a stored block of the wrong size");
        out.assign(data);
        break;
    case Zlib:
        if (!Inflate(data, Wrap::Zlib, unpacked, true, out, error)) return false;
        break;
    case Lzo:
        if (!Lzo1xDecompress(data, unpacked, out)) return Fail(error, "an LZO block is damaged");
        break;
    default:
        return Fail(error, (type & 0xF0) ? "an encrypted block" : "a block of unknown compression (type " + std::to_string(type) + ")");
    }
    if (adler32(1, reinterpret_cast<const Bytef *>(out.data()), static_cast<uInt>(out.size())) != checksum)
        return Fail(error, "a block is damaged (checksum)");
    return true;
}

bool MdictFile::Load(const Block &b, std::string &out, std::string *error) const {
    std::string packed;
    if (!file_.ReadAt(b.FileOffset, b.Packed, packed, error)) return false;
    return Unpack(packed, b.Unpacked, out, error);
}

const std::vector<Key> *MdictFile::Keys(std::size_t block, std::string *error) {
    if (block >= KeyBlocks.size()) {
        Fail(error, "no such key block");
        return nullptr;
    }
    if (keyCacheIndex_ == block) return &keys_;
    keyCacheIndex_ = SIZE_MAX;
    keys_.clear();
    std::string why;
    if (!Load(KeyBlocks[block], keyCache_, &why)) {
        Fail(error, "key block " + std::to_string(block + 1) + ": " + why);
        return nullptr;
    }
    const std::string_view all = keyCache_;
    std::size_t i = 0;
    while (i < all.size()) {
        if (all.size() - i < width_) break;
        const auto *p = reinterpret_cast<const unsigned char *>(all.data() + i);
        const std::uint64_t offset = width_ == 8 ? ReadBigEndian64(p) : ReadBigEndian32(p);
        i += width_;
        std::size_t end = std::string_view::npos;
        if (utf16_) {
            for (std::size_t k = i; k + 1 < all.size(); k += 2)
                if (all[k] == 0 && all[k + 1] == 0) {
                    end = k;
                    break;
                }
        } else {
            end = all.find('\0', i);
        }
        if (end == std::string_view::npos) {
            keys_.clear();
            Fail(error, "key block " + std::to_string(block + 1) + " ends inside a key");
            return nullptr;
        }
        keys_.push_back({offset, all.substr(i, end - i)});
        i = end + (utf16_ ? 2 : 1);
    }
    keyCacheIndex_ = block;
    return &keys_;
}

std::size_t MdictFile::RecordBlockOf(std::uint64_t offset) const {
    auto it = std::upper_bound(RecordBlocks.begin(), RecordBlocks.end(), offset,
                               [](std::uint64_t o, const Block &b) { return o < b.UnpackedStart; });
    return static_cast<std::size_t>(it - RecordBlocks.begin()) - 1;  // SIZE_MAX before the first
}

bool MdictFile::Records(std::uint64_t start, std::uint64_t end, std::string &out, std::string *error) {
    out.clear();
    if (start > end || end > RecordTotal) return Fail(error, "a record outside the dictionary's records");
    if (end - start > kMaxResource) return Fail(error, "a record larger than is allowed");
    std::size_t b = RecordBlockOf(start);
    while (start < end && b < RecordBlocks.size()) {
        if (recordCacheIndex_ != b) {
            recordCacheIndex_ = SIZE_MAX;
            std::string why;
            if (!Load(RecordBlocks[b], recordCache_, &why))
                return Fail(error, "record block " + std::to_string(b + 1) + ": " + why);
            recordCacheIndex_ = b;
        }
        const Block &blk = RecordBlocks[b];
        const std::uint64_t from = start - blk.UnpackedStart;
        const std::uint64_t to = std::min(end, blk.UnpackedStart + blk.Unpacked) - blk.UnpackedStart;
        out.append(recordCache_, from, to - from);
        start = blk.UnpackedStart + to;
        ++b;
    }
    return true;
}

// A resource's name as the .mdd keys write it, compared without case:
// "img/a.png", "/img/a.png" and "\IMG\a.png" are one name.
std::string ResourceKey(std::string_view name) {
    std::string key = AsciiLower(Trim(name));
    for (char &c : key)
        if (c == '/') c = '\\';
    const auto first = key.find_first_not_of('\\');
    return first == std::string::npos ? std::string() : key.substr(first);
}

struct ResourceEntry {
    std::uint64_t Hash;
    std::uint64_t Start;
    std::uint64_t End;
};

class MdictReader final : public Reader {
public:
    bool Open(const std::string &path, std::string *error);
    const DictInfo &Info() const override { return info_; }
    bool ForEachHeadword(const std::function<bool(std::string_view, std::uint64_t)> &fn, std::string *error) override;
    std::optional<Article> Read(std::uint64_t ref, std::string *error) override;
    std::optional<std::string> Resource(std::string_view name) override;

private:
    std::optional<std::string> RecordOf(std::size_t block, std::size_t index, std::string *error);
    std::optional<std::uint64_t> FindKey(const std::string &word);
    std::string Styled(const std::string &body) const;
    void OpenResources();

    std::recursive_mutex mutex_;
    std::string path_;
    DictInfo info_;
    MdictFile mdx_;
    std::unique_ptr<Utf8Converter> text_;
    std::map<int, std::pair<std::string, std::string>> styles_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> links_;  // folded key's hash, reference
    bool linksBuilt_ = false;
    struct Library {
        std::unique_ptr<MdictFile> File;
        std::vector<ResourceEntry> Entries;  // sorted by hash
    };
    std::vector<Library> libraries_;
    bool librariesOpened_ = false;
};

bool MdictReader::Open(const std::string &path, std::string *error) {
    path_ = path;
    if (!mdx_.Open(path, false, error)) return false;
    text_ = std::make_unique<Utf8Converter>(mdx_.Encoding);
    info_.Format = "MDict";
    info_.Path = path;
    info_.Entries = mdx_.Entries;
    std::string title(Trim(mdx_.Attributes["Title"]));
    if (title.empty() || title == "Title (No HTML code allowed)") {
        title = BaseName(path);
        const auto dot = title.rfind('.');
        if (dot != std::string::npos && dot > 0) title.resize(dot);
    }
    info_.Name = title;  // plain text in MDict, markup and all
    info_.Description = PlainText(mdx_.Attributes["Description"]);
    if (info_.Description == "Description (HTML code allowed)") info_.Description.clear();
    // A style sheet: lines of number, opening text, closing text; a record
    // writes `n` to open style n (closing the one open before).
    std::vector<std::string> lines;
    const std::string &sheet = mdx_.Attributes["StyleSheet"];
    std::size_t i = 0;
    while (i <= sheet.size() && !sheet.empty()) {
        auto nl = sheet.find('\n', i);
        if (nl == std::string::npos) nl = sheet.size();
        std::string line = sheet.substr(i, nl - i);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        i = nl + 1;
    }
    for (std::size_t k = 0; k + 1 < lines.size(); k += 3) {
        const std::string number(Trim(lines[k]));
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 3) continue;
        styles_[std::stoi(number)] = {lines[k + 1], k + 2 < lines.size() ? lines[k + 2] : std::string()};
    }
    return true;
}

std::string MdictReader::Styled(const std::string &body) const {
    if (styles_.empty()) return body;
    std::string out;
    std::string closing;
    std::size_t i = 0;
    while (i < body.size()) {
        if (body[i] == '`') {
            std::size_t j = i + 1;
            while (j < body.size() && j - i <= 4 && std::isdigit(static_cast<unsigned char>(body[j]))) ++j;
            if (j > i + 1 && j < body.size() && body[j] == '`') {
                const auto style = styles_.find(std::atoi(body.c_str() + i + 1));
                if (style != styles_.end()) {
                    out += closing;
                    out += style->second.first;
                    closing = style->second.second;
                    i = j + 1;
                    continue;
                }
            }
        }
        out += body[i++];
    }
    return out + closing;
}

bool MdictReader::ForEachHeadword(const std::function<bool(std::string_view, std::uint64_t)> &fn, std::string *error) {
    std::lock_guard lock(mutex_);
    std::string firstError;
    for (std::size_t b = 0; b < mdx_.KeyBlocks.size(); ++b) {
        std::string why;
        const std::vector<Key> *keys = mdx_.Keys(b, &why);
        if (!keys) {
            if (firstError.empty()) firstError = why;
            continue;  // the other blocks still answer
        }
        // Converted first: fn may read articles, which reuses the cache.
        std::vector<std::string> words;
        words.reserve(keys->size());
        for (const Key &key : *keys) words.push_back((*text_)(key.Text));
        for (std::size_t k = 0; k < words.size(); ++k)
            if (!fn(words[k], (std::uint64_t(b) << 32) | k)) return true;
    }
    if (!firstError.empty()) return Fail(error, firstError);
    return true;
}

std::optional<std::string> MdictReader::RecordOf(std::size_t block, std::size_t index, std::string *error) {
    const std::vector<Key> *keys = mdx_.Keys(block, error);
    if (!keys) return std::nullopt;
    if (index >= keys->size()) {
        Fail(error, "no such entry");
        return std::nullopt;
    }
    const std::uint64_t start = (*keys)[index].Offset;
    if (start >= mdx_.RecordTotal) {
        Fail(error, "an entry whose article lies outside the dictionary's records");
        return std::nullopt;
    }
    // An article ends at its terminator, at the next key's article, and at
    // the end of its record block, whichever comes first.
    const Block &blk = mdx_.RecordBlocks[mdx_.RecordBlockOf(start)];
    std::uint64_t end = blk.UnpackedStart + blk.Unpacked;
    if (index + 1 < keys->size() && (*keys)[index + 1].Offset > start) end = std::min(end, (*keys)[index + 1].Offset);
    std::string raw;
    if (!mdx_.Records(start, end, raw, error)) return std::nullopt;
    if (mdx_.Encoding == "UTF-16LE") {
        for (std::size_t k = 0; k + 1 < raw.size(); k += 2)
            if (raw[k] == 0 && raw[k + 1] == 0) {
                raw.resize(k);
                break;
            }
    } else {
        const auto nul = raw.find('\0');
        if (nul != std::string::npos) raw.resize(nul);
    }
    return (*text_)(raw);
}

std::optional<std::uint64_t> MdictReader::FindKey(const std::string &word) {
    if (!linksBuilt_) {
        linksBuilt_ = true;
        for (std::size_t b = 0; b < mdx_.KeyBlocks.size(); ++b) {
            const std::vector<Key> *keys = mdx_.Keys(b, nullptr);
            if (!keys) continue;
            for (std::size_t k = 0; k < keys->size(); ++k)
                links_.emplace_back(Hash(AsciiLower(Trim((*text_)((*keys)[k].Text)))), (std::uint64_t(b) << 32) | k);
        }
        std::sort(links_.begin(), links_.end());
    }
    const std::string folded = AsciiLower(Trim(word));
    auto it = std::lower_bound(links_.begin(), links_.end(), std::make_pair(Hash(folded), std::uint64_t(0)));
    std::optional<std::uint64_t> found;
    for (; it != links_.end() && it->first == Hash(folded); ++it) {
        const std::vector<Key> *keys = mdx_.Keys(it->second >> 32, nullptr);
        if (!keys) continue;
        const std::string key = (*text_)((*keys)[it->second & 0xFFFFFFFFu].Text);
        if (key == word) return it->second;  // the exact key first
        if (!found && AsciiLower(Trim(key)) == folded) found = it->second;
    }
    return found;
}

std::optional<Article> MdictReader::Read(std::uint64_t ref, std::string *error) {
    std::lock_guard lock(mutex_);
    std::size_t block = ref >> 32, index = ref & 0xFFFFFFFFu;
    const std::vector<Key> *keys = mdx_.Keys(block, error);
    if (!keys) return std::nullopt;
    if (index >= keys->size()) {
        Fail(error, "no such entry");
        return std::nullopt;
    }
    Article article;
    article.Headword = (*text_)((*keys)[index].Text);
    article.Kind = BodyKind::Html;
    std::vector<std::uint64_t> seen{ref};
    for (int hop = 0;; ++hop) {
        std::optional<std::string> body = RecordOf(block, index, error);
        if (!body) return std::nullopt;
        static constexpr std::string_view kLink = "@@@LINK=";
        const std::string_view text = Trim(*body);
        if (text.rfind(kLink, 0) != 0) {
            article.Body = Styled(*body);
            return article;
        }
        std::string_view target = text.substr(kLink.size());
        target = Trim(target.substr(0, target.find_first_of("\r\n")));
        const std::optional<std::uint64_t> next = FindKey(std::string(target));
        if (!next) {
            Fail(error, "\"" + article.Headword + "\" links to \"" + std::string(target) + "\", which the dictionary lacks");
            return std::nullopt;
        }
        if (hop + 1 >= kMaxLinks || std::find(seen.begin(), seen.end(), *next) != seen.end()) {
            Fail(error, "\"" + article.Headword + "\" leads through links that go round in a circle");
            return std::nullopt;
        }
        seen.push_back(*next);
        block = *next >> 32;
        index = *next & 0xFFFFFFFFu;
    }
}

void MdictReader::OpenResources() {
    librariesOpened_ = true;
    std::string base = path_;
    if (base.size() > 4 && AsciiLower(base.substr(base.size() - 4)) == ".mdx") base.resize(base.size() - 4);
    Utf8Converter names("UTF-16LE");
    for (int k = 0; k < 100; ++k) {
        const std::string path = k == 0 ? base + ".mdd" : base + "." + std::to_string(k) + ".mdd";
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (k == 0) continue;  // name.1.mdd may still be there
            break;
        }
        Library lib;
        lib.File = std::make_unique<MdictFile>();
        if (!lib.File->Open(path, true, nullptr)) continue;
        std::vector<std::uint64_t> starts;
        for (std::size_t b = 0; b < lib.File->KeyBlocks.size(); ++b) {
            const std::vector<Key> *keys = lib.File->Keys(b, nullptr);
            if (!keys) continue;
            for (const Key &key : *keys) {
                lib.Entries.push_back({Hash(ResourceKey(names(key.Text))), key.Offset, 0});
                starts.push_back(key.Offset);
            }
        }
        // A resource ends where the next key's starts; where keys are not in
        // the order of their records, at the next record.
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (std::size_t i = 0; i < lib.Entries.size(); ++i) {
            ResourceEntry &e = lib.Entries[i];
            if (i + 1 < lib.Entries.size() && lib.Entries[i + 1].Start >= e.Start) {
                e.End = lib.Entries[i + 1].Start;
            } else {
                const auto next = std::upper_bound(starts.begin(), starts.end(), e.Start);
                e.End = next == starts.end() ? lib.File->RecordTotal : *next;
            }
        }
        std::sort(lib.Entries.begin(), lib.Entries.end(),
                  [](const ResourceEntry &a, const ResourceEntry &b) { return a.Hash < b.Hash; });
        libraries_.push_back(std::move(lib));
    }
}

std::optional<std::string> MdictReader::Resource(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (!librariesOpened_) OpenResources();
    const std::string key = ResourceKey(name);
    if (key.empty()) return std::nullopt;
    const std::uint64_t hash = Hash(key);
    for (Library &lib : libraries_) {
        auto it = std::lower_bound(lib.Entries.begin(), lib.Entries.end(), hash,
                                   [](const ResourceEntry &e, std::uint64_t h) { return e.Hash < h; });
        if (it == lib.Entries.end() || it->Hash != hash) continue;
        std::string data;
        if (lib.File->Records(it->Start, it->End, data, nullptr)) return data;
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<Reader> OpenMdict(const std::string &mdxPath, std::string *error) {
    auto reader = std::make_unique<MdictReader>();
    if (!reader->Open(mdxPath, error)) return nullptr;
    return reader;
}

}  // namespace pellora::userdict
