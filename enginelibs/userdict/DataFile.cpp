/*
 * Gives random access to the text of a plain or dictzip file, and inflates small gzip files whole.
 * Open tells the two kinds apart by name and, for dictzip, turns the header's chunk table into
 * absolute file offsets. Read then maps a text range to chunks, has Chunk load and inflate them
 * through ReadRaw and InflateRaw, and joins the pieces. The last inflated chunk is kept under a
 * mutex, so neighbouring articles need not inflate it again.
 */
#include "enginelibs/userdict/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace pellora::userdict {
namespace {

std::uint16_t Le16(const unsigned char *p) { return std::uint16_t(p[0] | p[1] << 8); }

// Inflates one raw deflate stream into at most `limit` bytes.
bool InflateRaw(const std::string &in, std::size_t limit, std::string &out) {
    z_stream z{};
    // Negative window bits make zlib expect bare deflate data, without a zlib or gzip header
    // around it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    out.assign(limit, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(limit);
    int rc = inflate(&z, Z_SYNC_FLUSH);
    // A chunk normally ends at a flush point, not at the end of the stream, so Z_OK is as good as
    // Z_STREAM_END. Z_BUF_ERROR passes only when the output is full.
    const bool ok = rc == Z_OK || rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_out == 0);
    out.resize(limit - z.avail_out);
    inflateEnd(&z);
    return ok;
}

}  // namespace

DataFile::~DataFile() {
    if (FFd >= 0) ::close(FFd);
}

bool DataFile::ReadRaw(std::uint64_t offset, std::size_t size, std::string &out) const {
    // Written as a subtraction because offset + size could wrap around and pass.
    if (offset > FFileSize || size > FFileSize - offset) return false;
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        // pread takes its position as an argument and leaves the descriptor's own alone, so
        // threads can read at once. It may return less than asked, hence the loop; 0 means the
        // file ended early.
        ssize_t n = ::pread(FFd, out.data() + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += std::size_t(n);
    }
    return true;
}

std::unique_ptr<DataFile> DataFile::Open(const std::string &path, std::string *error) {
    // Owned from the start, so the destructor closes the descriptor on each early return below.
    std::unique_ptr<DataFile> f(new DataFile);
    f->FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (f->FFd < 0 || fstat(f->FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "cannot open " + path + ": " + std::strerror(errno ? errno : EINVAL);
        return nullptr;
    }
    f->FFileSize = std::uint64_t(st.st_size);
    const bool dz = path.size() > 3 && path.compare(path.size() - 3, 3, ".dz") == 0;
    if (!dz) {
        f->FSize = f->FFileSize;
        return f;
    }
    auto bad = [&](const std::string &why) {
        *error = path + ": " + why;
        return nullptr;
    };
    std::string head;
    // Ten bytes of fixed gzip header, then the two-byte length of the extra field, which is read
    // next.
    if (!f->ReadRaw(0, 12, head)) return bad("too short for a dictzip file");
    const auto *h = reinterpret_cast<const unsigned char *>(head.data());
    if (h[0] != 0x1F || h[1] != 0x8B || h[2] != 8) return bad("not a gzip file");
    const unsigned flags = h[3];
    if (!(flags & 4)) return bad("a gzip file without a dictzip chunk table (unpack it with gunzip)");
    const std::uint16_t xlen = Le16(h + 10);
    std::string extra;
    if (!f->ReadRaw(12, xlen, extra)) return bad("its gzip header is cut short");
    // Find the "RA" sub-field: version, chunk length, chunk count, sizes.
    const auto *x = reinterpret_cast<const unsigned char *>(extra.data());
    // A sub-field is two identifying bytes, a two-byte length and that many bytes of data; others
    // are stepped over until "RA" turns up.
    std::size_t pos = 0;
    bool found = false;
    while (pos + 4 <= extra.size()) {
        const std::uint16_t len = Le16(x + pos + 2);
        if (pos + 4 + len > extra.size()) break;
        if (x[pos] == 'R' && x[pos + 1] == 'A' && len >= 6) {
            const unsigned char *ra = x + pos + 4;
            const std::uint16_t ver = Le16(ra), chlen = Le16(ra + 2), count = Le16(ra + 4);
            if (ver != 1) return bad("dictzip version " + std::to_string(ver) + " is not supported");
            if (chlen == 0 || std::size_t(6) + 2u * count > len) return bad("its dictzip chunk table is damaged");
            f->FChunkLen = chlen;
            f->FChunkOffsets.reserve(count + 1);
            // Running sums of the packed sizes: 100, 80 and 90 give 0, 100, 180 and 270, so chunk
            // i lies between entries i and i + 1. They count from the start of the data, which is
            // not known until the rest of the header has been passed.
            std::uint64_t off = 0;
            for (std::uint16_t i = 0; i < count; ++i) {
                f->FChunkOffsets.push_back(off);
                off += Le16(ra + 6 + 2 * i);
            }
            f->FChunkOffsets.push_back(off);
            found = true;
            break;
        }
        pos += 4 + len;
    }
    if (!found) return bad("a gzip file without a dictzip chunk table (unpack it with gunzip)");
    // The data follows the extra field, the name, the comment and the header CRC.
    std::uint64_t data = 12 + std::uint64_t(xlen);
    // Moves data past one zero-terminated string, reading up to 4096 bytes at a time; false when
    // the file ends before the zero.
    auto skipString = [&]() {
        std::string buf;
        while (true) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(4096, f->FFileSize - std::min(data, f->FFileSize)));
            if (n == 0 || !f->ReadRaw(data, n, buf)) return false;
            const auto z = buf.find('\0');
            if (z != std::string::npos) {
                data += z + 1;
                return true;
            }
            data += n;
        }
    };
    if ((flags & 8) && !skipString()) return bad("its gzip header is cut short");
    if ((flags & 16) && !skipString()) return bad("its gzip header is cut short");
    if (flags & 2) data += 2;
    // From here on the offsets are positions in the file.
    for (auto &o : f->FChunkOffsets) o += data;
    if (f->FChunkOffsets.back() > f->FFileSize) return bad("the file is truncated: its chunk table names more data than it holds");
    // The uncompressed size is the gzip trailer's (modulo 4 GiB); the chunk
    // table bounds it.
    const std::uint64_t chunks = f->FChunkOffsets.size() - 1;
    // Three chunks of 1000 bytes bound the size at 3000. A trailer of 2500 lies in the last chunk,
    // above 2000, and is taken; one of 1500 does not fit and the bound stays.
    std::uint64_t size = chunks * f->FChunkLen;
    std::string trailer;
    if (chunks && f->FFileSize >= 4 && f->ReadRaw(f->FFileSize - 4, 4, trailer)) {
        const auto *t = reinterpret_cast<const unsigned char *>(trailer.data());
        const std::uint64_t isize = std::uint64_t(t[0]) | std::uint64_t(t[1]) << 8 | std::uint64_t(t[2]) << 16 |
                                    std::uint64_t(t[3]) << 24;
        const std::uint64_t last = (chunks - 1) * f->FChunkLen;
        // The size is in the last chunk and agrees with the trailer modulo 2^32.
        std::uint64_t candidate = (last & ~std::uint64_t(0xFFFFFFFF)) | isize;
        // The last chunk may cross a 4 GiB boundary, where the trailer's value starts again from
        // zero.
        if (candidate < last) candidate += std::uint64_t(1) << 32;
        if (candidate > last && candidate <= size) size = candidate;
    }
    f->FSize = size;
    f->FZipped = true;
    return f;
}

