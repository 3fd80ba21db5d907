#include "enginelibs/kit/MappedIndex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace pellora::kit {

struct MappedIndex::Mapping {
    const char *Base = nullptr;
    std::size_t Size = 0;
    std::uint32_t Kind = 0;
    // The checksum's verdict: pending until the verifier has read the file.
    enum Verdict { Pending, Intact, Damaged };
    mutable std::mutex Mu;
    mutable std::condition_variable Cv;
    Verdict State = Pending;  // guarded by Mu
    std::atomic<bool> Bad{false};

    // The verifier of a large file: a thread of the mapping's own, which
    // waits a while before it reads, reads slowly, and ends when the
    // mapping does (the mapping waits for it, so no thread outlives an
    // index or the library that used it) or a verdict is in.
    std::thread Verifier;
    std::uint64_t Expected = 0;       // the checksum the header promises
    std::atomic<bool> Stop{false};    // the mapping is going
    std::atomic<bool> Decided{false};

    void Decide(Verdict v) {
        {
            std::lock_guard lock(Mu);
            State = v;
        }
        Bad = v == Damaged;
        Decided = true;
        Cv.notify_all();
    }
    ~Mapping() {
        if (Verifier.joinable()) {
            {
                std::lock_guard lock(Mu);
                Stop = true;
            }
            Cv.notify_all();
            Verifier.join();
        }
        if (Base) munmap(const_cast<char *>(Base), Size);
    }
};

