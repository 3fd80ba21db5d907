// An extra export of libDictTranslate.so for the settings dialog, which
// never links the dictionary readers: it asks the library, through this one
// function, what the user's dictionaries are and whether a DICT server
// answers. Optional: a program finds it with dlsym and does without it.
//
//   int32_t PelloraUserDicts(const char *request,
//                            int32_t (*report)(const char *json, void *context),
//                            void *context, const int32_t *cancel);
//
// `request` is UTF-8 JSON, one of
//   {"Action": "list", "Paths": "a;b", "SystemFolders": true, "Index": true}
//     Reports {"Folders": [...], "Dictionaries": [...], "Refused": [...],
//     "Done": false} at once, every dictionary with its state, then the
//     same after each index built (with "Index": true), "Done": true last.
//     A dictionary: Name (its engine's name), Key (its settings key),
//     Format, Entries, Path, Folder, SourceLang, TargetLang, State
//     ("ready", "waiting", "indexing", "failed") and Problem (why it failed
//     or what it could not read). A refused file: Path, Reason.
//   {"Action": "dictserver", "Host": "...", "Port": "2628",
//    "Databases": "a;b", "Word": "hello"}
//     Asks the server for the word with these settings; reports once
//     {"Ok": true, "Definitions": n, "Databases": [...], "First": "..."}
//     or {"Ok": false, "Error": "..."}.
// `report` runs on the caller's thread (the function blocks: callers run it
// on a thread of their own); returning 0 stops the work. A nonzero *cancel
// stops it too, also in the middle of an index or a server's answer.
// Returns 0, or -1 for a request it cannot read.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "enginelibs/dict/DictServer.h"
#include "enginelibs/dict/UserDictList.h"
#include "enginelibs/dict/UserDictEngines.h"
#include "enginelibs/kit/Library.h"
#include "enginelibs/userdict/Catalog.h"

using namespace pellora;
using kit::Json;

