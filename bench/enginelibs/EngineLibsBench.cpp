// Speed and memory of our engine libraries over the real indexes in build/app.
// Goals: opening an index < 20 ms; forward lookup < 100 us; reverse English
// lookup < 1 ms; the first query of a process (indexes opened) < 50 ms;
// Translate to the first document < 5 ms (offline engine); dictionary data
// < 64 MB resident after a mixed query set. Run with
// --benchmark_repetitions=5 for medians.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "enginelibs/data/Cedict.h"
#include "enginelibs/data/Ecdict.h"
#include "enginelibs/data/Segmenter.h"
#include "enginelibs/data/WordNet.h"
#include "engines/EngineApi.h"

using namespace pellora;

namespace {

// Times dictionary work at two levels: direct calls into the data classes, and whole queries
// through the translation libraries loaded with dlopen. The direct lookups keep their opened index
// in a function-local static, so opening stays outside their timed loops, and Cedict() shares one
// index among the forward, reverse and segmenting benchmarks. The library benchmarks hand
// Translate a callback and the address of a stack object, wait for the callback to raise a flag,
// then call Cancel while that object still exists. The memory benchmark polls Completed instead,
// and reports as counters the difference between two readings of /proc.
const std::string kApp = PELLORA_APP_DIR;
// These paths are built from kApp during static initialization, which runs from top to bottom
// within one source file, so kApp has to stay above them.
const std::string kCedict = kApp + "/files/dict/cedict.idx";
const std::string kWordNet = kApp + "/files/dict/wordnet.idx";
const std::string kEcdict = kApp + "/files/dict/ecdict.idx";

// Proportional set size: pages mapped by several of the libraries (the same
// index file, mapped once per library) count once.
long ProportionalKb() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string key;
    long kb = 0;
    while (in >> key) {
        // The whole token is compared, so a longer key that merely begins with Pss does not match.
        // The value after it is already in kB.
        if (key == "Pss:") {
            in >> kb;
            return kb;
        }
        // Drops the rest of the line, so that the next token read is again the first one of a
        // line. This also gets past the address range that heads the file.
        in.ignore(1 << 20, '\n');
    }
    // Reached when the file cannot be opened or has no such line; a caller cannot tell this from a
    // real zero.
    return 0;
}

long ResidentKb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    // statm counts in pages, and its second field is the resident part. With 4096-byte pages the
    // factor is 4, so 2560 pages give 10240 kB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Opening an index: its header and section table (its checksum is verified
// on a thread of its own).
template <class Index>
void OpenIndex(benchmark::State &state, const std::string &path) {
    for (auto _ : state) {
        // The handle goes out of scope at the end of each round, so releasing it is timed together
        // with opening it.
        auto d = Index::Open(path);
        if (!d) state.SkipWithError("index missing");
        benchmark::DoNotOptimize(d);
    }
}
void BM_OpenCedictIndex(benchmark::State &state) { OpenIndex<data::Cedict>(state, kCedict); }
void BM_OpenWordNetIndex(benchmark::State &state) { OpenIndex<data::WordNet>(state, kWordNet); }
void BM_OpenEcdictIndex(benchmark::State &state) { OpenIndex<data::Ecdict>(state, kEcdict); }
BENCHMARK(BM_OpenCedictIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWordNetIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEcdictIndex)->Unit(benchmark::kMillisecond);

void BM_EcdictLookup(benchmark::State &state) {
    // The benchmark library may call this function several times while it settles on an iteration
    // count; the static keeps the index open across those calls.
    static auto d = data::Ecdict::Open(kEcdict);
    if (!d) {
        state.SkipWithError("ecdict.idx missing");
        return;
    }
    const char *words[] = {"like", "running", "went", "look forward to", "zzzqqq"};
    std::size_t i = 0;
    for (auto _ : state) {
        // Takes the words in turn: the fifth round looks up "zzzqqq" and the sixth starts again at
        // "like". The reported time is therefore an average over the five words, not the cost of
        // one of them.
        const char *w = words[i++ % 5];
        // Lines are fetched just for a word that was found, while Inflections runs for every word,
        // found or not.
        if (auto e = d->Find(w)) benchmark::DoNotOptimize(d->Lines(*e));
        benchmark::DoNotOptimize(d->Inflections(w));
    }
}
BENCHMARK(BM_EcdictLookup)->Unit(benchmark::kMicrosecond);