namespace {

// Files up to this size are verified while they are opened; larger ones on
// a thread of their own.
constexpr std::size_t kVerifyInline = std::size_t(2) << 20;

constexpr std::size_t kPage = 4096;

// Larger files are verified once the first queries after a start are done:
// on a cold machine those queries read the index from the disk and would
// queue behind the verifier's reads.
constexpr auto kVerifyAfter = std::chrono::seconds(5);

// The verifier's reads are this small, so that a lookup's page read queued
// behind one waits little.
constexpr std::size_t kVerifyPiece = std::size_t(256) << 10;

// Reads the file through a small buffer, past the page cache where the file
// system allows: the mapping stays untouched, so verifying costs no page
// faults, and the cache keeps what lookups and the rest of the system use
// rather than the whole file (where reads must go through the cache, they
// are marked as used once). Nothing when `stop` said so before the end.
template <class StopFn>
std::optional<bool> ChecksumMatches(int fd, std::size_t size, std::uint64_t expected, StopFn stop) {
    const int direct = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    int in = direct >= 0 ? direct : fd;
    if (direct < 0) posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
    // Direct reads want aligned offsets, lengths and memory: each block is
    // read from the page boundary before it.
    // A small file needs no more buffer than its own size.
    const std::size_t capacity = (std::min(idx::kChecksumBlock, size) + kPage - 1) / kPage * kPage + 2 * kPage;
    std::unique_ptr<char, decltype(&std::free)> buf(static_cast<char *>(std::aligned_alloc(kPage, capacity)),
                                                    &std::free);
    std::optional<bool> verdict;
    std::uint64_t acc = size - sizeof(idx::Header);
    std::size_t off = sizeof(idx::Header);
    for (; buf && off < size; off += idx::kChecksumBlock) {
        if (stop()) break;
        const std::size_t want = std::min(idx::kChecksumBlock, size - off);
        const std::size_t from = off / kPage * kPage, lead = off - from;
        const std::size_t span = (lead + want + kPage - 1) / kPage * kPage;
        std::size_t got = 0;
        while (got < lead + want) {
            if (stop()) break;
            ssize_t n = ::pread(in, buf.get() + got, std::min(span - got, kVerifyPiece), off_t(from + got));
            if (n < 0 && in == direct) {
                in = fd;  // a file system that takes the flag but not the reads
                posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
                continue;
            }
            if (n <= 0) break;
            got += std::size_t(n);
        }
        if (got < lead + want) {
            if (!stop()) verdict = false;
            break;
        }
        acc = idx::CombineBlock(acc, idx::Checksum(buf.get() + lead, want));
    }
    if (!verdict && buf && off >= size) verdict = acc == expected;
    if (!buf) verdict = false;
    if (direct >= 0) ::close(direct);
    return verdict;
}

// A verifier takes only the processor time that the window, the browser and
// the lookups leave over, and the first seconds after a start are full of
// them; its disk reads likewise, where the disk's scheduler keeps classes.
// (Not the idle class: a thread there may wait seconds for a turn on a busy
// machine, and closing an index waits for its verifier to notice.)
void YieldToEverythingElse() {
    sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
    constexpr int kWhoThread = 1, kIdleClass = 3;  // IOPRIO_WHO_PROCESS with 0: this thread
    syscall(SYS_ioprio_set, kWhoThread, 0, kIdleClass << 13);
}

void StartVerifier(MappedIndex::Mapping &m, int fd) {
    m.Verifier = std::thread([&m, fd] {
        YieldToEverythingElse();
        {
            std::unique_lock lock(m.Mu);
            m.Cv.wait_for(lock, kVerifyAfter, [&] { return m.State != MappedIndex::Mapping::Pending || m.Stop; });
        }
        auto ok = ChecksumMatches(fd, m.Size, m.Expected, [&] { return m.Stop || m.Decided; });
        ::close(fd);
        // Stopped: nobody is left to ask.
        if (ok && !m.Decided) m.Decide(*ok ? MappedIndex::Mapping::Intact : MappedIndex::Mapping::Damaged);
    });
}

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
    const FileKey key{st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec),
                      std::int64_t(st.st_mtim.tv_nsec)};

    // One opener at a time: a second library asking for the same file waits
    // for the first to map it and then shares its mapping (and its verdict).
    Cache &cache = TheCache();
    std::lock_guard lock(cache.Mu);
    if (auto it = cache.Files.find(key); it != cache.Files.end()) {
        if (auto shared = it->second.lock(); shared && shared->Kind == kind) {
            if (shared->Bad) return fail("checksum mismatch (damaged file)");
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

    const bool inlineCheck = size <= kVerifyInline;
    if (inlineCheck && !*ChecksumMatches(fd, size, h.Checksum, [] { return false; }))
        return fail("checksum mismatch (damaged file)");

    void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return fail("cannot map it");
    // Lookups jump around the file: a page fault reads the page it needs,
    // not the read-around window (megabytes on some disks); pages already in
    // the cache around it are still mapped with it (fault-around). Clean
    // pages of a file only read: the system takes them back when it needs
    // memory, so nothing of the cache is dropped here.
    madvise(p, size, MADV_RANDOM);
    auto map = std::make_shared<Mapping>();
    map->Base = static_cast<const char *>(p);
    map->Size = size;
    map->Kind = kind;
    for (std::uint32_t i = 0; i < h.SectionCount; ++i) {
        idx::Section s;
        std::memcpy(&s, map->Base + sizeof h + i * sizeof s, sizeof s);
        if (s.Offset % 8 || s.Offset < tableEnd || s.Offset > size || s.Size > size - s.Offset)
            return fail("section out of bounds");  // map unmaps
    }
    if (inlineCheck) {
        ::close(fd);
        map->Decide(Mapping::Intact);
    } else {
        map->Expected = h.Checksum;
        StartVerifier(*map, fd);  // takes the descriptor
    }
    // Forget files that nobody maps any more.
    for (auto it = cache.Files.begin(); it != cache.Files.end();)
        it = it->second.expired() ? cache.Files.erase(it) : std::next(it);
    cache.Files[key] = map;
    FMap = std::move(map);
    FError.clear();
    return true;
}

bool MappedIndex::Damaged() const { return FMap && FMap->Bad; }

bool MappedIndex::WaitVerified() const {
    if (!FMap) return false;
    // Whoever needs the verdict now reads the file itself, at its own
    // priority, rather than waiting for the verifier's spare time.
    if (!FMap->Decided) {
        const bool ok = idx::FileChecksum(FMap->Base + sizeof(idx::Header), FMap->Size - sizeof(idx::Header)) ==
                        FMap->Expected;
        const_cast<Mapping &>(*FMap).Decide(ok ? Mapping::Intact : Mapping::Damaged);
    }
    std::unique_lock lock(FMap->Mu);
    FMap->Cv.wait(lock, [&] { return FMap->State != Mapping::Pending; });
    return FMap->State == Mapping::Intact;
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
