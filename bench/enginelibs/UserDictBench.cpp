// The user dictionaries' speed, beside Debian's sdcv on the same files and
// words: a 100,000-entry StarDict written here (dictzip'd like Debian's),
// and the StarDict dictionaries installed in /usr/share/stardict/dic.
//   first index     reading the headwords and writing the index (once per dictionary)
//   open            opening the reader and its cached index (every start)
//   warm lookup     one word found and its article read, index and file in memory
//   first lookup    a fresh process: open, find, read (ours: pellora-lookup-like, in
//                   process; sdcv: a whole run of `sdcv -n -e` for the word)
// Prints one table; run with no arguments (sdcv's column is empty without it).
//
// Then the resident memory a 1 GB MDict (.mdx 2.0, stored blocks of 64 KiB,
// 300,000 entries of about 3.5 KB) adds to this process: before it is
// opened, once its index is built (found by a catalog and indexed as the
// program does), and after 1,000 random lookups with their articles read;
// beside the goal of 50 MB. Skipped when /tmp has less than 3 GB free.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include "enginelibs/userdict/Catalog.h"
#include "tests/enginelibs/UserDictFixtures.h"
#include "tests/support/MdictWriter.h"

namespace ud = pellora::userdict;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Median time of `runs` runs of sdcv for one word; negative without sdcv.
double SdcvMs(const fs::path &dataDir, const std::string &word, int runs) {
    if (std::system("command -v sdcv >/dev/null") != 0) return -1;
    std::vector<double> t;
    const std::string cmd = "sdcv -n -e -x -2 " + Quote(dataDir.string()) + " " + Quote(word) + " >/dev/null 2>&1";
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        if (std::system(cmd.c_str()) != 0) return -1;
        t.push_back(Ms(Clock::now() - start));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

struct Row {
    std::string Name;
    std::size_t Entries = 0;
    double Build = 0, Open = 0, Warm = 0, First = 0, Sdcv = -1;
};

Row Measure(const std::string &name, const fs::path &ifo, const fs::path &cache, const std::vector<std::string> &words) {
    Row r;
    r.Name = name;
    std::string error, warning;
    fs::remove_all(cache);
    auto start = Clock::now();
    auto reader = ud::OpenStarDict(ifo.string(), &error);
    if (!reader) {
        std::fprintf(stderr, "%s: %s\n", ifo.c_str(), error.c_str());
        return r;
    }
    auto index = ud::Index::Build(*reader, (cache / "i.uidx").string(), ud::StampOf(ifo.string()), nullptr, &error,
                                  &warning);
    r.Build = Ms(Clock::now() - start);
    r.Entries = index ? index->Size() : 0;
    // Open: reader and cached index, as a later start does (best of five).
    r.Open = 1e9;
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        auto again = ud::OpenStarDict(ifo.string(), &error);
        auto cached = ud::Index::Open((cache / "i.uidx").string(), ud::StampOf(ifo.string()));
        r.Open = std::min(r.Open, Ms(Clock::now() - start));
        if (!cached) std::fprintf(stderr, "%s: the cached index did not open\n", ifo.c_str());
    }
    // Warm lookups: find and read, over many words.
    auto cached = ud::Index::Open((cache / "i.uidx").string(), ud::StampOf(ifo.string()));
    std::size_t found = 0;
    start = Clock::now();
    for (const auto &w : words)
        for (const auto &hit : cached->Find(w))
            if (reader->Read(hit.Ref, &error)) ++found;
    r.Warm = Ms(Clock::now() - start) / double(words.size());
    // First lookup after a start: open, find, read one word (page cache warm, as for sdcv).
    start = Clock::now();
    {
        auto fresh = ud::OpenStarDict(ifo.string(), &error);
        auto idx = ud::Index::Open((cache / "i.uidx").string(), ud::StampOf(ifo.string()));
        for (const auto &hit : idx->Find(words.front())) fresh->Read(hit.Ref, &error);
    }
    r.First = Ms(Clock::now() - start);
    r.Sdcv = SdcvMs(ifo.parent_path(), words.front(), 5);
    (void)found;
    return r;
}

