// A scriptable engine library for tests: honours the engine contract
// (EngineApi.h) and lets a test decide what each query delivers, when, on
// which thread and what Completed answers; records every call of every
// export. Standard library and nlohmann/json only, like a vendor's library.
#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engines/EngineApi.h"
#include "tests/testengine/TestEngine.h"

namespace {

using json = nlohmann::json;

// ---- UTF-8 <-> UTF-16 ----

void AppendUtf8(std::string &out, char32_t c) {
    // The ranges decide the number of bytes, and each byte after the first carries six bits.
    // U+20AC falls in the three-byte range and becomes E2 82 AC.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Unpaired surrogates become U+FFFD.
std::string Utf16To8(const char16_t *s) {
    std::string out;
    for (; *s; ++s) {
        char32_t c = *s;
        // Looking at s[1] stays within the string: s[0] is not the terminator here, so s[1] is at
        // worst the terminator itself, which fails the test.
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[1]) - 0xDC00);
            ++s;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Ill-formed sequences become U+FFFD.
std::u16string Utf8To16(const std::string &s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110
        // four. A stray continuation byte matches none of them and gets 0, which marks it as
        // ill-formed.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out += u'\xFFFD';
            // Skips just one byte, so that a good character right after a broken one is still
            // found. A text ending in the cut sequence E2 82 yields two U+FFFD, one for each byte.
            i += 1;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            // The reverse of the pairing in Utf16To8: 0x1F600 less 0x10000 is 0xF600, which splits
            // into 0x3D and 0x200, giving D83D DE00.
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += len;
    }
    return out;
}

// ---- where the library lives ----

struct TSelf {
    std::string folder;  // with trailing '/'
    std::string name;    // e.g. "libDictTranslate.so"
    std::string stem;    // e.g. "libDictTranslate"
};

// Asks the loader which file the code of this function came from. Copies of the library under
// different names thus find their own script and log files next to themselves. Worked out once, on
// first use; if the loader gives no path, the folder is "./" and the name is empty.
const TSelf &Self() {
    static const TSelf self = [] {
        TSelf s;
        Dl_info info{};
        std::string path;
        if (dladdr(reinterpret_cast<void *>(&Self), &info) && info.dli_fname) path = info.dli_fname;
        const auto slash = path.rfind('/');
        s.folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
        s.name = slash == std::string::npos ? path : path.substr(slash + 1);
        s.stem = s.name;
        if (s.stem.size() > 3 && s.stem.compare(s.stem.size() - 3, 3, ".so") == 0) s.stem.resize(s.stem.size() - 3);
        return s;
    }();
    return self;
}

// ---- queries ----

struct TStep {
    // With progress set, the step calls the progress callback and doc is not used; otherwise doc
    // is delivered as a result.
    bool progress = false;
    std::u16string doc;
    // The delay runs first, and a held step starts waiting for its release after that.
    int delayMs = 0;
    bool hold = false;
    bool onCaller = false;
};

// One Translate call: its plan, the callbacks to make and how far it has got. BuildQuery fills the
// plan, which stays unchanged once runners start; the counters and flags below change under the
// engine's mutex. Runners share ownership, so a query outlives its removal from the engine's list
// while one still works on it.
struct TQuery {
    std::int64_t number = 0;
    std::vector<TStep> steps;
    // Indexes into steps, as in threadSteps.
    std::vector<size_t> callerSteps;
    std::vector<std::vector<size_t>> threadSteps;  // one list per library thread
    bool joinInTranslate = false;
    bool releaseOnCompleted = false;
    // Empty means that Completed works out its answer from the query's progress; a value is
    // returned as it stands.
    std::optional<std::int32_t> completedRunning, completedDone;

    TTranslatingCallback progress = nullptr;
    void *progressContext = nullptr;
    TResultCallback result = nullptr;
    void *resultContext = nullptr;

    bool cancelled = false;
    size_t remaining = 0;                 // steps not begun; zero: no further callback will come
    size_t delivered = 0;                 // callbacks made and returned
    int unfinished = 0;                   // runners (Translate's own part, library threads) not done
    std::vector<std::thread::id> active;  // runners currently inside their steps