// Needs i + 1 to be a valid index into FChunkOffsets, and FMu held when out is the shared cache;
// Read sees to both.
bool DataFile::Chunk(std::size_t i, std::string &out, std::string *error) {
    std::string packed;
    const std::uint64_t from = FChunkOffsets[i], to = FChunkOffsets[i + 1];
    // A deflated chunk is never much larger than its text.
    if (to - from > std::uint64_t(FChunkLen) * 2 + 1024 || !ReadRaw(from, std::size_t(to - from), packed)) {
        *error = "a dictzip chunk lies outside the file";
        return false;
    }
    if (!InflateRaw(packed, FChunkLen, out)) {
        *error = "a dictzip chunk is damaged";
        return false;
    }
    return true;
}

// A range may span chunks: with 1000-byte chunks, 300 bytes at 1900 are 100 from chunk 1 at
// position 900 and 200 from the start of chunk 2.
std::optional<std::string> DataFile::Read(std::uint64_t offset, std::uint64_t size, std::string *error) {
    if (size > kMaxArticleBytes) {
        *error = "an article is longer than " + std::to_string(kMaxArticleBytes >> 20) + " MiB";
        return std::nullopt;
    }
    if (offset > FSize || size > FSize - offset) {
        *error = "an article lies outside the file";
        return std::nullopt;
    }
    std::string out;
    // A plain file has no cached chunk, so this path takes no lock.
    if (!FZipped) {
        if (!ReadRaw(offset, std::size_t(size), out)) {
            *error = "an article cannot be read";
            return std::nullopt;
        }
        return out;
    }
    out.reserve(std::size_t(size));
    std::uint64_t pos = offset;
    const std::uint64_t end = offset + size;
    std::lock_guard lock(FMu);
    while (pos < end) {
        const std::size_t i = std::size_t(pos / FChunkLen);
        if (i + 1 >= FChunkOffsets.size()) {
            *error = "an article lies outside the file";
            return std::nullopt;
        }
        if (FCachedChunk != i) {
            // Forgotten first, because a failed Chunk may already have overwritten FCached; the
            // old number would then pass off wrong text as a good chunk.
            FCachedChunk = SIZE_MAX;
            if (!Chunk(i, FCached, error)) return std::nullopt;
            FCachedChunk = i;
        }
        const std::uint64_t in = pos - std::uint64_t(i) * FChunkLen;
        // A chunk can inflate to less than FChunkLen. Without this test n could be 0 and the loop
        // would never end.
        if (in >= FCached.size()) {
            *error = "an article lies outside the file";
            return std::nullopt;
        }
        const std::size_t n = std::size_t(std::min<std::uint64_t>(end - pos, FCached.size() - in));
        out.append(FCached, std::size_t(in), n);
        pos += n;
    }
    return out;
}

// gzread hands through a file that is not gzip unchanged, so such a file is returned as it is,
// under the same limit.
std::optional<std::string> InflateGzipFile(const std::string &path, std::uint64_t limit, std::string *error) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) {
        *error = "cannot open " + path;
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    while (true) {
        const int n = gzread(gz, buf, sizeof buf);
        // The message belongs to the gzip handle, so it is copied before the handle is closed.
        if (n < 0) {
            int code = 0;
            *error = path + ": " + gzerror(gz, &code);
            gzclose(gz);
            return std::nullopt;
        }
        if (n == 0) break;
        // Tested before appending, so out never grows past the limit.
        if (out.size() + std::size_t(n) > limit) {
            *error = path + ": inflates to more than its dictionary says it holds";
            gzclose(gz);
            return std::nullopt;
        }
        out.append(buf, std::size_t(n));
    }
    gzclose(gz);
    return out;
}

}  // namespace pellora::userdict