std::vector<std::string> WordsOf(const fs::path &ifo, std::size_t most) {
    std::string error;
    auto r = ud::OpenStarDict(ifo.string(), &error);
    std::vector<std::string> all;
    if (r)
        r->ForEachHeadword(
            [&](std::string_view h, std::uint64_t) {
                all.emplace_back(h);
                return true;
            },
            &error);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < all.size(); i += std::max<std::size_t>(1, all.size() / most)) out.push_back(all[i]);
    return out;
}

// Resident memory from /proc/self/status, in MB: all, anonymous, file-backed;
// and what of the heap is in use (the rest of RssAnon is mostly freed memory
// the allocator keeps).
struct Rss {
    double All = 0, Anon = 0, File = 0, Heap = 0;
};

Rss ResidentNow() {
    Rss r;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        const auto kb = [&] { return std::strtod(line.c_str() + line.find(':') + 1, nullptr) / 1024.0; };
        if (line.rfind("VmRSS:", 0) == 0) r.All = kb();
        else if (line.rfind("RssAnon:", 0) == 0) r.Anon = kb();
        else if (line.rfind("RssFile:", 0) == 0) r.File = kb();
    }
    const struct mallinfo2 heap = mallinfo2();
    r.Heap = double(heap.uordblks + heap.hblkhd) / (1024 * 1024);
    return r;
}

// Entry i of the large MDict: a key and an HTML body of about 3.5 KB.
std::pair<std::string, std::string> LargeEntry(std::size_t i) {
    std::mt19937 rng(static_cast<unsigned>(i));
    std::string key;
    for (int k = 0, len = 4 + int(rng() % 8); k < len; ++k) key += char('a' + rng() % 26);
    key += std::to_string(i);
    std::string body = "<div class=\"entry\"><b>" + key + "</b><ol>";
    const std::size_t len = 3000 + rng() % 1000;
    for (int sense = 1; body.size() < len; ++sense)
        body += "<li>sense " + std::to_string(sense) + " of " + key + ": a long explanation of the word in use</li>";
    return {key, body + "</ol></div>"};
}