namespace {

using TReport = TUserDictsReport;

// Copies the caller's cancel word into an atomic flag while the work runs.
class CancelWatch {
public:
    explicit CancelWatch(const int32_t *cancel) : FCancel(cancel) {
        if (!FCancel) return;
        FThread = std::thread([this] {
            while (!FDone.load()) {
                if (__atomic_load_n(FCancel, __ATOMIC_RELAXED)) Flag.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~CancelWatch() {
        FDone.store(true);
        if (FThread.joinable()) FThread.join();
    }
    bool Stopped() const { return Flag.load() || (FCancel && __atomic_load_n(FCancel, __ATOMIC_RELAXED)); }
    std::atomic<bool> Flag{false};

private:
    const int32_t *FCancel;
    std::atomic<bool> FDone{false};
    std::thread FThread;
};

const char *StateName(userdict::Dictionary::State s) {
    switch (s) {
        case userdict::Dictionary::State::Ready: return "ready";
        case userdict::Dictionary::State::Indexing: return "indexing";
        case userdict::Dictionary::State::Failed: return "failed";
        default: return "waiting";
    }
}

std::string FolderOf(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

bool Send(TReport report, void *context, const Json &j) {
    const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    return report(text.c_str(), context) != 0;
}

void List(const Json &req, TReport report, void *context, CancelWatch &cancel) {
    const std::string libDir = kit::ModuleDir(reinterpret_cast<const void *>(&List));
    const auto folders = userdict::DictFolders(libDir, req.value("Paths", std::string()),
                                               req.value("SystemFolders", true));
    userdict::Catalog catalog(folders, userdict::IndexFolder(libDir));
    const auto names = dict::UserDictNames(catalog);
    const auto &dicts = catalog.Dictionaries();
    for (const auto &d : dicts) d->ReadyIndex();  // a current cached index opens at once

    Json out;
    out["Folders"] = folders;
    out["Refused"] = Json::array();
    for (const auto &r : catalog.Refused()) out["Refused"].push_back({{"Path", r.Path}, {"Reason", r.Reason}});
    auto row = [&](std::size_t i) {
        const auto &d = dicts[i];
        const auto &info = d->Info();
        const std::size_t headwords = d->IndexedHeadwords();
        return Json{{"Name", names[i]},
                    {"Key", dict::UserDictKey(names[i])},
                    {"Format", info.Format},
                    {"Entries", headwords ? std::uint64_t(headwords) : info.Entries},
                    {"Path", info.Path},
                    {"Folder", FolderOf(info.Path)},
                    {"SourceLang", info.SourceLang},
                    {"TargetLang", info.TargetLang},
                    {"State", StateName(d->GetState())},
                    {"Problem", d->Problem()}};
    };
    out["Dictionaries"] = Json::array();
    for (std::size_t i = 0; i < dicts.size(); ++i) out["Dictionaries"].push_back(row(i));
    bool waiting = false;
    for (const auto &d : dicts) waiting = waiting || d->GetState() == userdict::Dictionary::State::NotIndexed;
    const bool index = req.value("Index", true) && waiting;
    out["Done"] = !index;
    if (!Send(report, context, out) || !index) return;
    for (std::size_t i = 0; i < dicts.size(); ++i) {
        if (cancel.Stopped()) return;
        if (dicts[i]->GetState() != userdict::Dictionary::State::NotIndexed) continue;
        out["Dictionaries"][i]["State"] = "indexing";
        if (!Send(report, context, out)) return;
        try {
            dicts[i]->BuildIndex(&cancel.Flag);
        } catch (const std::exception &) {
        }
        if (cancel.Stopped()) return;
        out["Dictionaries"][i] = row(i);
        if (dicts[i]->GetState() != userdict::Dictionary::State::Ready &&
            dicts[i]->GetState() != userdict::Dictionary::State::Failed) {
            out["Dictionaries"][i]["State"] = "failed";
            if (dicts[i]->Problem().empty()) out["Dictionaries"][i]["Problem"] = "its index could not be built";
        }
        if (!Send(report, context, out)) return;
    }
    out["Done"] = true;
    Send(report, context, out);
}

// A settings value as one line of the settings text.
std::string OneLine(std::string v) {
    for (char &c : v)
        if (c == '\r' || c == '\n') c = ' ';
    return v;
}

void TryServer(const Json &req, TReport report, void *context, CancelWatch &cancel) {
    kit::Settings s;
    std::string ini = std::string("[") + dict::kDictServerSection + "]\n";
    for (const char *key : {"Host", "Port", "Databases", "Strategy", "Timeout"})
        if (req.contains(key) && req[key].is_string()) ini += std::string(key) + "=" + OneLine(req[key].get<std::string>()) + "\n";
    s.Ini = kit::IniFile::Parse(ini);
    Json out;
    try {
        const auto config = dict::DictServerConfig::Read(s);
        const auto defs = dict::DictDefine(config, req.value("Word", std::string("hello")), &cancel.Flag);
        out = {{"Ok", true}, {"Definitions", defs.size()}, {"Databases", Json::array()}, {"First", ""}};
        for (const auto &d : defs)
            if (std::find(out["Databases"].begin(), out["Databases"].end(), d.Database) == out["Databases"].end())
                out["Databases"].push_back(d.Database);
        if (!defs.empty()) out["First"] = defs[0].Text.substr(0, 200);
    } catch (const dict::DictCancelled &) {
        return;
    } catch (const std::exception &e) {
        out = {{"Ok", false}, {"Error", e.what()}};
    }
    if (!cancel.Stopped()) Send(report, context, out);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t PelloraUserDicts(const char *request, TReport report,
                                                                          void *context, const int32_t *cancel) {
    if (!request || !report) return -1;
    try {
        const Json req = Json::parse(request);
        if (!req.is_object()) return -1;
        CancelWatch watch(cancel);
        const std::string action = req.value("Action", std::string());
        if (action == "list") {
            List(req, report, context, watch);
        } else if (action == "dictserver") {
            TryServer(req, report, context, watch);
        } else {
            return -1;
        }
    } catch (const std::exception &) {
        return -1;
    }
    return 0;
}