    bool Done() const { return cancelled || remaining == 0; }
    // How many runners of this query are on the given thread, which CancelAll must not wait for.
    int ActiveOn(std::thread::id id) const { return int(std::count(active.begin(), active.end(), id)); }
};

// The state behind the exports, guarded by m. One condition variable serves every kind of wait
// (delays, holds, cancelling, idling), so changes are announced with notify_all and each waiter
// checks its own condition again.
struct TEngine {
    std::mutex m;
    std::condition_variable cv;
    std::optional<json> script;  // set in-process; wins over the script file
    std::int64_t scriptQueries = 0;
    std::int64_t fileQueries = 0;
    json calls = json::array();
    // Releases not yet used up. They may be given before a step is held, and the next one to reach
    // its hold then passes at once.
    std::int64_t releases = 0;
    bool gateOpen = false;
    int held = 0;
    std::vector<std::shared_ptr<TQuery>> queries;  // threads not yet joined
    // The query Completed speaks about. It is kept after Prune has dropped it from queries, so a
    // finished query can still be asked about.
    std::shared_ptr<TQuery> last;
    std::int64_t *sharedCounter = nullptr;
    std::int64_t ownCounter = 0;
    std::int64_t queryCount = 0;
    bool logToFile = false;
};

// Never destroyed: library threads may outlive a test that ends early.
TEngine &E() {
    static TEngine *engine = new TEngine;
    return *engine;
}

// Must be called with the lock held, since it changes the call list and the own counter. The
// number is taken here, so the order of seq is the order of recording.
void Record(TEngine &e, json call) {
    // Atomic because libraries that share a counter each have a mutex of their own, which does not
    // keep them apart from one another.
    call["seq"] = e.sharedCounter ? __atomic_add_fetch(e.sharedCounter, 1, __ATOMIC_SEQ_CST) : ++e.ownCounter;
    call["lib"] = Self().name;
    if (e.logToFile) {
        // Opened for appending and closed again for each call, so a line has left the stream's
        // buffer before the export returns.
        std::ofstream log(Self().folder + "testengine-" + Self().stem + ".log", std::ios::app);
        log << call.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    }
    e.calls.push_back(std::move(call));
}

// Tries the file named after this library first, then the common one: libDictTranslate.so looks
// for testengine-libDictTranslate.json before testengine.json. The first that opens decides; if it
// holds no JSON object, the other is not tried. NextSpec reads it anew for each query, so edits
// take effect without a reload.
std::optional<json> ReadScriptFile() {
    for (const std::string &name : {"testengine-" + Self().stem + ".json", std::string("testengine.json")}) {
        std::ifstream in(Self().folder + name);
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        json script = json::parse(text.str(), nullptr, false);
        if (script.is_object()) return script;
        std::fprintf(stderr, "testengine: %s%s is no JSON object\n", Self().folder.c_str(), name.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

// The script of the next query. Called under the lock.
json NextSpec(TEngine &e) {
    std::optional<json> fromFile;
    const json *script = nullptr;
    std::int64_t index = 0;
    if (e.script) {
        script = &*e.script;
        index = e.scriptQueries++;
    } else if ((fromFile = ReadScriptFile())) {
        script = &*fromFile;
        index = e.fileQueries++;
        // A script file decides about logging afresh with each query, before that query's
        // Translate is recorded. A script set in-process leaves the setting as it was.
        e.logToFile = fromFile->value("log", false);
    } else {
        // With no script at all the defaults of BuildQuery apply: one progress callback and no
        // documents.
        return json::object();
    }
    auto queries = script->find("queries");
    // Past the end of the list the whole script serves as the query. With two entries, the third
    // Translate gets the top-level object and its settings. The result is a copy, because a script
    // read from file ends with this function.
    if (queries != script->end() && queries->is_array() && index < std::int64_t(queries->size()))
        return (*queries)[size_t(index)];
    return *script;
}

// The values of one Translate call that a script can put into its documents, with the languages
// and the query number as decimal text.
struct TPlaceholders {
    std::string text, src, tar, query;

    std::string Apply(std::string s, bool escapeJson) const {
        // For documents sent verbatim, the text is made fit to stand inside a JSON string: it is
        // dumped as one and the outer quotes are cut off, so a"b becomes a\"b.
        const std::string escapedText = escapeJson ? [&] {
            std::string d = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
            return d.substr(1, d.size() - 2);
        }()
                                                   : text;
        const std::pair<const char *, const std::string *> subs[] = {
            {"${text}", &escapedText}, {"${src}", &src}, {"${tar}", &tar}, {"${query}", &query}};
        for (const auto &[key, value] : subs) {
            const size_t keyLen = std::strlen(key);
            // The search goes on behind the inserted value, so a text that itself contains ${text}
            // does not make this loop endless.
            for (size_t pos = s.find(key); pos != std::string::npos; pos = s.find(key, pos + value->size())) {
                s.replace(pos, keyLen, *value);
            }
        }
        return s;
    }
    void ApplyTree(json &v) const {
        if (v.is_string()) {
            // Not escaped here, because dumping the finished tree does that; escaping twice would
            // deliver visible backslashes. Object keys are left alone, as the loop below visits
            // values.
            v = Apply(v.get<std::string>(), false);
        } else if (v.is_structured()) {
            for (auto &child : v) ApplyTree(child);
        }
    }
};

std::optional<std::int32_t> CompletedValue(const json &v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) return v.get<std::int32_t>();
    return std::nullopt;  // "auto"
}

// Builds a query from its script (see README.md). Throws json::exception
// on a malformed script.
std::shared_ptr<TQuery> BuildQuery(const json &spec, const TPlaceholders &ph) {
    auto q = std::make_shared<TQuery>();
    // These settings of the query hold for its steps unless a wrapped document overrides them. The
    // progress steps made from the count have no options and take them as they are.
    const bool callerDefault = spec.value("thread", std::string("library")) == "caller";
    const int delayDefault = spec.value("delayMs", 0);
    const bool holdDefault = spec.value("hold", false);
    auto makeStep = [&](const json *options) {
        TStep s;
        s.onCaller = callerDefault;
        s.delayMs = delayDefault;
        s.hold = holdDefault;
        if (options) {
            s.onCaller =
                options->value("thread", callerDefault ? std::string("caller") : std::string("library")) == "caller";
            s.delayMs = options->value("delayMs", delayDefault);
            s.hold = options->value("hold", holdDefault);
        }
        return s;
    };
    for (int i = spec.value("progress", 1); i > 0; --i) {
        TStep s = makeStep(nullptr);
        s.progress = true;
        q->steps.push_back(s);
    }
    auto documents = spec.find("documents");
    if (documents != spec.end()) {
        for (const json &d : *documents) {
            // An object with "$doc" or "$progress" is a wrapper that carries options for its step;
            // any other value is itself the document. If both keys are present, the step is a
            // progress callback.
            const bool wrapper = d.is_object() && (d.contains("$doc") || d.contains("$progress"));
            TStep s = makeStep(wrapper ? &d : nullptr);
            const json &doc = wrapper ? (d.contains("$doc") ? d["$doc"] : json()) : d;
            if (wrapper && d.contains("$progress")) {
                s.progress = true;
            } else if (doc.is_string()) {
                // Delivered verbatim: lets a test send text that is no JSON.
                s.doc = Utf8To16(ph.Apply(doc.get<std::string>(), true));
            } else {
                json copy = doc;
                ph.ApplyTree(copy);
                s.doc = Utf8To16(copy.dump(-1, ' ', false, json::error_handler_t::replace));
            }
            q->steps.push_back(std::move(s));
        }
    }
    // Leading caller steps run inside Translate; the rest on library threads.
    size_t i = 0;
    // Stops at the first library step. With caller, library, caller, step 0 runs inside Translate
    // and steps 1 and 2 on a library thread, which keeps the order of the script.
    for (; i < q->steps.size() && q->steps[i].onCaller; ++i) q->callerSteps.push_back(i);
    const int threads = std::max(1, spec.value("threads", 1));
    if (i < q->steps.size()) q->threadSteps.resize(size_t(threads));
    // Deals the steps out in turn: five steps on two threads give the first, third and fifth to
    // one and the others to the second. Order is kept within a thread but not between threads.
    // More threads than steps leave some lists empty, and their runners end at once.
    for (size_t k = 0; i < q->steps.size(); ++i, ++k) q->threadSteps[k % size_t(threads)].push_back(i);
    q->joinInTranslate = spec.value("joinInTranslate", false);
    q->releaseOnCompleted = spec.value("releaseOnCompleted", false);
    auto completed = spec.find("completed");
    if (completed != spec.end()) {
        if (completed->is_object()) {
            if (completed->contains("running")) q->completedRunning = CompletedValue((*completed)["running"]);
            if (completed->contains("done")) q->completedDone = CompletedValue((*completed)["done"]);
        } else {
            // A plain value fixes both answers: false makes Completed return 0 even when nothing
            // is left to come.
            q->completedRunning = q->completedDone = CompletedValue(*completed);
        }
    }
    q->remaining = q->steps.size();
    return q;
}

// Runs some steps of a query on the current thread.
void RunSteps(TEngine &e, const std::shared_ptr<TQuery> &q, const std::vector<size_t> &steps) {
    // Whoever starts a runner has already counted it in unfinished; this function takes that count
    // back at its end. It holds the lock except during the callbacks.
    std::unique_lock lock(e.m);
    const auto me = std::this_thread::get_id();
    q->active.push_back(me);
    for (size_t index : steps) {
        const TStep &s = q->steps[index];
        if (q->cancelled) break;
        // Waits on the condition variable rather than sleeping, so that a cancel cuts the delay
        // short.
        if (s.delayMs > 0) e.cv.wait_for(lock, std::chrono::milliseconds(s.delayMs), [&] { return q->cancelled; });
        if (q->cancelled) break;
        if (s.hold) {
            ++e.held;
            e.cv.notify_all();
            e.cv.wait(lock, [&] { return q->cancelled || e.gateOpen || e.releases > 0; });
            --e.held;
            if (q->cancelled) break;
            // Each held step uses up one release, so a single release lets one step through. An
            // open gate costs nothing.
            if (!e.gateOpen) --e.releases;
        }
        // Counted before the call: from here on, Completed may say that no
        // further callback comes.
        --q->remaining;
        // The callback may call Cancel or Completed on this same thread, and both take this mutex,
        // so holding it here would deadlock.
        lock.unlock();
        if (s.progress) {
            if (q->progress) q->progress(q->progressContext);
        } else if (q->result) {
            q->result(q->resultContext, s.doc.c_str());
        }
        lock.lock();
        ++q->delivered;
        e.cv.notify_all();
    }
    q->active.erase(std::find(q->active.begin(), q->active.end(), me));
    // The last change to the query by this runner. CancelAll takes it as the promise that no
    // callback from here follows, so it must come after the loop.
    --q->unfinished;
    e.cv.notify_all();
}

// Forgets queries whose runners are all done. Library threads are detached:
// what Cancel waits for is the runners' own count, and a thread that ends
// unjoined at exit is no leak.
void Prune(TEngine &e) {
    e.queries.erase(std::remove_if(e.queries.begin(), e.queries.end(),
                                   [](const std::shared_ptr<TQuery> &q) { return q->unfinished == 0; }),
                    e.queries.end());
}

// Cancels every query and waits until none of them calls back any more,
// except a runner on this very thread (a callback that cancels).
void CancelAll(TEngine &e, std::unique_lock<std::mutex> &lock) {
    // Setting the flag stops runners before their next step; callbacks already under way are
    // waited for. If one of two library threads cancels from its callback, unfinished is 2 and
    // ActiveOn is 1, so the wait lasts until the other has ended. Waiting for its own runner as
    // well would never end.
    for (auto &q : e.queries) q->cancelled = true;
    e.cv.notify_all();
    const auto me = std::this_thread::get_id();
    e.cv.wait(lock, [&] {
        return std::all_of(e.queries.begin(), e.queries.end(),
                           [&](const auto &q) { return q->unfinished == q->ActiveOn(me); });
    });
    Prune(e);
}

// The caller must hold the lock.
bool IdleLocked(const TEngine &e) {
    return std::all_of(e.queries.begin(), e.queries.end(), [](const auto &q) { return q->unfinished == 0; });
}

}  // namespace

// ---- the engine contract ----

extern "C" {

PELLORA_ENGINE_EXPORT int32_t Translate(const char16_t *text, int32_t langSrc, int32_t langTar,
                                        TTranslatingCallback progress, void *progressContext, TResultCallback result,
                                        void *resultContext) {
    try {
        TEngine &e = E();
        std::shared_ptr<TQuery> q;
        {
            std::lock_guard lock(e.m);
            const std::int64_t number = ++e.queryCount;
            const std::string text8 = text ? Utf16To8(text) : std::string();
            json spec = NextSpec(e);
            json call = {{"fn", "Translate"},  {"text", text8},      {"textNull", text == nullptr},
                         {"langSrc", langSrc}, {"langTar", langTar}, {"query", number}};
            try {
                // A script with wrong types leaves a query without steps: it calls nothing back
                // and counts as done at once, while the recorded call says why in "scriptError".
                q = BuildQuery(spec, {text8, std::to_string(langSrc), std::to_string(langTar), std::to_string(number)});
            } catch (const json::exception &err) {
                call["scriptError"] = err.what();
                std::fprintf(stderr, "testengine %s: bad script: %s\n", Self().name.c_str(), err.what());
                q = std::make_shared<TQuery>();
            }
            // Recorded before any step runs, so calls made from this query's callbacks get higher
            // numbers than the Translate that caused them.
            Record(e, std::move(call));
            q->number = number;
            q->progress = progress;
            q->progressContext = progressContext;
            q->result = result;
            q->resultContext = resultContext;
            // Set before the query joins the list, or the Prune below would drop it straight away.
            q->unfinished = 1;  // this call's own part
            e.queries.push_back(q);
            e.last = q;
            Prune(e);
        }
        RunSteps(e, q, q->callerSteps);  // also when empty: settles this call's part
        std::unique_lock lock(e.m);
        // A caller step's callback may have cancelled the query, or another thread may have; then
        // no library thread is started.
        if (!q->cancelled) {
            for (const auto &steps : q->threadSteps) {
                // Counted before the thread exists, so a Cancel that comes before the thread gets
                // going still waits for it. The thread holds its own pointer to the query, which
                // also keeps the list behind the steps reference alive.
                ++q->unfinished;
                std::thread([&e, q, &steps] { RunSteps(e, q, steps); }).detach();
            }
        }
        // Waiting gives up the lock, without which the library threads could not run their steps.
        if (q->joinInTranslate) e.cv.wait(lock, [&] { return q->unfinished == 0; });
    } catch (...) {
    }
    return 0;
}

PELLORA_ENGINE_EXPORT int32_t Cancel(void) {
    try {
        TEngine &e = E();
        std::unique_lock lock(e.m);
        Record(e, {{"fn", "Cancel"}});
        CancelAll(e, lock);
    } catch (...) {
    }
    return 0;
}

PELLORA_ENGINE_EXPORT int32_t Completed(void) {
    TEngine &e = E();
    std::unique_lock lock(e.m);
    std::int32_t answer = 1;
    // A copy, since another Translate may replace the last query during the wait below; the answer
    // is then worked out for whichever query is last at that point.
    const auto q = e.last;
    if (q && q->releaseOnCompleted && !q->Done() && e.held > 0) {
        // A step of this query completes while the caller asks: lets a test
        // place a callback right between a program's calls.
        const size_t before = q->delivered;
        // The count of returned callbacks has to grow before the wait ends, so the released
        // callback is over when the answer is given.
        ++e.releases;
        e.cv.notify_all();
        e.cv.wait(lock, [&] { return q->cancelled || q->delivered > before; });
    }
    if (e.last) {
        const bool done = e.last->Done();
        // A script can fix one of the two and leave the other open: with running set to 1,
        // Completed says 1 early, and once the steps are begun it falls back to the computed 1.
        const auto &fixed = done ? e.last->completedDone : e.last->completedRunning;
        answer = fixed ? *fixed : (done ? 1 : 0);
    }
    try {
        Record(e, {{"fn", "Completed"}, {"result", answer}});
    } catch (...) {
    }
    return answer;
}

PELLORA_ENGINE_EXPORT int32_t UpdateConfig(void) {
    try {
        TEngine &e = E();
        std::lock_guard lock(e.m);
        Record(e, {{"fn", "UpdateConfig"}});
    } catch (...) {
    }
    return 0;
}

// ---- test control ----

PELLORA_ENGINE_EXPORT int32_t TestEngine_SetScript(const char *text) {
    // Parsing without exceptions gives a discarded value for bad or null text, which is no object:
    // the result is 0 and the earlier script stays in force.
    json script = json::parse(text ? text : "", nullptr, false);
    if (!script.is_object()) return 0;
    TEngine &e = E();
    std::lock_guard lock(e.m);
    e.script = std::move(script);
    e.scriptQueries = 0;
    return 1;
}

PELLORA_ENGINE_EXPORT void TestEngine_ClearScript(void) {
    TEngine &e = E();
    std::lock_guard lock(e.m);
    // Later queries go back to the script file, whose own count continues where it stood.
    e.script.reset();
}

PELLORA_ENGINE_EXPORT void TestEngine_Release(int32_t count) {
    TEngine &e = E();
    std::lock_guard lock(e.m);
    // A negative count opens the gate for held steps now and later, until TestEngine_Reset closes
    // it.
    if (count < 0)
        e.gateOpen = true;
    else
        e.releases += count;
    e.cv.notify_all();
}

PELLORA_ENGINE_EXPORT char *TestEngine_Calls(void) {
    TEngine &e = E();
    std::string text;
    {
        std::lock_guard lock(e.m);
        text = e.calls.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    // Allocated with malloc, so the caller hands it back to TestEngine_FreeString, which frees it
    // within this library.
    return strdup(text.c_str());
}

PELLORA_ENGINE_EXPORT void TestEngine_FreeString(char *text) { std::free(text); }

PELLORA_ENGINE_EXPORT void TestEngine_Reset(void) {
    TEngine &e = E();
    std::unique_lock lock(e.m);
    // Comes first, so that runners of the old test have stopped before the script, the gate and
    // the counts are cleared. A shared counter stays attached.
    CancelAll(e, lock);
    e.script.reset();
    e.scriptQueries = e.fileQueries = 0;
    e.calls = json::array();
    e.releases = 0;
    e.gateOpen = false;
    e.last.reset();
    e.ownCounter = 0;
    e.queryCount = 0;
    e.logToFile = false;
}

PELLORA_ENGINE_EXPORT int32_t TestEngine_WaitIdle(int32_t timeoutMs) {
    TEngine &e = E();
    std::unique_lock lock(e.m);
    return e.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return IdleLocked(e); }) ? 1 : 0;
}

PELLORA_ENGINE_EXPORT int32_t TestEngine_WaitHeld(int32_t count, int32_t timeoutMs) {
    TEngine &e = E();
    std::unique_lock lock(e.m);
    // Steps with a release on their way do not count: they are about to go on.
    const auto waiting = [&] { return e.gateOpen ? 0 : e.held - std::min<std::int64_t>(e.held, e.releases); };
    return e.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return waiting() >= count; }) ? 1 : 0;
}

PELLORA_ENGINE_EXPORT void TestEngine_ShareCounter(int64_t *counter) {
    TEngine &e = E();
    std::lock_guard lock(e.m);
    // The counter remains the caller's and must live as long as calls are recorded with it. Null
    // goes back to the library's own count.
    e.sharedCounter = counter;
}

// Points into a string that lives as long as the library is loaded; the caller must not free it.
PELLORA_ENGINE_EXPORT const char *TestEngine_Name(void) { return Self().name.c_str(); }

}  // extern "C"
