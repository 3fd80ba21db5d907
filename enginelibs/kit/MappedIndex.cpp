#include "MappedIndex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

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
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < off_t(sizeof(idx::Header))) {
        ::close(fd);
        FError = path + ": too short to be an index";
        return false;
    }
    std::size_t size = std::size_t(st.st_size);
    void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        FError = "cannot map " + path;
        return false;
    }
    const char *base = static_cast<const char *>(p);
    idx::Header h;
    std::memcpy(&h, base, sizeof h);
    auto fail = [&](const std::string &why) {
        munmap(p, size);
        FError = path + ": " + why;
        return false;
    };
    if (std::memcmp(h.Magic, idx::kMagic, sizeof h.Magic) != 0) return fail("not an index file");
    if (h.Version != idx::kVersion) return fail("unsupported index version");
    if (h.Kind != kind) return fail("index of another kind");
    if (h.FileSize != size) return fail("size does not match its header (truncated?)");
    std::uint64_t tableEnd = sizeof(idx::Header) + std::uint64_t(h.SectionCount) * sizeof(idx::Section);
    if (h.SectionCount > 64 || tableEnd > size) return fail("damaged section table");
    madvise(p, size, MADV_WILLNEED);
    if (idx::Checksum(base + sizeof(idx::Header), size - sizeof(idx::Header)) != h.Checksum)
        return fail("checksum mismatch (damaged file)");
    for (std::uint32_t i = 0; i < h.SectionCount; ++i) {
        idx::Section s;
        std::memcpy(&s, base + sizeof(idx::Header) + i * sizeof(idx::Section), sizeof s);
        if (s.Offset % 8 || s.Offset < tableEnd || s.Offset > size || s.Size > size - s.Offset)
            return fail("section out of bounds");
    }
    FBase = base;
    FSize = size;
    FError.clear();
    return true;
}

void MappedIndex::DropResident() const {
    if (!FBase) return;
    madvise(const_cast<char *>(FBase), FSize, MADV_DONTNEED);
    // Lookups jump around the file: no read-ahead or fault-around.
    madvise(const_cast<char *>(FBase), FSize, MADV_RANDOM);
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
