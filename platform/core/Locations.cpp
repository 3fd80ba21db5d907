/*
 * Works out where the settings, history, wordbook and runtime files live for a program folder, and
 * sets up the per-user folders and settings. LocateFiles only looks at the file system and the
 * environment and fills a Locations; PrepareUserFiles acts on that result. Nothing is remembered
 * between calls, so a changed variable or permission shows in the next LocateFiles.
 */
#include "platform/core/Locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace pellora {
namespace {

// An empty folder becomes "./", since a bare "/" would name the root.
std::string WithSlash(std::string dir) {
    if (dir.empty()) dir = ".";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string Home() {
    if (const char *h = std::getenv("HOME"); h && *h) return h;
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// An XDG base folder: the variable when it holds an absolute path, otherwise
// the fallback under the home folder (as the XDG rules say).
std::string XdgDir(const char *var, const char *fallback) {
    if (const char *v = std::getenv(var); v && v[0] == '/') return WithSlash(v);
    return WithSlash(Home() + "/" + fallback);
}

bool FileExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Creates every missing folder of a path (with a trailing '/') with the mode.
std::string MakeFolders(const std::string &dir, mode_t mode) {
    // Starts at 1 so the leading '/' of an absolute path gives no empty name: "/a/b/" makes "/a",
    // then "/a/b". Text after the last '/' is not created.
    for (std::size_t pos = 1; pos < dir.size(); ++pos) {
        if (dir[pos] != '/') continue;
        const std::string part = dir.substr(0, pos);
        // A folder that already exists keeps its permissions, so PrepareUserFiles has to set the
        // runtime folder's mode separately.
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return "Cannot create folder " + part + ". " + std::strerror(errno);
    }
    return {};
}

}  // namespace

bool FolderWritable(const std::string &dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // access() ignores the write bits for root, so they are read directly: 0555 has none set and
    // counts as read-only.
    if (geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::access(dir.c_str(), W_OK) == 0;
}

Locations LocateFiles(const std::string &programDir) {
    Locations loc;
    loc.ProgramDir = WithSlash(programDir);
    loc.ShippedCfg = loc.ProgramDir + "files/cnfg.ini";
    // FolderWritable is also false for a missing folder, so a program folder without files/ counts
    // as installed.
    loc.Installed = FileExists(loc.ProgramDir + "files/installed") || !FolderWritable(loc.ProgramDir) ||
                    !FolderWritable(loc.ProgramDir + "files");
    if (!loc.Installed) {
        loc.CfgFile = loc.ShippedCfg;
        loc.HistoryFile = loc.ProgramDir + "files/history.dat";
        loc.WordbookFile = loc.ProgramDir + "files/wordbook.sqlite";
        loc.RuntimeDir = loc.ProgramDir;
        return loc;
    }
    loc.CfgFile = XdgDir("XDG_CONFIG_HOME", ".config") + "pellora/cnfg.ini";
    loc.HistoryFile = XdgDir("XDG_DATA_HOME", ".local/share") + "pellora/history.dat";
    loc.WordbookFile = XdgDir("XDG_DATA_HOME", ".local/share") + "pellora/wordbook.sqlite";
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    loc.RuntimeDir =
        (runtime && runtime[0] == '/' ? WithSlash(runtime) : XdgDir("XDG_CACHE_HOME", ".cache")) + "pellora/";
    return loc;
}

std::string PrepareUserFiles(const Locations &loc) {
    if (!loc.Installed) return {};
    // The wordbook shares the history's folder. The cut keeps the final '/', without which
    // MakeFolders would skip the last folder.
    for (const std::string &file : {loc.CfgFile, loc.HistoryFile}) {
        if (auto err = MakeFolders(file.substr(0, file.rfind('/') + 1), 0700); !err.empty()) return err;
    }
    if (auto err = MakeFolders(loc.RuntimeDir, 0700); !err.empty()) return err;
    // Result pages and downloads are the user's alone, even in a shared cache.
    if (::chmod(loc.RuntimeDir.c_str(), 0700) != 0)
        return "Cannot protect folder " + loc.RuntimeDir + ". " + std::strerror(errno);
    if (FileExists(loc.CfgFile)) return {};
    std::ifstream in(loc.ShippedCfg, std::ios::binary);
    if (!in) return "Cannot open file " + loc.ShippedCfg + ". " + std::strerror(errno);
    // Copied under another name first: a copy cut short under the real name would pass the check
    // above at the next start and stay.
    const std::string tmp = loc.CfgFile + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        out.flush();
        if (!out) {
            ::unlink(tmp.c_str());
            return "Cannot create file " + loc.CfgFile + ". " + std::strerror(errno);
        }
    }
    ::chmod(tmp.c_str(), 0600);
    if (::rename(tmp.c_str(), loc.CfgFile.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return "Cannot create file " + loc.CfgFile + ". " + std::strerror(e);
    }
    return {};
}

}  // namespace pellora