void MeasureLargeMdict(const fs::path &dir) {
    constexpr double kGoalMb = 50;
    constexpr std::size_t kEntries = 300000;
    std::printf("\n| 1 GB MDict, resident memory (MB) | VmRSS | RssAnon | RssFile | heap in use | added (VmRSS) | goal |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    struct statvfs fsStat {};
    if (::statvfs(dir.c_str(), &fsStat) != 0 ||
        double(fsStat.f_bavail) * double(fsStat.f_frsize) < 3.0 * 1024 * 1024 * 1024) {
        std::printf("| skipped: %s has less than 3 GB free | | | | | | |\n", dir.c_str());
        return;
    }
    const fs::path folder = dir / "large";
    fs::create_directories(folder);
    const fs::path mdx = folder / "large.mdx";
    const auto writeStart = Clock::now();
    {
        pellora::test::MdictSpec spec;
        spec.Blocks = pellora::test::MdictSpec::Packing::Stored;
        spec.KeysPerBlock = 256;
        spec.RecordBytesPerBlock = 64 * 1024;
        spec.Attributes["Title"] = "Large";
        std::ofstream out(mdx, std::ios::binary);
        pellora::test::WriteMdict(spec, kEntries, LargeEntry, out);
        if (!out) {
            std::printf("| skipped: %s could not be written | | | | | | |\n", mdx.c_str());
            return;
        }
    }
    const double writeS = Ms(Clock::now() - writeStart) / 1000;
    const double fileMb = double(fs::file_size(mdx)) / (1024 * 1024);

    const Rss before = ResidentNow();
    std::vector<std::pair<std::string, Rss>> rows{{"before opening", before}};
    {
        ud::Catalog catalog({folder.string()}, (dir / "large-cache").string());
        if (catalog.Dictionaries().empty()) {
            std::printf("| the large MDict was refused: %s | | | | | | |\n",
                        catalog.Refused().empty() ? "?" : catalog.Refused().front().Reason.c_str());
            return;
        }
        auto dict = catalog.Dictionaries().front();
        const auto indexStart = Clock::now();
        const bool built = dict->BuildIndex(nullptr);
        const double indexS = Ms(Clock::now() - indexStart) / 1000;
        rows.push_back({"index built", ResidentNow()});
        auto index = dict->ReadyIndex();
        std::mt19937 rng(11);
        std::size_t read = 0;
        std::uint64_t bodyBytes = 0;
        for (int i = 0; built && index && i < 1000; ++i) {
            const std::string word = LargeEntry(rng() % kEntries).first;
            for (const auto &hit : index->Find(word)) {
                std::string error;
                if (auto a = dict->GetReader().Read(hit.Ref, &error)) {
                    ++read;
                    bodyBytes += a->Body.size();
                }
            }
        }
        rows.push_back({"after 1,000 lookups", ResidentNow()});
        for (const auto &[what, r] : rows)
            std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %+.1f | %.0f |\n", what.c_str(), r.All, r.Anon, r.File,
                        r.Heap, r.All - before.All, kGoalMb);
        std::printf("(%.0f MB file of %zu entries written in %.1f s; index built in %.1f s%s; %zu articles read, "
                    "%.1f MB of text)\n",
                    fileMb, kEntries, writeS, indexS, built ? "" : " - FAILED: " , read, double(bodyBytes) / (1024 * 1024));
        if (!built) std::printf("index problem: %s\n", dict->Problem().c_str());
        const double added = rows.back().second.All - before.All;
        std::printf("%s: the 1 GB MDict adds %.1f MB (goal: at most %.0f MB)\n", added <= kGoalMb ? "within the goal" : "OVER THE GOAL",
                    added, kGoalMb);
    }
    fs::remove_all(folder);
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/pellora-userdict-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    // 100,000 entries, sorted as StarDict wants them, articles of 40-400 bytes.
    std::mt19937 rng(7);
    std::vector<std::string> words;
    for (int i = 0; i < 100000; ++i) {
        std::string w;
        const int len = 3 + int(rng() % 9);
        for (int k = 0; k < len; ++k) w += char('a' + rng() % 26);
        words.push_back(w + std::to_string(i));
    }
    std::sort(words.begin(), words.end());
    std::vector<userdict_fixtures::SdEntry> entries;
    for (const auto &w : words) {
        std::string body = w + ": ";
        const int len = 40 + int(rng() % 360);
        while (int(body.size()) < len) body += "meaning of the word ";
        entries.push_back({w, body});
    }
    userdict_fixtures::SdOptions o;
    o.Name = "Bench100k";
    o.DictZip = true;
    const fs::path ifo = userdict_fixtures::WriteStarDict(dir / "dic", "bench", entries, o);
    std::vector<Row> rows;
    rows.push_back(Measure("100,000 written here", ifo, dir / "cache1", WordsOf(ifo, 2000)));
    if (fs::exists("/usr/share/stardict/dic")) {
        for (const auto &e : fs::directory_iterator("/usr/share/stardict/dic")) {
            if (e.path().extension() != ".ifo") continue;
            // sdcv reads every dictionary in its folder: give it this one alone.
            const fs::path own = dir / e.path().stem();
            fs::create_directories(own);
            for (const auto &f : fs::directory_iterator(e.path().parent_path()))
                if (f.path().filename().string().rfind(e.path().stem().string() + ".", 0) == 0)
                    fs::create_symlink(f.path(), own / f.path().filename());
            const fs::path linked = own / e.path().filename();
            rows.push_back(Measure(e.path().filename().string(), linked, dir / ("cache-" + e.path().stem().string()),
                                   WordsOf(linked, 2000)));
        }
    }
    std::printf("| dictionary | headwords | first index (ms) | open (ms) | warm lookup (ms) | first lookup (ms) | sdcv, one word (ms) |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const auto &r : rows) {
        char sdcv[32] = "-";
        if (r.Sdcv >= 0) std::snprintf(sdcv, sizeof sdcv, "%.1f", r.Sdcv);
        std::printf("| %s | %zu | %.0f | %.2f | %.4f | %.2f | %s |\n", r.Name.c_str(), r.Entries, r.Build, r.Open,
                    r.Warm, r.First, sdcv);
    }
    MeasureLargeMdict(dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