std::shared_ptr<const data::Cedict> Cedict() {
    static auto d = data::Cedict::Open(kCedict);
    return d;
}

void BM_ForwardLookup(benchmark::State &state) {
    auto d = Cedict();
    const char *words[] = {"苹果", "中华人民共和国", "蘋果", "的", "不存在的词"};
    std::size_t i = 0;
    for (auto _ : state) {
        auto hits = d->Lookup(words[i++ % 5]);
        // Reading the senses of each hit is part of the measured time, so a word with many entries
        // costs more than the search alone.
        for (auto e : hits) benchmark::DoNotOptimize(d->Senses(e));
    }
}
BENCHMARK(BM_ForwardLookup)->Unit(benchmark::kMicrosecond);

void BM_ReverseLookup(benchmark::State &state, const char *word) {
    auto d = Cedict();
    for (auto _ : state) benchmark::DoNotOptimize(d->Reverse(word, 20));
}
BENCHMARK_CAPTURE(BM_ReverseLookup, apple, "apple")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReverseLookup, the_commonest, "the")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReverseLookup, phrase, "go dutch")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReverseLookup, common_phrase, "to be")->Unit(benchmark::kMicrosecond);

void BM_WordNetLookup(benchmark::State &state) {
    static auto w = data::WordNet::Open(kWordNet);
    for (auto _ : state) benchmark::DoNotOptimize(w->Lookup("running"));
}
BENCHMARK(BM_WordNetLookup)->Unit(benchmark::kMicrosecond);

void BM_SegmentSentence(benchmark::State &state) {
    auto d = Cedict();
    const char *text = "中华人民共和国成立于一九四九年，首都是北京。我喜欢吃苹果。";
    // One round segments the whole text, both sentences, so the figure is per text and not per
    // word.
    for (auto _ : state) benchmark::DoNotOptimize(data::Segment(*d, text));
}
BENCHMARK(BM_SegmentSentence)->Unit(benchmark::kMicrosecond);

// Translate through the built library to the first result document.
struct FirstDoc {
    // Guards Got, which the callback may set from another thread while the benchmark waits.
    std::mutex Mu;
    std::condition_variable Cv;
    bool Got = false;
    static void OnResult(void *p, const char16_t *) {
        auto *f = static_cast<FirstDoc *>(p);
        std::lock_guard lock(f->Mu);
        f->Got = true;
        // Notifying with the lock still held keeps the waiter from returning, and so from
        // destroying this object, before the callback has finished with Cv.
        f->Cv.notify_one();
    }
};

void BM_TranslateToFirstDocument(benchmark::State &state, const char *lib, const char16_t *text, int src, int tar) {
    // RTLD_NOW resolves the symbols at load time, outside the timed loop here. RTLD_LOCAL keeps
    // each library's exports to itself, which matters because they share names such as Translate
    // and Cancel.
    void *h = dlopen((kApp + "/" + lib).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        state.SkipWithError("library missing");
        return;
    }
    auto translate = reinterpret_cast<TTranslateProc>(dlsym(h, "Translate"));
    auto cancel = reinterpret_cast<TCancelProc>(dlsym(h, "Cancel"));
    for (auto _ : state) {
        FirstDoc f;
        translate(text, src, tar, nullptr, nullptr, &FirstDoc::OnResult, &f);
        {
            std::unique_lock lock(f.Mu);
            // The predicate covers a document that arrives before the wait begins: Got is already
            // true and the wait returns at once. It also absorbs spurious wakeups.
            f.Cv.wait(lock, [&] { return f.Got; });
        }
        state.PauseTiming();
        // Called before f goes out of scope, because the library was given its address for the
        // callback. The pause keeps this cost out of the result.
        cancel();
        state.ResumeTiming();
    }
    dlclose(h);
}
// 1033 is the language id of US English and 2052 that of simplified Chinese. Real time is reported
// because the benchmark thread sleeps while it waits, and its CPU time would leave that out.
BENCHMARK_CAPTURE(BM_TranslateToFirstDocument, dict_en_zh, "libDictTranslate.so", u"apple", 1033, 2052)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TranslateToFirstDocument, exam_zh_en, "libExamTranslate.so", u"苹果", 2052, 1033)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TranslateToFirstDocument, text_zh_en, "libTextTranslate.so",
                  u"中华人民共和国成立于一九四九年，首都是北京。", 2052, 1033)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The first query of a process: the library loaded, its indexes opened and
