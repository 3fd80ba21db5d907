#include "app/IndexPrefetch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include "enginelibs/kit/IndexFormat.h"

namespace pellora::prefetch {
namespace {

// The sections of one index file, with the header and the section table as
// a range of their own; nothing when the file is no index.
std::vector<TRange> FileRanges(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<TRange> ranges;
    struct stat st {};
    idx::Header h{};
    if (fstat(fd, &st) == 0 && st.st_size >= off_t(sizeof h) && ::pread(fd, &h, sizeof h, 0) == ssize_t(sizeof h) &&
        std::memcmp(h.Magic, idx::kMagic, sizeof h.Magic) == 0 && h.SectionCount <= 64) {
        const std::uint64_t size = std::uint64_t(st.st_size);
        const std::uint64_t table = sizeof h + std::uint64_t(h.SectionCount) * sizeof(idx::Section);
        std::vector<idx::Section> sections(h.SectionCount);
        const ssize_t want = ssize_t(sections.size() * sizeof(idx::Section));
        if (table <= size && ::pread(fd, sections.data(), size_t(want), sizeof h) == want) {
            ranges.push_back({path, 0, table});
            for (const idx::Section &s : sections) {
                if (s.Offset > size || s.Size > size - s.Offset) {
                    ranges.clear();
                    break;
                }
                if (s.Size) ranges.push_back({path, s.Offset, s.Size});
            }
        }
    }
    ::close(fd);
    return ranges;
}

constexpr std::uint64_t kPiece = 1 << 20;
constexpr std::uint64_t kPage = 4096;

// What the system can give without taking memory from anyone: free memory
// and the cache it would drop (MemAvailable), in bytes; 0 when unknown.
std::uint64_t AvailableMemory() {
    QFile info(QStringLiteral("/proc/meminfo"));
    if (!info.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : info.readAll().split('\n'))
        if (line.startsWith("MemAvailable:")) return line.mid(13).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}

// The reading thread gives way to the window, the browser and the lookups,
// for the processor and (where the disk's scheduler keeps classes) for the
// disk. It mostly waits for the disk, so a middle nice level does; at the
// lowest, on a busy machine it would wait for the processor after every
// read and finish long after the first queries. Not the idle class for the
// disk either: on a busy disk its reads could wait for seconds.
void LowerPriority() {
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
    constexpr int kWhoThread = 1, kBestEffortClass = 2, kLowestLevel = 7;
    syscall(SYS_ioprio_set, kWhoThread, 0, kBestEffortClass << 13 | kLowestLevel);
}

}  // namespace

std::vector<TRange> PlanIndexReads(const std::string &folder, std::uint64_t budget) {
    std::vector<TRange> all;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".idx" || !entry.is_regular_file(ec)) continue;
        std::vector<TRange> file = FileRanges(entry.path().string());
        all.insert(all.end(), file.begin(), file.end());
    }
    // Smallest first; among equals by file and place, so the order is the
    // same on every start.
    std::sort(all.begin(), all.end(), [](const TRange &a, const TRange &b) {
        return std::tie(a.Size, a.File, a.Offset) < std::tie(b.Size, b.File, b.Offset);
    });
    std::vector<TRange> plan;
    std::uint64_t total = 0;
    for (const TRange &r : all) {
        if (r.Size > budget - total) break;  // the rest is larger still
        total += r.Size;
        plan.push_back(r);
    }
    return plan;
}

}  // namespace pellora::prefetch

void PrefetchIndexes(const QString &folder) {
    std::thread([dir = QFile::encodeName(folder).toStdString()] {
        using namespace pellora::prefetch;
        LowerPriority();
        // Read piece by piece, each read waited for: a lookup that wants a
        // page meanwhile then waits behind one piece at most, not behind a
        // queue of the whole files (as it would after asking the system to
        // read them all at once). A piece already in the cache (the usual
        // case after the first start) is not read again: the file is mapped
        // only to ask the system which pages it holds, and never touched.
        struct TFile {
            int Fd = -1;
            char *Map = nullptr;
            std::size_t Size = 0;
        };
        std::vector<char> buffer(kPiece);
        std::vector<unsigned char> resident(kPiece / kPage + 1);
        std::map<std::string, TFile> files;
        const auto inCache = [&](const TFile &f, std::uint64_t offset, std::uint64_t size) {
            if (!f.Map) return false;
            const std::uint64_t from = offset / kPage * kPage;
            const std::uint64_t pages = (offset + size - from + kPage - 1) / kPage;
            if (mincore(f.Map + from, std::size_t(offset + size - from), resident.data()) != 0) return false;
            return std::all_of(resident.begin(), resident.begin() + std::ptrdiff_t(pages),
                               [](unsigned char r) { return r & 1; });
        };
        for (const TRange &r : PlanIndexReads(dir, AvailableMemory() / 4)) {
            auto [it, fresh] = files.try_emplace(r.File);
            TFile &f = it->second;
            if (fresh) {
                f.Fd = ::open(r.File.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat st {};
                if (f.Fd < 0 || fstat(f.Fd, &st) != 0) continue;
                // Only what is asked for: no read-ahead beyond each piece.
                (void)posix_fadvise(f.Fd, 0, 0, POSIX_FADV_RANDOM);
                f.Size = std::size_t(st.st_size);
                void *map = mmap(nullptr, f.Size, PROT_READ, MAP_SHARED, f.Fd, 0);
                if (map != MAP_FAILED) f.Map = static_cast<char *>(map);
            }
            if (f.Fd < 0) continue;
            for (std::uint64_t at = 0; at < r.Size; at += kPiece) {
                const std::uint64_t size = std::min(kPiece, r.Size - at);
                if (r.Offset + at + size > f.Size) break;  // the file shrank meanwhile
                if (inCache(f, r.Offset + at, size)) continue;
                if (::pread(f.Fd, buffer.data(), std::size_t(size), off_t(r.Offset + at)) <= 0) break;
            }
        }
        for (const auto &[name, f] : files) {
            if (f.Map) munmap(f.Map, f.Size);
            if (f.Fd >= 0) ::close(f.Fd);
        }
    }).detach();
}
