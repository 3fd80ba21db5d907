/*
 * Gives access to dictionary text at any offset, reading plain files directly and unpacking .dz
 * files one chunk at a time. OpenTextSource picks the form from the file name and returns it
 * already opened, or null. For a packed file, Open turns the chunk table in the gzip header into
 * file offsets, Read maps a text offset to a chunk index, and Chunk unpacks that chunk into a
 * cache of one, which serves further reads nearby. Open must succeed before Read, which divides by
 * the chunk length that Open found.
 */
#include "enginelibs/userdict/Dictzip.h"

#include <zlib.h>

#include <algorithm>

namespace pellora::userdict::readers {

namespace {

bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

class PlainFile final : public TextSource {
public:
    bool Open(const std::string &path, std::string *error) { return file_.Open(path, error); }
    bool Read(std::uint64_t offset, std::uint64_t length, std::string &out, std::string *error) override {
        // Reading past the end succeeds with empty text; the test also keeps the subtraction below
        // from wrapping around.
        if (offset >= file_.Size()) {
            out.clear();
            return true;
        }
        return file_.ReadAt(offset, std::min(length, file_.Size() - offset), out, error);
    }

private:
    BlockFile file_;
};

}  // namespace

std::unique_ptr<TextSource> OpenTextSource(const std::string &path, std::string *error) {
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".dz") == 0) {
        auto dz = std::make_unique<Dictzip>();
        if (!dz->Open(path, error)) return nullptr;
        return dz;
    }
    auto plain = std::make_unique<PlainFile>();
    if (!plain->Open(path, error)) return nullptr;
    return plain;
}

bool Dictzip::Open(const std::string &path, std::string *error) {
    const std::string name = BaseName(path);
    if (!file_.Open(path, error)) return false;
    std::string head;
    // Gzip's fixed header takes 10 bytes and its trailer 8, hence 18. The 12 bytes read are that
    // header and the length of the extra field.
    if (file_.Size() < 18 || !file_.ReadAt(0, 12, head, nullptr)) return Fail(error, name + " is not a gzip file");
    const auto *h = reinterpret_cast<const unsigned char *>(head.data());
    if (h[0] != 0x1f || h[1] != 0x8b || h[2] != 8) return Fail(error, name + " is not a gzip file");
    const unsigned flags = h[3];
    if (!(flags & 4))
        return Fail(error, name + " is gzip without dictzip's chunk table: unpack it (gunzip) or pack it with dictzip");
    // Two-byte numbers are little-endian here: bytes 0x0A 0x01 give 10 + 256 = 266.
    const std::uint64_t extraLength = h[10] | (h[11] << 8);
    std::string extra;
    if (!file_.ReadAt(12, extraLength, extra, error)) return Fail(error, name + " is truncated (in its gzip header)");
    std::uint64_t at = 12 + extraLength;
    // The subfield "RA": version 1, chunk length, chunk count, packed sizes.
    const auto *e = reinterpret_cast<const unsigned char *>(extra.data());
    std::size_t i = 0;
    bool found = false;
    std::uint64_t dataAt = 0;
    std::vector<std::uint64_t> sizes;
    // A subfield is two id bytes, a two-byte length and its data; those with another id are
    // stepped over.
    while (i + 4 <= extra.size()) {
        const std::size_t len = e[i + 2] | (e[i + 3] << 8);
        if (i + 4 + len > extra.size()) break;
        if (e[i] == 'R' && e[i + 1] == 'A' && len >= 6) {
            const unsigned version = e[i + 4] | (e[i + 5] << 8);
            chunkLength_ = e[i + 6] | (e[i + 7] << 8);
            const std::size_t count = e[i + 8] | (e[i + 9] << 8);
            // The fixed part takes 6 bytes and each packed size 2, so a table of 3 chunks needs a
            // length of at least 12.
            if (version != 1 || chunkLength_ == 0 || len < 6 + 2 * count)
                return Fail(error, name + " has a damaged dictzip chunk table");
            for (std::size_t k = 0; k < count; ++k) sizes.push_back(e[i + 10 + 2 * k] | (e[i + 11 + 2 * k] << 8));
            found = true;
        }
        i += 4 + len;
    }
    if (!found)
        return Fail(error, name + " is gzip without dictzip's chunk table: unpack it (gunzip) or pack it with dictzip");
    // The file name, the comment and the header's checksum, where present.
    for (unsigned flag : {8u, 16u}) {
        // Both fields end in a zero byte and the name is stored before the comment, so flag 8 must
        // be handled before 16.
        if (!(flags & flag)) continue;
        std::string piece;
        do {
            // Blocks of up to 256 bytes are read until the zero byte turns up. The inner min makes
            // the length 0, not a wrapped number, once `at` is past the end.
            if (!file_.ReadAt(at, std::min<std::uint64_t>(256, file_.Size() - std::min(at, file_.Size())), piece, error) ||
                piece.empty())
                return Fail(error, name + " is truncated (in its gzip header)");
            const auto nul = piece.find('\0');
            at += nul == std::string::npos ? piece.size() : nul + 1;
            if (nul != std::string::npos) break;
        } while (true);
    }
    if (flags & 2) at += 2;
    dataAt = at;
    chunkOffsets_.push_back(dataAt);
    // With data at 40 and sizes 100 and 80 the offsets become 40, 140, 220: chunk k lies between
    // entries k and k + 1.
    for (std::uint64_t s : sizes) {
        chunkOffsets_.push_back(chunkOffsets_.back() + s);
        if (chunkOffsets_.back() > file_.Size()) return Fail(error, name + " is truncated (its chunks reach past its end)");
    }
    return true;
}

