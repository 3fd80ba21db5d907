// The settings store with a large engine section: loading and saving grow
// with the size of the file, not with its square.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/core/Paths.h"
#include "settings/uConst.h"

namespace {

// A program folder whose files/cnfg.ini has a [DictTS] section of n keys.
struct Folder {
    explicit Folder(int keys) {
        QDir(Dir.path()).mkdir("files");
        QByteArray content = "[cfg]\r\nlangsrc=1033\r\n[DictTS]\r\n";
        for (int i = 0; i < keys; ++i) content += "Engine" + QByteArray::number(i) + "=1\r\n";
        QFile f(Dir.filePath("files/cnfg.ini"));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        SetProgramFolder(Dir.path());
    }
    ~Folder() { SetProgramFolder(QString()); }
    QTemporaryDir Dir;
};

void BM_LoadSysCfg(benchmark::State &state) {
    Folder folder(int(state.range(0)));
    for (auto _ : state) {
        TSysCfg cfg;
        LoadSysCfg(cfg);
        benchmark::DoNotOptimize(cfg.DictTS.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadSysCfg)->RangeMultiplier(4)->Range(1000, 16000)->Complexity(benchmark::oN);

void BM_SaveSysCfg(benchmark::State &state) {
    Folder folder(int(state.range(0)));
    TSysCfg cfg;
    LoadSysCfg(cfg);
    for (auto _ : state) SaveSysCfg(cfg);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveSysCfg)->RangeMultiplier(4)->Range(1000, 16000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
