/*
 * Finds dictionary files below a list of folders, opens them through the formats table and has
 * their indexes built on one background thread. DictFolders and IndexFolder supply the paths a
 * Catalog is made from; its constructor scans and sorts the files into opened and refused, and
 * Schedule later queues a dictionary for Run, which calls BuildIndex. A Dictionary guards its
 * state and index with its own mutex, the catalog guards its queue with another, and where both
 * are held the catalog's is taken first.
 */
#include "enginelibs/userdict/Catalog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <set>

#include "platform/core/Locations.h"

namespace pellora::userdict {
namespace {

constexpr int kMaxDepth = 12;
constexpr std::size_t kMaxVisited = 200000;  // folder entries looked at in one scan

// A lone "/" is kept, so the root folder does not become an empty path.
std::string WithoutSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A value that is not an absolute path counts as unset; the fallback then goes below HOME, or
// below /tmp when HOME is unset or empty.
std::string XdgDir(const char *var, const char *fallback) {
    if (const char *v = std::getenv(var); v && v[0] == '/') return WithoutSlash(v);
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/" + fallback;
}

struct Scan {
    std::set<std::pair<dev_t, ino_t>> Folders;  // each folder once, also through links
    std::set<std::string> Files;                // each dictionary once
    std::vector<std::string> Found;
    std::size_t Visited = 0;

