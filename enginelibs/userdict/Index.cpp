/*
 * Builds, stores and searches a sorted table of folded headwords. Build gathers the reader's
 * headwords into one text pool with fixed-size entries pointing into it, sorts the entries, writes
 * a cache file and maps it back through Open. Open accepts a file only when its stored stamp
 * equals the one given, which StampOf derives from the dictionary's files. The lookups binary
 * search the folded text and walk forward, so they depend on the order Build made. The views they
 * return point into the index's pool and must not outlive the index.
 */
#include <atomic>
#include "enginelibs/userdict/Index.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include "enginelibs/kit/Typo.h"
#include "enginelibs/userdict/Fold.h"

namespace pellora::userdict {
namespace {

constexpr std::uint32_t kSecPool = idx::FourCC("POOL");
constexpr std::uint32_t kSecEntries = idx::FourCC("ENTR");
constexpr std::uint32_t kSecStamp = idx::FourCC("STMP");
// Raised whenever the folding or the layout changes, so old caches are rebuilt.
constexpr std::uint64_t kLayout = 1;

// The running hash comes in as `h`, so successive calls chain several fields into one value, and
// their order matters.
std::uint64_t Fnv(std::uint64_t h, const void *data, std::size_t size) {
    const auto *p = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Writes the index layout of IndexFormat.h to a temporary file beside
// `path`, then renames it over `path`.
bool WriteIndex(const std::string &path, const std::vector<std::pair<std::uint32_t, std::string_view>> &sections) {
    // Only its length is used: it reserves room for the header and the section table, after which
    // the first section starts.
    std::string head(sizeof(idx::Header) + sections.size() * sizeof(idx::Section), '\0');
    std::vector<idx::Section> table;
    std::uint64_t size = head.size();
    for (const auto &[id, bytes] : sections) {
        // Rounds the offset up to a multiple of 8 (61 becomes 64, 64 stays), because sections
        // holding 64-bit values are read from the mapped file as arrays.
        size = (size + 7) & ~std::uint64_t(7);
        table.push_back({id, idx::SectionChecksum(bytes.data(), bytes.size()), size, bytes.size()});
        size += bytes.size();
    }
    // The file checksum runs over the bytes after the header in blocks;
    // assemble them once (the index is small beside the dictionary).
    std::string body;
    body.reserve(std::size_t(size - sizeof(idx::Header)));
    body.append(reinterpret_cast<const char *>(table.data()), table.size() * sizeof(idx::Section));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // Offsets count from the start of the file but `body` begins after the header, hence the
        // subtraction. Growing to the offset fills the alignment gap with zeros.
        body.resize(std::size_t(table[i].Offset - sizeof(idx::Header)), '\0');
        body.append(sections[i].second);
    }
    idx::Header h{};
    std::memcpy(h.Magic, idx::kMagic, sizeof h.Magic);
    h.Version = idx::kVersion;
    h.Kind = kKindUserDict;
    h.FileSize = size;
    h.SectionCount = std::uint32_t(sections.size());
    h.Checksum = idx::FileChecksum(body.data(), body.size());
    // Two builders of one index (the program's indexer and a command-line
    // lookup, or two threads of one process) never share a temporary file.
    static std::atomic<unsigned> serial{0};
    const std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(serial++);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(&h), sizeof h);
        out.write(body.data(), std::streamsize(body.size()));
        if (!out.flush()) {
            out.close();
            ::unlink(tmp.c_str());
            return false;
        }
    }
    // The rename replaces the old file in one step, so another process opening `path` finds either
    // the old index or the complete new one.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Creates the folders of a file's path.
void MakeFoldersFor(const std::string &file) {
    // Starts at 1 to skip a leading slash: "/a/b/c" makes "/a", then "/a/b". Results are ignored
    // because a folder that exists also makes mkdir fail; a real failure shows when the index is
    // written.
    for (std::size_t pos = 1; (pos = file.find('/', pos)) != std::string::npos; ++pos)
        ::mkdir(file.substr(0, pos).c_str(), 0700);
}

}  // namespace

