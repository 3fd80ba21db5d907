/*
 * Serves single files out of a zip archive. Open finds the directory at the archive's end and
 * records where each member lies, without unpacking anything; File then looks a name up, reads
 * that member's bytes and unpacks and checks them. Open must have succeeded before File can find a
 * member. File reports no reasons: a missing, damaged or unsupported member gives nothing.
 */
#include "enginelibs/userdict/ResourceZip.h"

#include <zlib.h>

#include <algorithm>

namespace pellora::userdict::readers {

namespace {

// Zip numbers are little-endian, unlike the big-endian ones ReadersShared reads.
std::uint32_t Le16(const unsigned char *p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const unsigned char *p) { return Le16(p) | (std::uint32_t(Le16(p + 2)) << 16); }

}  // namespace

bool ResourceZip::Open(const std::string &path, std::string *error) {
    const std::string name = BaseName(path);
    if (!file_.Open(path, error)) return false;
    // The end of central directory record, within the last 64 KiB + 22 bytes.
    const std::uint64_t tail = std::min<std::uint64_t>(file_.Size(), 65535 + 22);
    std::string end;
    if (tail < 22 || !file_.ReadAt(file_.Size() - tail, tail, end, error)) {
        if (error) *error = name + " is not a zip archive";
        return false;
    }
    std::size_t at = std::string::npos;
    // Searches backwards because an archive comment may follow the record. The first position
    // tried is size - 22, so the fields read below stay inside the buffer.
    for (std::size_t i = end.size() - 22 + 1; i-- > 0;)
        if (end.compare(i, 4, "PK\x05\x06") == 0) {
            at = i;
            break;
        }
    if (at == std::string::npos) {
        if (error) *error = name + " is not a zip archive";
        return false;
    }
    const auto *e = reinterpret_cast<const unsigned char *>(end.data()) + at;
    const std::uint64_t count = Le16(e + 10), size = Le32(e + 12), offset = Le32(e + 16);
    // Testing size first keeps Size() - size from wrapping.
    if (size > file_.Size() || offset > file_.Size() - size || size > (64ull << 20)) {
        if (error) *error = name + " has a damaged zip directory";
        return false;
    }
    std::string dir;
    if (!file_.ReadAt(offset, size, dir, error)) return false;
    const auto *p = reinterpret_cast<const unsigned char *>(dir.data());
    std::size_t i = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        if (dir.size() - i < 46 || Le32(p + i) != 0x02014b50) break;  // the entries that are there
        const std::size_t nameLength = Le16(p + i + 28), extra = Le16(p + i + 30), comment = Le16(p + i + 32);
        // With this check i never passes the end of dir, so the subtractions above can't wrap. A
        // cut directory keeps the members gathered so far.
        if (dir.size() - i - 46 < nameLength + extra + comment) break;
        Member m{Le32(p + i + 42), Le32(p + i + 20), Le32(p + i + 24), Le32(p + i + 16), Le16(p + i + 10)};
        std::string member(dir.data() + i + 46, nameLength);
        if (!member.empty() && member.back() != '/') {
            // Must come before the line below, which moves the name away. Names ending in "/" are
            // folders and are left out.
            folded_.emplace(AsciiLower(member), member);
            members_.emplace(std::move(member), m);
        }
        i += 46 + nameLength + extra + comment;
    }
    return true;
}

std::optional<std::string> ResourceZip::File(std::string_view name) {
    auto it = members_.find(std::string(name));
    if (it == members_.end()) {
        const auto f = folded_.find(AsciiLower(name));
        if (f == folded_.end()) return std::nullopt;
        it = members_.find(f->second);
    }
    const Member &m = it->second;
    if (m.Size > kMaxFile || m.Packed > file_.Size()) return std::nullopt;
    std::string header;
    if (!file_.ReadAt(m.HeaderOffset, 30, header, nullptr)) return std::nullopt;
    const auto *h = reinterpret_cast<const unsigned char *>(header.data());
    if (Le32(h) != 0x04034b50) return std::nullopt;
    // The local header has its own name and extra lengths, which may differ from the directory's.
    // A header at 1000 with lengths 9 and 28 puts the data at 1067.
    const std::uint64_t dataAt = m.HeaderOffset + 30 + Le16(h + 26) + Le16(h + 28);
    std::string packed;
    if (!file_.ReadAt(dataAt, m.Packed, packed, nullptr)) return std::nullopt;
    std::string data;
    if (m.Method == 0) {
        if (m.Packed != m.Size) return std::nullopt;
        data.swap(packed);
    } else if (m.Method == 8) {
        // The directory's size is both cap and exact length.
        if (!Inflate(packed, Wrap::Raw, m.Size, true, data, nullptr)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())) != m.Crc) return std::nullopt;
    return data;
}

}  // namespace pellora::userdict::readers