    // stat follows links, so the device and inode pair is what recognises a folder reached a
    // second time and ends a loop made by links.
    void Walk(const std::string &dir, int depth) {
        struct stat st {};
        if (depth > kMaxDepth || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        if (!Folders.insert({st.st_dev, st.st_ino}).second) return;
        DIR *d = ::opendir(dir.c_str());
        if (!d) return;
        // Names are gathered and the folder closed before going deeper, so one folder handle is
        // open at a time, however deep the tree.
        std::vector<std::string> names;
        while (dirent *e = ::readdir(d)) {
            // The count runs over the whole scan. Past the limit, names already gathered are still
            // handled, but a folder read later stops at its first entry.
            if (++Visited > kMaxVisited) break;
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            names.push_back(n);
        }
        ::closedir(d);
        // readdir promises no order; sorting keeps the catalog's order, and so the numbers
        // DictNames gives out, the same for unchanged folders.
        std::sort(names.begin(), names.end());
        for (const auto &n : names) {
            const std::string path = dir + "/" + n;
            struct stat fs {};
            if (::stat(path.c_str(), &fs) != 0) continue;
            if (S_ISDIR(fs.st_mode)) {
                Walk(path, depth + 1);
            } else if (S_ISREG(fs.st_mode) && FormatOf(n)) {
                // The resolved path only serves to spot a file met twice through links; Found
                // keeps the path as it was reached.
                char *real = ::realpath(path.c_str(), nullptr);
                const std::string key = real ? real : path;
                std::free(real);
                if (Files.insert(key).second) Found.push_back(path);
            }
        }
    }
};

}  // namespace

std::vector<std::string> DictFolders(const std::string &programDir, std::string_view pathsSetting, bool system) {
    const Locations loc = LocateFiles(programDir);
    std::vector<std::string> folders;
    folders.push_back(loc.Installed ? XdgDir("XDG_DATA_HOME", ".local/share") + "/pellora/dicts"
                                    : loc.ProgramDir + "files/dicts");
    if (system) {
        folders.push_back("/usr/share/stardict/dic");
        folders.push_back("/usr/share/dictd");
    }
    // With HOME=/home/u, "~/a; /b/" adds /home/u/a and /b. Empty pieces and relative paths are
    // dropped.
    std::size_t start = 0;
    while (start <= pathsSetting.size()) {
        std::size_t end = pathsSetting.find(';', start);
        if (end == std::string_view::npos) end = pathsSetting.size();
        std::string p(pathsSetting.substr(start, end - start));
        while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.erase(0, 1);
        while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.pop_back();
        if (p.rfind("~/", 0) == 0) p = XdgDir("HOME", "") + p.substr(1);
        if (!p.empty() && p[0] == '/') folders.push_back(WithoutSlash(p));
        start = end + 1;
    }
    return folders;
}

std::string IndexFolder(const std::string &programDir) {
    const Locations loc = LocateFiles(programDir);
    if (!loc.Installed) return loc.ProgramDir + "files/cache/dicts";
    return XdgDir("XDG_CACHE_HOME", ".cache") + "/pellora/dicts";
}

Dictionary::Dictionary(std::unique_ptr<Reader> reader, std::string indexFolder) : FReader(std::move(reader)) {
    // One index file per dictionary file, named by a hash of its path.
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : FReader->Info().Path) h = (h ^ c) * 0x100000001B3ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.uidx", static_cast<unsigned long long>(h));
    FCacheFile = indexFolder + "/" + name;
}

Dictionary::State Dictionary::GetState() const {
    std::lock_guard lock(FMu);
    return FState;
}

std::string Dictionary::Problem() const {
    std::lock_guard lock(FMu);
    return FProblem;
}

std::size_t Dictionary::IndexedHeadwords() const {
    std::lock_guard lock(FMu);
    return FIndex ? FIndex->Size() : 0;
}

// The caller's shared pointer keeps an index alive even if this dictionary drops it later. Only
// NotIndexed tries the cache file: during a build or after a failure the answer is null.
std::shared_ptr<const Index> Dictionary::ReadyIndex() {
    std::lock_guard lock(FMu);
    if (FIndex && FIndex->Damaged()) {
        // Damaged since it was opened: built anew.
        FIndex.reset();
        FState = State::NotIndexed;
    }
    if (FState == State::NotIndexed) {
        FIndex = Index::Open(FCacheFile, StampOf(Info().Path));
        if (FIndex) FState = State::Ready;
    }
    return FIndex;
}

bool Dictionary::BuildIndex(const std::atomic<bool> *stop) {
    if (ReadyIndex()) return true;
    {
        std::lock_guard lock(FMu);
        if (FState == State::Failed) return false;
        FState = State::Indexing;
    }
    // Built without holding FMu, so other threads can still ask for the state, or get a null
    // index, while this runs.
    std::string error, warning;
    auto index = Index::Build(*FReader, FCacheFile, StampOf(Info().Path), stop, &error, &warning);
    std::lock_guard lock(FMu);
    FIndex = index;
    // A stopped build goes back to NotIndexed and may be queued again; Failed is final, since
    // Schedule and BuildIndex both turn it away.
    FState = index ? State::Ready : stop && stop->load() ? State::NotIndexed : State::Failed;
    FProblem = index ? warning : error;
    return index != nullptr;
}

Catalog::Catalog(const std::vector<std::string> &folders, const std::string &indexFolder) {
    Scan scan;
    for (const auto &f : folders) scan.Walk(WithoutSlash(f), 0);
    for (const auto &path : scan.Found) {
        // Not null here: Walk kept only files whose name FormatOf knows.
        const Format *format = FormatOf(path);
        std::string error;
        std::unique_ptr<Reader> reader;
        try {
            reader = format->Open(path, &error);
        } catch (const std::exception &e) {
            error = e.what();
        }
        if (!reader) {
            FRefused.push_back({path, error.empty() ? "cannot be read" : error});
            continue;
        }
        FDicts.push_back(std::make_shared<Dictionary>(std::move(reader), indexFolder));
    }
}

Catalog::~Catalog() {
    {
        // Set under the lock, so Run cannot check FStop, miss the change and then sleep through
        // the notification.
        std::lock_guard lock(FMu);
        FStop = true;
    }
    FCv.notify_all();
    if (FThread.joinable()) FThread.join();
}

void Catalog::Schedule(const std::shared_ptr<Dictionary> &d) {
    std::lock_guard lock(FMu);
    if (d->GetState() != Dictionary::State::NotIndexed) return;
    if (std::find(FQueue.begin(), FQueue.end(), d) != FQueue.end()) return;
    FQueue.push_back(d);
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
    FCv.notify_all();
}

void Catalog::Run() {
    while (true) {
        std::shared_ptr<Dictionary> d;
        {
            std::unique_lock lock(FMu);
            FCv.wait(lock, [&] { return FStop.load() || !FQueue.empty(); });
            if (FStop) return;
            // The entry stays at the front during the build, so Schedule still finds it and does
            // not queue it twice. Only this thread pops.
            d = FQueue.front();
        }
        // An exception leaving a thread's function would end the program, so it becomes a Failed
        // state instead.
        try {
            d->BuildIndex(&FStop);
        } catch (...) {
            std::lock_guard lock(d->FMu);
            d->FState = Dictionary::State::Failed;
            d->FProblem = "its index could not be built";
        }
        std::lock_guard lock(FMu);
        FQueue.pop_front();
    }
}

std::string SettingsKey(const std::string &name) {
    std::string key = name;
    for (char &c : key)
        if (c == '=' || c == ';' || c == '[' || c == ']') c = '_';
    return key;
}

std::vector<std::string> DictNames(const Catalog &catalog) {
    std::vector<std::string> names;
    // Counts the unaltered names: three dictionaries called "X" become "X", "X (2)" and "X (3)".
    std::map<std::string, int> seen;
    for (const auto &d : catalog.Dictionaries()) {
        std::string name = d->Info().Name;
        // Two dictionaries of one name keep two tabs (and two switches).
        if (int n = ++seen[name]; n > 1) name += " (" + std::to_string(n) + ")";
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace pellora::userdict
