#include "enginelibs/kit/Library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/core/Locations.h"

#include "enginelibs/kit/Utf.h"

namespace pellora::kit {

std::string ModuleDir(const void *address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return ".";
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::u16string MakeDocument(const std::string &engineName, const std::optional<Json> &result,
                            const std::string &error, bool partial, const std::string &text,
                            const std::vector<std::string> &nearest) {
    Json doc = {
        {"Successed", result.has_value()}, {"EngineName", engineName}, {"result", result ? *result : Json::array()}};
    if (!result && !error.empty()) doc["Error"] = error;
    if (partial && result) doc["Partial"] = true;
    if (!result && !nearest.empty()) doc["Suggest"] = {{"Text", text}, {"Words", nearest}};
    // Text from data files or services may hold broken UTF-8; replace it
    // rather than lose the whole document.
    return ToUtf16(doc.dump(-1, ' ', false, Json::error_handler_t::replace));
}

struct Library::Query {
    std::u16string Text;
    std::int32_t LangSrc = 0, LangTar = 0;
    TTranslatingCallback Progress = nullptr;
    void *ProgressContext = nullptr;
    TResultCallback Result = nullptr;
    void *ResultContext = nullptr;
    std::shared_ptr<const Config> Cfg;

    std::atomic<bool> CancelFlag{false};
    std::atomic<bool> Finished{false};  // no further callback will come
    std::atomic<bool> Exited{false};    // the worker has left its function
    std::mutex DeliverMu;               // held while a callback runs
    std::atomic<std::thread::id> Deliverer{};

    // Runs one callback unless the query was cancelled; `last` marks the query
    // finished before the callback so that its receiver sees Completed true.
    template <class F>
    bool Deliver(F &&callback, bool last) {
        std::lock_guard lock(DeliverMu);
        if (CancelFlag.load()) return false;
        if (last) Finished.store(true);
        Deliverer.store(std::this_thread::get_id());
        callback();
        Deliverer.store(std::thread::id());
        return true;
    }

    void Cancel() {
        CancelFlag.store(true);
        if (Deliverer.load() == std::this_thread::get_id()) return;  // inside our own callback
        std::lock_guard lock(DeliverMu);                             // wait out a callback in progress
    }
};

Library::Library(std::string section, std::string libDir, std::vector<std::unique_ptr<Engine>> engines)
    : Library(std::move(section), std::move(libDir), std::move(engines), nullptr) {}

Library::Library(std::string section, std::string libDir, std::vector<std::unique_ptr<Engine>> engines,
                 std::unique_ptr<EngineSource> more)
    : FSection(std::move(section)), FLibDir(std::move(libDir)), FEngines(std::move(engines)), FMore(std::move(more)) {
    FConfig = ReadConfig();
}

Library::~Library() {
    std::vector<std::pair<std::shared_ptr<Query>, std::thread>> workers;
    {
        std::lock_guard lock(FMu);
        workers.swap(FWorkers);
    }
    for (auto &[q, t] : workers) q->Cancel();
    // A worker cannot join itself: when the last reference to the library
    // goes inside one of its own callbacks, that worker is detached instead.
    // Its query is cancelled above, so it delivers nothing more and ends as
    // soon as the callback returns.
    for (auto &[q, t] : workers)
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach();
}

std::shared_ptr<const Library::Config> Library::ReadConfig() const {
    auto cfg = std::make_shared<Config>();
    cfg->S.LibDir = FLibDir;
    cfg->S.DictDir = FLibDir + "/files/dict";
    // The same settings file as the program's; an installed program that has
    // not yet made the user's copy still has the shipped one.
    const Locations where = LocateFiles(FLibDir);
    cfg->S.Ini = IniFile::Load(::access(where.CfgFile.c_str(), F_OK) == 0 ? where.CfgFile : where.ShippedCfg);
    for (const auto &e : FEngines) cfg->On.push_back(cfg->S.Ini.Get(FSection, e->Name()) == "1");
    return cfg;
}

void Library::Reap() {
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if (it->first->Exited.load()) {
            if (it->second.joinable()) it->second.join();
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

std::int32_t Library::Translate(const char16_t *text, std::int32_t langSrc, std::int32_t langTar,
                                TTranslatingCallback progress, void *progressContext, TResultCallback result,
                                void *resultContext) {
    auto q = std::make_shared<Query>();
    if (text) q->Text = text;
    q->LangSrc = langSrc;
    q->LangTar = langTar;
    q->Progress = progress;
    q->ProgressContext = progressContext;
    q->Result = result;
    q->ResultContext = resultContext;

    // The previous query ends first: callbacks of two queries never
    // interleave, and a callback of the old one never sees Completed of the new.
    std::shared_ptr<Query> previous;
    {
        std::lock_guard lock(FMu);
        previous = FCurrent;
    }
    if (previous) previous->Cancel();
    {
        std::lock_guard lock(FMu);
        FCurrent = q;
        q->Cfg = FConfig;
        Reap();
    }

    try {
        std::thread worker([this, q] { Work(q); });
        std::lock_guard lock(FMu);
        FWorkers.emplace_back(q, std::move(worker));
    } catch (const std::system_error &) {
        // No thread to be had: answer on the caller's thread, which the
        // contract allows, rather than leave the query hanging.
        Work(q);
    }
    return 1;
}

void Library::Work(const std::shared_ptr<Query> &q) {
    const Config &cfg = *q->Cfg;
    std::vector<Engine *> engines;
    for (std::size_t i = 0; i < FEngines.size(); ++i)
        if (cfg.On[i]) engines.push_back(FEngines[i].get());
    // The found engines are asked for once the built-in ones have run (just
    // before the last of them delivers, so that delivery can say whether it
    // is the last), so a first look for them never delays a built-in answer.
    std::vector<std::shared_ptr<Engine>> more;
    bool moreAsked = !FMore;
    auto askMore = [&] {
        if (moreAsked) return;
        moreAsked = true;
        try {
            more = FMore->Engines(cfg.S);
        } catch (...) {
            more.clear();
        }
        for (const auto &e : more) engines.push_back(e.get());
    };
    if (engines.empty()) askMore();

    if (q->Progress) q->Deliver([&] { q->Progress(q->ProgressContext); }, false);

    QueryInput in;
    in.Text = std::string(Trim(ToUtf8(q->Text)));
    in.LangSrc = q->LangSrc;
    in.LangTar = q->LangTar;
    in.CancelFlag = &q->CancelFlag;

    auto deliver = [&](const std::string &name, const std::optional<Json> &answer, const std::string &error,
                       bool last, bool partial = false, const std::vector<std::string> &nearest = {}) {
        std::u16string doc;
        try {
            doc = MakeDocument(name, answer, error, partial, in.Text, nearest);
        } catch (...) {
            doc = MakeDocument(name, std::nullopt);
        }
        q->Deliver(
            [&] {
                if (q->Result) q->Result(q->ResultContext, doc.c_str());
            },
            last);
    };

    if (engines.empty()) {
        // Every engine switched off: one failed document, so the page shows
        // its no-result state instead of waiting for ever.
        deliver("", std::nullopt, {}, true);
    }
    for (std::size_t i = 0; i < engines.size() && !q->CancelFlag.load(); ++i) {
        std::optional<Json> answer;
        std::string error;
        const std::string name = engines[i]->Name();
        in.Partial = [&](const Json &soFar) {
            if (!q->CancelFlag.load()) deliver(name, soFar, {}, false, true);
        };
        std::vector<std::string> nearest;
        try {
            answer = engines[i]->Run(in, cfg.S);
            if (!answer && !q->CancelFlag.load()) nearest = engines[i]->NearestWords(in, cfg.S);
        } catch (const EngineFailure &e) {
            answer.reset();
            error = e.what();
        } catch (...) {
            answer.reset();
        }
        if (q->CancelFlag.load()) break;
        if (i + 1 == engines.size()) askMore();
        deliver(name, answer, error, i + 1 == engines.size(), false, nearest);
    }
    q->Finished.store(true);
    q->Exited.store(true);
}

std::int32_t Library::Cancel() {
    std::shared_ptr<Query> q;
    {
        std::lock_guard lock(FMu);
        q = FCurrent;
    }
    if (q) q->Cancel();
    return 1;
}

std::int32_t Library::Completed() {
    std::lock_guard lock(FMu);
    return !FCurrent || FCurrent->Finished.load() || FCurrent->CancelFlag.load() ? 1 : 0;
}

std::int32_t Library::UpdateConfig() {
    auto cfg = ReadConfig();
    for (const auto &e : FEngines) e->Reset();
    if (FMore) FMore->Reset();
    std::lock_guard lock(FMu);
    FConfig = std::move(cfg);
    return 1;
}

}  // namespace pellora::kit
