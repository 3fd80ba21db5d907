#include "enginelibs/kit/MappedIndex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pellora::kit {

MappedIndex::~MappedIndex() { Close(); }

void MappedIndex::Close() {
    if (FBase) munmap(const_cast<char *>(FBase), FSize);
    FBase = nullptr;
    FSize = 0;
}

bool MappedIndex::Open(const std::string &path, std::uint32_t kind) {
    Close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        FError = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    auto fail = [&](const std::string &why) {
        ::close(fd);
        FError = path + ": " + why;
        return false;
    };
    struct stat st {};
    idx::Header h{};
    if (fstat(fd, &st) != 0 || st.st_size < off_t(sizeof h) || ::pread(fd, &h, sizeof h, 0) != ssize_t(sizeof h))
        return fail("too short to be an index");
    const std::size_t size = std::size_t(st.st_size);
    if (std::memcmp(h.Magic, idx::kMagic, sizeof h.Magic) != 0) return fail("not an index file");
    if (h.Version != idx::kVersion) return fail("unsupported index version");
    if (h.Kind != kind) return fail("index of another kind");
    if (h.FileSize != size) return fail("size does not match its header (truncated?)");
    const std::uint64_t tableEnd = sizeof h + std::uint64_t(h.SectionCount) * sizeof(idx::Section);
    if (h.SectionCount > 64 || tableEnd > size) return fail("damaged section table");

    // Check the file by reading it through a small buffer: the mapping stays
    // untouched, so opening costs no page faults and no resident memory.
    std::vector<char> buf(idx::kChecksumBlock);
    std::uint64_t acc = size - sizeof h;
    for (std::size_t off = sizeof h; off < size; off += idx::kChecksumBlock) {
        const std::size_t want = std::min(idx::kChecksumBlock, size - off);
        std::size_t got = 0;
        while (got < want) {
            ssize_t n = ::pread(fd, buf.data() + got, want - got, off_t(off + got));
            if (n <= 0) return fail("read error");
            got += std::size_t(n);
        }
        acc = idx::CombineBlock(acc, idx::Checksum(buf.data(), want));
    }
    if (acc != h.Checksum) return fail("checksum mismatch (damaged file)");

    void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        FError = "cannot map " + path;
        return false;
    }
    // Lookups jump around the file: no read-ahead or fault-around.
    madvise(p, size, MADV_RANDOM);
    const char *base = static_cast<const char *>(p);
    for (std::uint32_t i = 0; i < h.SectionCount; ++i) {
        idx::Section s;
        std::memcpy(&s, base + sizeof h + i * sizeof s, sizeof s);
        if (s.Offset % 8 || s.Offset < tableEnd || s.Offset > size || s.Size > size - s.Offset) {
            munmap(p, size);
            FError = path + ": section out of bounds";
            return false;
        }
    }
    FBase = base;
    FSize = size;
    FError.clear();
    return true;
}

std::span<const char> MappedIndex::Bytes(std::uint32_t id) const {
    if (!FBase) return {};
    idx::Header h;
    std::memcpy(&h, FBase, sizeof h);
    for (std::uint32_t i = 0; i < h.SectionCount; ++i) {
        idx::Section s;
        std::memcpy(&s, FBase + sizeof(idx::Header) + i * sizeof(idx::Section), sizeof s);
        if (s.Id == id) return {FBase + s.Offset, std::size_t(s.Size)};
    }
    return {};
}

}  // namespace pellora::kit
