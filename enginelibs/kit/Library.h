// What our three engine libraries share: the four exports' behaviour over a
// list of engines. One worker thread per query asks the switched-on engines
// in order and delivers one result document per engine.
//
// Contract kept here:
// - a progress callback when the worker starts, then one document per engine;
// - Completed() is true as soon as no further callback of the last query can
//   come (set before the last document is delivered, so a reader reacting to
//   that document already sees it);
// - Cancel() returns only when no callback of the cancelled query can follow;
//   called from inside one of that query's own callbacks it cannot wait for
//   itself, and the worker stops after the callback returns;
// - a new Translate supersedes the previous query the same way;
// - settings are read from <libdir>/files/cnfg.ini at load and on UpdateConfig.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "enginelibs/kit/Ini.h"
#include "engines/EngineApi.h"

namespace pellora::kit {

using Json = nlohmann::json;

// The settings a query runs with; replaced as a whole by UpdateConfig, so a
// running query keeps the settings it started with.
struct Settings {
    IniFile Ini;
    std::string LibDir;   // folder of the library file
    std::string DictDir;  // <LibDir>/files/dict
    std::string Get(std::string_view section, std::string_view key, std::string_view fallback = {}) const {
        return Ini.Get(section, key, fallback);
    }
};

struct QueryInput {
    std::string Text;  // UTF-8, blanks around it removed
    std::int32_t LangSrc = 0;
    std::int32_t LangTar = 0;
    const std::atomic<bool> *CancelFlag = nullptr;
    // For an engine whose answer arrives piece by piece: delivers the answer
    // so far (a "result" array) as a partial document, which the next one and
    // finally the engine's own document replace. Empty outside a query.
    std::function<void(const Json &result)> Partial;
    bool Cancelled() const { return CancelFlag && CancelFlag->load(std::memory_order_relaxed); }
};

class Engine {
public:
    virtual ~Engine() = default;
    // UTF-8; the key of the engine's switch, the name of its settings section
    // and the tab label.
    virtual std::string Name() const = 0;
    // The document's "result" array, or nothing when the engine has no answer
    // (a direction it cannot serve, nothing found, its data or service failing).
    virtual std::optional<Json> Run(const QueryInput &q, const Settings &s) = 0;
    // Settings were read anew: forget cached failures so data is looked for again.
    virtual void Reset() {}
    // Asked when Run found nothing (and failed for no reason the user could
    // act on): the words the user probably meant, best first. Readers show
    // them in place of a bare "nothing found".
    virtual std::vector<std::string> NearestWords(const QueryInput &, const Settings &) { return {}; }
};

// Engines that are found rather than built in (the user's dictionaries):
// asked by the library's worker, after the built-in engines have run, for
// the engines to ask after them, switched on by their own settings. Called
// on worker threads, possibly several at once.
class EngineSource {
public:
    virtual ~EngineSource() = default;
    virtual std::vector<std::shared_ptr<Engine>> Engines(const Settings &s) = 0;
    // Settings were read anew (look again for what the engines are made of).
    virtual void Reset() {}
};

// Thrown by Engine::Run for a failure the user can act on: the document then
// fails and carries the reason (UTF-8, short, never a secret) as "Error".
class EngineFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder of the shared object that contains `address`.
std::string ModuleDir(const void *address);

// One result document, UTF-16 JSON.
// A failed document may carry a reason ("Error") and, for a word not found,
// the words the user probably meant ("Suggest": {"Text": query, "Words":
// [...]}), which readers that do not know them ignore. A partial one carries
// "Partial": true: the engine's answer so far, replaced by its next document.
std::u16string MakeDocument(const std::string &engineName, const std::optional<Json> &result,
                            const std::string &error = {}, bool partial = false, const std::string &text = {},
                            const std::vector<std::string> &nearest = {});

class Library {
public:
    // section: the library's switch section in cnfg.ini ("DictTS", ...).
    // libDir: where files/cnfg.ini and files/dict are looked for.
    Library(std::string section, std::string libDir, std::vector<std::unique_ptr<Engine>> engines);
    // `more`: engines that come after the built-in ones (see EngineSource).
    Library(std::string section, std::string libDir, std::vector<std::unique_ptr<Engine>> engines,
            std::unique_ptr<EngineSource> more);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    std::int32_t Translate(const char16_t *text, std::int32_t langSrc, std::int32_t langTar,
                           TTranslatingCallback progress, void *progressContext, TResultCallback result,
                           void *resultContext);
    std::int32_t Cancel();
    std::int32_t Completed();
    std::int32_t UpdateConfig();

private:
    struct Query;
    struct Config {
        Settings S;
        std::vector<bool> On;
    };
    std::shared_ptr<const Config> ReadConfig() const;
    void Work(const std::shared_ptr<Query> &q);
    void Reap();  // joins workers that have ended; FMu held

    const std::string FSection;
    const std::string FLibDir;
    const std::vector<std::unique_ptr<Engine>> FEngines;
    const std::unique_ptr<EngineSource> FMore;  // outlives the workers (joined in ~Library)

    std::mutex FMu;  // guards everything below
    std::shared_ptr<const Config> FConfig;
    std::shared_ptr<Query> FCurrent;
    std::vector<std::pair<std::shared_ptr<Query>, std::thread>> FWorkers;
};

}  // namespace pellora::kit
