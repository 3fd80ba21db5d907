// The user dictionaries' speed, beside Debian's sdcv on the same files and
// words: a 100,000-entry StarDict written here (dictzip'd like Debian's),
// and the StarDict dictionaries installed in /usr/share/stardict/dic.
//   first index     reading the headwords and writing the index (once per dictionary)
//   open            opening the reader and its cached index (every start)
//   warm lookup     one word found and its article read, index and file in memory
//   first lookup    a fresh process: open, find, read (ours: pellora-lookup-like, in
//                   process; sdcv: a whole run of `sdcv -n -e` for the word)
// Prints one table; run with no arguments (sdcv's column is empty without it).
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "enginelibs/userdict/Catalog.h"
#include "tests/enginelibs/UserDictFixtures.h"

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
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