SourceStamp StampOf(const std::string &path) {
    // The layout number is part of the seed, so raising it changes the stamps and older caches no
    // longer match.
    std::uint64_t h = Fnv(0xCBF29CE484222325ull ^ kLayout, path.data(), path.size());
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Cut at the first dot, so "x.dict.dz" and "x.ifo" share the stem "x".
    const std::string stem = file.substr(0, file.find('.'));
    // The files beside it named like it, in a fixed order.
    std::vector<std::string> names;
    if (DIR *d = ::opendir(folder.c_str())) {
        while (dirent *e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > stem.size() && n.compare(0, stem.size(), stem) == 0 && n[stem.size()] == '.')
                names.push_back(n);
            if (names.size() > 64) break;
        }
        ::closedir(d);
    }
    // readdir promises no order, and the hash depends on it; without the sort, unchanged files
    // could give a new stamp.
    std::sort(names.begin(), names.end());
    for (const auto &n : names) {
        struct stat st {};
        if (::stat((folder + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::int64_t values[3] = {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec),
                                        std::int64_t(st.st_mtim.tv_nsec)};
        h = Fnv(h, n.data(), n.size());
        h = Fnv(h, values, sizeof values);
    }
    return SourceStamp{h};
}

std::shared_ptr<const Index> Index::Open(const std::string &cacheFile, const SourceStamp &stamp) {
    auto index = std::make_shared<Index>();
    if (::access(cacheFile.c_str(), R_OK) != 0 || !index->FMapped.Open(cacheFile, kKindUserDict)) return nullptr;
    auto st = index->FMapped.Array<std::uint64_t>(kSecStamp);
    if (st.size() != 1 || st[0] != stamp.Hash) return nullptr;
    auto pool = index->FMapped.Bytes(kSecPool);
    index->FPool = std::string_view(pool.data(), pool.size());
    index->FEntries = index->FMapped.Array<IndexEntry>(kSecEntries);
    // Build refuses an empty headword list, so a table without entries is treated like a missing
    // cache.
    if (index->FEntries.empty()) return nullptr;
    return index;
}

// `stop` may be null, but `error` and `warning` must point to strings, since they are used without
// a check.
std::shared_ptr<const Index> Index::Build(Reader &reader, const std::string &cacheFile, const SourceStamp &stamp,
                                          const std::atomic<bool> *stop, std::string *error, std::string *warning) {
    struct Raw {
        // Offsets rather than views, because the pool may move in memory while it grows.
        std::uint32_t FoldOff, FoldLen, HeadOff, HeadLen;
        std::uint64_t Ref;
    };
    std::string pool;
    std::vector<Raw> raw;
    bool tooLarge = false;
    std::uint64_t n = 0;
    const bool complete = reader.ForEachHeadword(
        [&](std::string_view head, std::uint64_t ref) {
            // Looks at `stop` once in 4096 headwords.
            if ((++n & 0xFFF) == 0 && stop && stop->load(std::memory_order_relaxed)) return false;
            const std::string fold = FoldKey(head);
            // Entries hold 32-bit offsets, so reading ends before the pool could outgrow them; the
            // headwords gathered so far are still indexed.
            if (pool.size() + fold.size() + head.size() > 0xFFFF0000u) {
                tooLarge = true;
                return false;
            }
            Raw r{std::uint32_t(pool.size()), std::uint32_t(fold.size()), 0, 0, ref};
            pool += fold;
            // A headword that is its own fold is stored once: "cat" takes 3 bytes, while "Cat"
            // adds "cat" and "Cat".
            if (fold == head) {
                r.HeadOff = r.FoldOff;
            } else {
                r.HeadOff = std::uint32_t(pool.size());
                pool += head;
            }
            r.HeadLen = std::uint32_t(head.size());
            raw.push_back(r);
            return true;
        },
        warning);
    // Checked before anything is written, so a list cut short by `stop` never reaches the cache.
    if (stop && stop->load()) {
        *error = "stopped";
        return nullptr;
    }
    if (tooLarge) *warning = "too many headwords: only the first " + std::to_string(raw.size()) + " are indexed";
    if (raw.empty()) {
        *error = !warning->empty() ? *warning : "it holds no headword";
        return nullptr;
    }
    (void)complete;  // a list read only in part still answers what it holds; *warning says why
    // Stable, so headwords with equal folds keep the reader's order, which Find passes on.
    std::stable_sort(raw.begin(), raw.end(), [&](const Raw &a, const Raw &b) {
        return std::string_view(pool).substr(a.FoldOff, a.FoldLen) < std::string_view(pool).substr(b.FoldOff, b.FoldLen);
    });
    auto index = std::make_shared<Index>();
    index->FOwnedEntries.reserve(raw.size());
    for (const Raw &r : raw) index->FOwnedEntries.push_back({{r.FoldOff, r.FoldLen}, {r.HeadOff, r.HeadLen}, r.Ref});
    raw = {};
    const std::uint64_t stampValue = stamp.Hash;
    MakeFoldersFor(cacheFile);
    const std::string_view entries(reinterpret_cast<const char *>(index->FOwnedEntries.data()),
                                   index->FOwnedEntries.size() * sizeof(IndexEntry));
    if (WriteIndex(cacheFile, {{kSecStamp, std::string_view(reinterpret_cast<const char *>(&stampValue), 8)},
                               {kSecEntries, entries},
                               {kSecPool, pool}})) {
        // On success the mapped copy is returned, and the entries held in memory are released with
        // the local index.
        if (auto mapped = Open(cacheFile, stamp)) return mapped;
    }
    // The cache folder cannot be written: the index lives in memory this time.
    index->FOwnedPool = std::move(pool);
    // Viewed only after the move, because moving a short string can change where its text lies.
    index->FPool = index->FOwnedPool;
    index->FEntries = index->FOwnedEntries;
    return index;
}

// Collects both strengths in one walk. With "resume" and "résumé" indexed under the key "resume",
// the query "Résumé" returns just "résumé", while "résume" matches neither by case and returns
// both.
std::vector<Index::Hit> Index::Find(std::string_view word) const {
    std::vector<Hit> all, sameCase;
    const std::string key = FoldKey(word);
    if (key.empty()) return {};
    auto lo = std::lower_bound(FEntries.begin(), FEntries.end(), key,
                               [&](const IndexEntry &e, const std::string &k) { return S(e.Fold) < k; });
    const std::string folded = FoldCase(word);
    // Two sets, because an article first met under another spelling must still be able to enter
    // `sameCase`.
    std::unordered_set<std::uint64_t> seen, seenSame;
    for (auto it = lo; it != FEntries.end() && S(it->Fold) == key && all.size() < 1000; ++it) {
        const std::string_view head = S(it->Head);
        if (seen.insert(it->Ref).second) all.push_back({head, it->Ref});
        if (FoldCase(head) == folded && seenSame.insert(it->Ref).second) sameCase.push_back({head, it->Ref});
    }
    return sameCase.empty() ? all : sameCase;
}

template <class Fn>
void Index::ForEachWithPrefix(std::string_view foldedPrefix, Fn &&fn) const {
    // In sorted order the folds that begin with the prefix lie together, starting at the first one
    // not less than it; an empty prefix starts at the first entry.
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), foldedPrefix,
                               [&](const IndexEntry &e, std::string_view k) { return S(e.Fold) < k; });
    // One headword may name several articles; they lie side by side.
    std::unordered_set<std::string_view> seen;
    for (; it != FEntries.end() && S(it->Fold).starts_with(foldedPrefix); ++it) {
        const std::string_view head = S(it->Head);
        // Repeats are skipped before `fn` runs, so they use up neither the limit nor the scan
        // count.
        if (head.empty() || !seen.insert(head).second) continue;
        if (!fn(S(it->Fold), head)) return;
    }
}

std::vector<std::string_view> Index::Complete(std::string_view prefix, std::size_t limit) const {
    std::vector<std::string_view> out;
    const std::string key = FoldKey(prefix);
    if (key.empty() || limit == 0) return out;
    ForEachWithPrefix(key, [&](std::string_view, std::string_view head) {
        out.push_back(head);
        // The limit is tested after adding, which is why a limit of 0 is turned away above.
        return out.size() < limit;
    });
    return out;
}

std::vector<std::string_view> Index::Match(std::string_view pattern, std::size_t limit, std::size_t scan) const {
    std::vector<std::string_view> out;
    // Folding leaves `*` and `?` as they are, so the pattern can be compared with folded
    // headwords.
    const std::string folded = FoldKey(pattern);
    if (folded.empty() || limit == 0) return out;
    std::size_t looked = 0;
    ForEachWithPrefix(kit::WildcardPrefix(folded), [&](std::string_view fold, std::string_view head) {
        if (kit::WildcardMatch(folded, fold)) out.push_back(head);
        // Misses count towards `scan` too: with a scan of 3, the third headword is still tested
        // and then the walk ends.
        return out.size() < limit && ++looked < scan;
    });
    return out;
}

}  // namespace pellora::userdict
