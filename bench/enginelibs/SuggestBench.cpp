// Speed of the suggestion service over the real indexes in build/app.
// Goals: completions of a 3-letter English prefix or a 1-character Chinese
// prefix <= 5 ms each; "did you mean" for a misspelt word well under the
// time a dictionary query takes (a few ms). The tables a suggester builds on
// first use (common English words, toneless pinyin) are built before timing
// and reported on their own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "enginelibs/data/Suggest.h"

namespace {

const std::string kDict = std::string(PELLORA_APP_DIR) + "/files/dict";
constexpr int zh = 2052, en = 1033, ja = 1041;

pellora::data::Suggester &Warm() {
    static pellora::data::Suggester s(kDict);
    static bool once = [] {
        s.Correct(en, "recieve", 5);
        s.Complete(zh, "pin", 5);
        s.Complete(ja, "べ", 5);
        return true;
    }();
    (void)once;
    return s;
}

void Complete(benchmark::State &state, int lang, const char *prefix) {
    auto &s = Warm();
    for (auto _ : state) benchmark::DoNotOptimize(s.Complete(lang, prefix, 10));
}
BENCHMARK_CAPTURE(Complete, English_con, en, "con")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Complete, English_app, en, "app")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Complete, English_s, en, "s")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Complete, Chinese_zhong, zh, "中")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Complete, Chinese_yi, zh, "一")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Complete, Pinyin_zh, zh, "zh")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Complete, Kana_ka, ja, "か")->Unit(benchmark::kMicrosecond);

void Correct(benchmark::State &state, const char *word) {
    auto &s = Warm();
    for (auto _ : state) benchmark::DoNotOptimize(s.Correct(en, word, 5));
}
BENCHMARK_CAPTURE(Correct, recieve, "recieve")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Correct, accomodate, "accomodate")->Unit(benchmark::kMicrosecond);

void Pattern(benchmark::State &state, int lang, const char *p) {
    auto &s = Warm();
    for (auto _ : state) benchmark::DoNotOptimize(s.Match(lang, p, 20));
}
BENCHMARK_CAPTURE(Pattern, colo_r, en, "colo?r")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Pattern, star_ation, en, "*ation")->Unit(benchmark::kMillisecond);

// What the first use of a language costs: opening its index and building
// the suggester's own tables.
void FirstUse(benchmark::State &state) {
    for (auto _ : state) {
        pellora::data::Suggester s(kDict);
        benchmark::DoNotOptimize(s.Correct(en, "recieve", 5));
        benchmark::DoNotOptimize(s.Complete(zh, "pin", 5));
    }
}
BENCHMARK(FirstUse)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
