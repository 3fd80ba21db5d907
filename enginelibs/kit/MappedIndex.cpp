#include "enginelibs/kit/MappedIndex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace pellora::kit {

struct MappedIndex::Mapping {
    const char *Base = nullptr;
    std::size_t Size = 0;
    std::uint32_t Kind = 0;
    ~Mapping() {
        if (Base) munmap(const_cast<char *>(Base), Size);
    }
};

namespace {

// The same file, unchanged: device, inode, size and modification time.
using FileKey = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t>;

struct Cache {
    std::mutex Mu;
    std::map<FileKey, std::weak_ptr<const MappedIndex::Mapping>> Files;
};

// Never destroyed: engine libraries may still release their indexes while
// the process exits, after this library's own statics would be gone.
Cache &TheCache() {
    static Cache *c = new Cache;
    return *c;
}

}  // namespace

MappedIndex::~MappedIndex() = default;

std::size_t MappedIndex::MappedFiles() {
    Cache &c = TheCache();
    std::lock_guard lock(c.Mu);
    std::size_t n = 0;
    for (const auto &[key, map] : c.Files) n += !map.expired();
    return n;
}

bool MappedIndex::Open(const std::string &path, std::uint32_t kind) {
    FMap.reset();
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
    if (fstat(fd, &st) != 0) return fail("cannot read its status");
    const FileKey key{st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};

    // One opener at a time: a second library asking for the same file waits
    // for the first to finish checking it and then shares its mapping.
    Cache &cache = TheCache();
    std::lock_guard lock(cache.Mu);
    if (auto it = cache.Files.find(key); it != cache.Files.end()) {
        if (auto shared = it->second.lock(); shared && shared->Kind == kind) {
            ::close(fd);
            FMap = std::move(shared);
            FError.clear();
            return true;
        }
    }

    idx::Header h{};
    if (st.st_size < off_t(sizeof h) || ::pread(fd, &h, sizeof h, 0) != ssize_t(sizeof h))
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
    // A small file needs no more buffer than its own size.
    std::vector<char> buf(std::min(idx::kChecksumBlock, size));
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
    auto map = std::make_shared<Mapping>();
    map->Base = static_cast<const char *>(p);
    map->Size = size;
    map->Kind = kind;
    for (std::uint32_t i = 0; i < h.SectionCount; ++i) {
        idx::Section s;
        std::memcpy(&s, map->Base + sizeof h + i * sizeof s, sizeof s);
        if (s.Offset % 8 || s.Offset < tableEnd || s.Offset > size || s.Size > size - s.Offset) {
            FError = path + ": section out of bounds";
            return false;  // map unmaps
        }
    }
    // Forget files that nobody maps any more.
    for (auto it = cache.Files.begin(); it != cache.Files.end();)
        it = it->second.expired() ? cache.Files.erase(it) : std::next(it);
    cache.Files[key] = map;
    FMap = std::move(map);
    FError.clear();
    return true;
}

std::span<const char> MappedIndex::Bytes(std::uint32_t id) const {
    if (!FMap) return {};
    const char *base = FMap->Base;
    idx::Header h;
    std::memcpy(&h, base, sizeof h);
    for (std::uint32_t i = 0; i < h.SectionCount; ++i) {
        idx::Section s;
        std::memcpy(&s, base + sizeof(idx::Header) + i * sizeof(idx::Section), sizeof s);
        if (s.Id == id) return {base + s.Offset, std::size_t(s.Size)};
    }
    return {};
}

}  // namespace pellora::kit
