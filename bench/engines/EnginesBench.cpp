// Reading result documents, and snapshots of short and long result lists
// (a snapshot must cost the same whatever the length: it copies nothing).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engines/EngineLibrary.h"
#include "engines/uTranslateIntf.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

using json = nlohmann::json;

// Three builders make JSON result documents as strings, and a shared template feeds one of them
// repeatedly to the adapter type it is paired with. The snapshot case instead fills a dictionary
// adapter first and times only taking its list. The engine libraries are loaded before any
// benchmark runs.
QString TextDocument() {
    return QString::fromStdString(
        json{{"Successed", true},
             {"EngineName", "Offline"},
             {"result", {"这是一个用于测试的较长的翻译结果。This is a translation of moderate length."}}}
            .dump());
}

QString DictDocument() {
    json parts = json::array();
    for (const char *cixing : {"n.", "v.", "adj.", "adv.", "prep."})
        parts.push_back(
            {{"Cixing", cixing}, {"Explain", {"翻译；译文", "解释，说明", "转化，转变", "调动", "a longer meaning"}}});
    return QString::fromStdString(json{{"Successed", true}, {"EngineName", "CC-CEDICT"}, {"result", parts}}.dump());
}

QString ExamDocument() {
    json pairs = json::array();
    for (int i = 0; i < 10; ++i)
        pairs.push_back(
            {{"Source", "He translated the letter into English for me."}, {"Target", "他替我把信译成了英语。"}});
    return QString::fromStdString(json{{"Successed", true}, {"EngineName", "Sentences"}, {"result", pairs}}.dump());
}

template <class Adapter>
void BM_ParseResult(benchmark::State &state, QString (*document)()) {
    Adapter adapter;
    // Built once, ahead of the timed loop, so that making the JSON is not measured.
    const QString doc = document();
    int n = 0;
    for (auto _ : state) {
        adapter.ParseResult(doc);
        // The clearing is timed too, its cost spread over ten parses.
        if (++n % 10 == 0) adapter.ClearResults();  // a list of a usual length
    }
    // QString holds UTF-16, two bytes a unit: 100 units count as 200 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * doc.size() * 2);
}

void BM_ParseText(benchmark::State &s) { BM_ParseResult<TTextTsIntf>(s, &TextDocument); }
void BM_ParseDict(benchmark::State &s) { BM_ParseResult<TDictTsIntf>(s, &DictDocument); }
void BM_ParseExam(benchmark::State &s) { BM_ParseResult<TExamTsIntf>(s, &ExamDocument); }
BENCHMARK(BM_ParseText);
BENCHMARK(BM_ParseDict);
BENCHMARK(BM_ParseExam);

void BM_Snapshot(benchmark::State &state) {
    TDictTsIntf adapter;
    const QString doc = DictDocument();
    // The argument counts documents parsed, not parts: each document carries five.
    for (int64_t i = 0; i < state.range(0); ++i) adapter.ParseResult(doc);
    for (auto _ : state) {
        TDictInfoList snapshot = adapter.Results.Snapshot();
        // Keeps the optimizer from discarding a snapshot nobody reads.
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_Snapshot)->Arg(10)->Arg(10000);

}  // namespace

int main(int argc, char **argv) {
    TTestProgramFolder folder;
    LoadEngineLibraries(folder.Path());
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so anything left after the program name
    // is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
