// Screen text: a warm reading of a 600 × 100 region (the engine and its
// language data loaded before), side by side with the `tesseract` command on
// the same picture (which loads its data for every picture, as a script
// calling it would). Run: build/bench/ocr/ocr_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "ocr/OcrEngine.h"
#include "ocr/OcrText.h"
#include "tests/ocr/OcrRender.h"

namespace {

struct TRegion {
    const char *Languages;
    const char *Family;
    QStringList Lines;
};

const TRegion kRegions[] = {
    {"en+zh", "DejaVu Sans", {"Pictures, videos and games show text that", "cannot be selected, so we read it."}},
    {"zh", "Noto Sans CJK SC", {"图片、视频和游戏里的文字不能选中，", "所以我们从屏幕上把它读出来。"}},
};

QImage Region(const TRegion &r) { return RenderScreenText(r.Lines, 16, false, r.Family, QSize(600, 100)); }

void Warm(benchmark::State &state) {
    const TRegion &r = kRegions[state.range(0)];
    const QImage image = Region(r);
    TOcrEngine engine(PELLORA_APP_DIR);
    engine.Read(image, r.Languages);  // loads the module and the data
    for (auto _ : state) benchmark::DoNotOptimize(engine.Read(image, r.Languages));
    state.SetLabel(r.Languages);
}

void Command(benchmark::State &state) {
    const TRegion &r = kRegions[state.range(0)];
    QTemporaryDir dir;
    const QString file = dir.filePath("region.png");
    Region(r).save(file);
    const QString names = ParseOcrLanguages(r.Languages, nullptr).value();
    for (auto _ : state) {
        QProcess p;
        p.start("tesseract", {file, "-", "-l", names, "--psm", "6"});
        p.waitForFinished(120000);
    }
    state.SetLabel(r.Languages);
}

}  // namespace

BENCHMARK(Warm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(Command)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char **argv) {
    TOcrEngine::LimitThreads();  // as the program does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);  // fonts for drawing the regions
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
