// The user's dictionaries: where they are looked for, which files name a
// dictionary (the formats table), and each dictionary found with the state
// of its index. Indexes are built on a thread of their own, one dictionary
// at a time; a dictionary whose index is not ready answers nothing and
// says so, so no query ever waits for an index.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "enginelibs/userdict/Index.h"
#include "enginelibs/userdict/Reader.h"

namespace pellora::userdict {

// One row of the formats table: the end of a file name that names a
// dictionary of the format, and the format's opener.
struct Format {
    const char *Suffix;  // ".ifo", ".index", ".dsl", ".dsl.dz", ".mdx"
    const char *Name;    // as DictInfo::Format
    std::unique_ptr<Reader> (*Open)(const std::string &path, std::string *error);
};
std::span<const Format> Formats();
// The format whose suffix ends the file name (case-insensitive); null for none.
const Format *FormatOf(std::string_view fileName);

// The folders searched, in order: files/dicts/ of a portable program folder
// or ~/.local/share/pellora/dicts/ of an installed one, Debian's StarDict
// and dictd folders (unless `system` is false: [dicts] SystemFolders=0),
// then the `;`-separated folders of [dicts] Paths=.
std::vector<std::string> DictFolders(const std::string &programDir, std::string_view pathsSetting,
                                     bool system = true);
// Where the indexes are kept: $XDG_CACHE_HOME/pellora/dicts/ (for a
// portable program folder <program>/files/cache/dicts/).
std::string IndexFolder(const std::string &programDir);

class Dictionary {
public:
    enum class State { NotIndexed, Indexing, Ready, Failed };
    Dictionary(std::unique_ptr<Reader> reader, std::string indexFolder);

    const DictInfo &Info() const { return FReader->Info(); }
    Reader &GetReader() { return *FReader; }
    State GetState() const;
    // Why the index failed, or what it could not read (empty when all is well).
    std::string Problem() const;

    // The index when it is ready; otherwise opens a current cached one (a
    // moment's work), or nothing when it has to be built first.
    std::shared_ptr<const Index> ReadyIndex();
    // Builds the index now (on the caller's thread) unless a current one is
    // cached; true when it is ready afterwards.
    bool BuildIndex(const std::atomic<bool> *stop);
    std::size_t IndexedHeadwords() const;

private:
    friend class Catalog;
    std::unique_ptr<Reader> FReader;
    std::string FCacheFile;
    mutable std::mutex FMu;
    State FState = State::NotIndexed;
    std::string FProblem;
    std::shared_ptr<const Index> FIndex;
};

struct RefusedFile {
    std::string Path;
    std::string Reason;
};

// Everything found in a set of folders.
class Catalog {
public:
    // Scans the folders (sub-folders too) and opens every dictionary file
    // found; a file that cannot be opened is listed once with its reason.
    Catalog(const std::vector<std::string> &folders, const std::string &indexFolder);
    ~Catalog();  // stops the indexing thread
    const std::vector<std::shared_ptr<Dictionary>> &Dictionaries() const { return FDicts; }
    const std::vector<RefusedFile> &Refused() const { return FRefused; }

    // Queues a dictionary for indexing on the catalog's thread (started on
    // first use); nothing when it is queued or indexed already.
    void Schedule(const std::shared_ptr<Dictionary> &d);

private:
    void Run();
    std::vector<std::shared_ptr<Dictionary>> FDicts;
    std::vector<RefusedFile> FRefused;

    std::mutex FMu;
    std::condition_variable FCv;
    std::deque<std::shared_ptr<Dictionary>> FQueue;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// The key of a dictionary's settings in [dicts] for its name ('=', ';' and
// brackets read as '_').
std::string SettingsKey(const std::string &name);
// The names of a catalog's dictionaries, in its order: each dictionary's
// own, a second of one name with " (2)" and so on.
std::vector<std::string> DictNames(const Catalog &catalog);

}  // namespace pellora::userdict