// checked, up to its first document. Each round loads the library anew; once
// it is unloaded nothing of its indexes stays mapped.
void BM_ColdFirstQuery(benchmark::State &state, const char *lib, const char16_t *text, int src, int tar) {
    for (auto _ : state) {
        // Loading sits inside the timed loop, unlike in BM_TranslateToFirstDocument, so symbol
        // binding and library initialization count too.
        void *h = dlopen((kApp + "/" + lib).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            state.SkipWithError("library missing");
            return;
        }
        auto translate = reinterpret_cast<TTranslateProc>(dlsym(h, "Translate"));
        auto cancel = reinterpret_cast<TCancelProc>(dlsym(h, "Cancel"));
        FirstDoc f;
        translate(text, src, tar, nullptr, nullptr, &FirstDoc::OnResult, &f);
        {
            std::unique_lock lock(f.Mu);
            f.Cv.wait(lock, [&] { return f.Got; });
        }
        state.PauseTiming();
        cancel();
        // Unloading comes after Cancel and outside the timing; it is what makes the next round
        // start cold.
        dlclose(h);
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_ColdFirstQuery, dict_en_zh, "libDictTranslate.so", u"like", 1033, 2052)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_ColdFirstQuery, dict_zh_en, "libDictTranslate.so", u"东西", 2052, 1033)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Resident memory the dictionary data adds once all three libraries have
// answered queries in every mode, both directions (a counter, in MB).
struct AnyDoc {
    std::mutex Mu;
    std::condition_variable Cv;
    int Docs = 0;
    static void OnResult(void *p, const char16_t *) {
        auto *a = static_cast<AnyDoc *>(p);
        std::lock_guard lock(a->Mu);
        ++a->Docs;
        a->Cv.notify_one();
    }
};

void BM_DictionaryResident(benchmark::State &state) {
    for (auto _ : state) {
        // Taken before the libraries load, so their own code and data count as added too. In a
        // full run, indexes that earlier benchmarks hold in statics are already part of this
        // baseline.
        const long before = ResidentKb(), beforePss = ProportionalKb();
        std::vector<void *> libs;
        for (const char *lib : {"libDictTranslate.so", "libExamTranslate.so", "libTextTranslate.so"})
            libs.push_back(dlopen((kApp + "/" + lib).c_str(), RTLD_NOW | RTLD_LOCAL));
        // Each text is paired with its source language; the target is always the other of the two.
        // Twelve queries through three libraries make 36 in all.
        const std::pair<const char16_t *, int> queries[] = {{u"apple", 1033},
                                                            {u"running", 1033},
                                                            {u"good", 1033},
                                                            {u"computer", 1033},
                                                            {u"to be", 1033},
                                                            {u"He runs every morning.", 1033},
                                                            {u"look forward to", 1033},
                                                            {u"mice", 1033},
                                                            {u"苹果", 2052},
                                                            {u"中国", 2052},
                                                            {u"电脑", 2052},
                                                            {u"中华人民共和国成立于一九四九年。", 2052}};
        for (void *h : libs) {
            if (!h) {
                state.SkipWithError("library missing");
                return;
            }
            auto translate = reinterpret_cast<TTranslateProc>(dlsym(h, "Translate"));
            auto completed = reinterpret_cast<TCompletedProc>(dlsym(h, "Completed"));
            for (auto [text, src] : queries) {
                AnyDoc a;
                // Waits for the whole query rather than its first document, by polling until the
                // low byte of Completed is nonzero, so that the memory reading includes what the
                // later documents touched.
                translate(text, src, src == 1033 ? 2052 : 1033, nullptr, nullptr, &AnyDoc::OnResult, &a);
                while (!(completed() & 0xFF)) std::this_thread::yield();
                reinterpret_cast<TCancelProc>(dlsym(h, "Cancel"))();
            }
        }
        // Read while the libraries are still loaded, since unloading would give the memory back. A
        // 4 kB page that this process alone maps three times adds 12 kB to the resident figure but
        // 4 kB to the proportional one.
        state.counters["resident_MB"] = double(ResidentKb() - before) / 1024.0;
        state.counters["pss_MB"] = double(ProportionalKb() - beforePss) / 1024.0;
        for (void *h : libs) dlclose(h);
    }
}
// Runs once because the counters are assigned, not summed: another round would overwrite them with
// a difference taken from a process the first round had already changed.
BENCHMARK(BM_DictionaryResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