bool Dictzip::Chunk(std::size_t index, std::string *error) {
    if (cached_ == index) return true;
    // Forgotten before cache_ is overwritten, so that a failure below cannot leave half-unpacked
    // data marked as the old chunk.
    cached_ = SIZE_MAX;
    std::string packed;
    if (!file_.ReadAt(chunkOffsets_[index], chunkOffsets_[index + 1] - chunkOffsets_[index], packed, error)) return false;
    // Each chunk ends in a full flush (the last in the stream's end): raw
    // deflate data that unpacks on its own to at most one chunk length.
    z_stream zs{};
    // Negative window bits select raw deflate, with no header or checksum expected.
    if (inflateInit2(&zs, -15) != Z_OK) return Fail(error, "out of memory");
    cache_.resize(chunkLength_);
    zs.next_in = reinterpret_cast<Bytef *>(packed.data());
    zs.avail_in = static_cast<uInt>(packed.size());
    zs.next_out = reinterpret_cast<Bytef *>(cache_.data());
    zs.avail_out = static_cast<uInt>(cache_.size());
    int rc = inflate(&zs, Z_SYNC_FLUSH);
    // Output full with input left over means the chunk unpacks to more than chunkLength_, which
    // would shift every later offset.
    const bool more = rc == Z_OK && zs.avail_out == 0 && zs.avail_in > 0;
    cache_.resize(cache_.size() - zs.avail_out);
    inflateEnd(&zs);
    // Z_BUF_ERROR with all input used only says that no further progress was possible, so it is
    // not treated as damage.
    if ((rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && zs.avail_in == 0)) || more)
        return Fail(error, "a damaged dictzip chunk (" + std::to_string(index + 1) + ")");
    cached_ = index;
    return true;
}

bool Dictzip::Read(std::uint64_t offset, std::uint64_t length, std::string &out, std::string *error) {
    out.clear();
    const std::size_t chunks = chunkOffsets_.size() - 1;
    // With chunks of 1000, reading 800 bytes at 2500 starts in chunk 2 at 500, takes 500 bytes
    // there and the other 300 from the start of chunk 3.
    std::uint64_t index = offset / chunkLength_;
    std::uint64_t within = offset % chunkLength_;
    while (out.size() < length && index < chunks) {
        if (!Chunk(index, error)) return false;
        if (within < cache_.size()) {
            const std::uint64_t n = std::min<std::uint64_t>(cache_.size() - within, length - out.size());
            out.append(cache_, within, n);
        }
        if (cache_.size() < chunkLength_) break;  // a short chunk is the last
        ++index;
        within = 0;
    }
    return true;
}

}  // namespace pellora::userdict::readers
