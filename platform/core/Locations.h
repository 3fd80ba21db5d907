// Where Pellora's files live. One rule, shared by the program and the engine
// libraries (which are built without Qt, hence plain C++ here).
//
// Portable: a program folder the user can write to (the build tree, an
// unpacked folder) keeps everything beside the executable.
// Installed: a read-only program folder (or one holding the marker file
// files/installed, which the package ships, so that root running the
// packaged program never writes into /usr) keeps per-user files in the XDG
// folders:
//   settings      $XDG_CONFIG_HOME/pellora/cnfg.ini
//   history       $XDG_DATA_HOME/pellora/history.dat
//   wordbook      $XDG_DATA_HOME/pellora/wordbook.sqlite
//   result pages  $XDG_RUNTIME_DIR/pellora/ (else $XDG_CACHE_HOME/pellora/),
//   and downloads user-only permissions
// The template and the dictionary indexes are always read from the program
// folder.
#pragma once

#include <string>

namespace pellora {

struct Locations {
    bool Installed = false;
    std::string ProgramDir;  // with a trailing '/'
    std::string ShippedCfg;  // <ProgramDir>files/cnfg.ini, never written when installed
    std::string CfgFile;     // the settings file in use
    std::string HistoryFile;
    std::string WordbookFile;  // beside the history
    std::string RuntimeDir;  // result pages and downloads, with a trailing '/'
};

// The locations for a program folder (with or without a trailing '/'), read
// from the environment of this process.
Locations LocateFiles(const std::string &programDir);

// Whether the folder can be written to by this user, judged by its permission
// bits, so that a read-only mark counts for root too.
bool FolderWritable(const std::string &dir);

// Makes sure the per-user folders of an installed program exist (the runtime
// folder with user-only permissions) and that the settings file exists, as a
// copy of the shipped one. Nothing to do for a portable program. Returns an
// empty string or the reason it failed.
std::string PrepareUserFiles(const Locations &loc);

}  // namespace pellora
