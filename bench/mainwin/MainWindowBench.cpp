// Two timings of the whole window, reported as medians:
//  - one dictionary query, from the click on the mode button to the result
//    page finished loading in the browser, with the test engine answering at
//    once;
//  - program start, from starting the built program to its main window on
//    screen.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

#include "app/Browser.h"
#include "engines/EngineLibrary.h"
#include "platform/core/Paths.h"
#include "tests/testengine/TestEngineSupport.h"
#include "settings/uConst.h"
#include "app/uMain.h"

namespace {

// Runs the event loop until done() holds, as the program's own loop would.
// QTest::qWaitFor sleeps 10 ms between rounds of events, which starves the
// browser's message pump and makes every page load look seconds long.
bool RunUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > timeoutMs) loop.quit();
    });
    poll.start();
    if (!done()) loop.exec();
    return done();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Prepare(const TTestProgramFolder &folder) {
    const QString files = folder.Path() + "files/";
    QFile ini(files + "cnfg.ini");
    if (!ini.open(QIODevice::WriteOnly)) return false;
    ini.write("[url]\nNimbraHost=http://127.0.0.1:9\nManualTranslate=portal\nUpdate=http://127.0.0.1:9/u.ini\n");
    ini.close();
    return QFile::copy(PELLORA_SOURCE_DIR "/files/model.html", files + "model.html");
}

std::vector<double> QueryTimes(const TTestProgramFolder &folder, int runs) {
    SetProgramFolder(folder.Path());
    LoadEngineLibraries(folder.Path());
    StartSettingsStore();
    TVeltoMainFrm::ExitProcess = [] {};
    TTestEngine dict(DictLibrary());
    dict.SetScript({{"progress", 1},
                    {"completed", "auto"},
                    {"documents",
                     {{{"Successed", true},
                       {"EngineName", "CC-CEDICT"},
                       {"result", {{{"Cixing", "n."}, {"Explain", {"苹果", "苹果树"}}}}}},
                      {{"Successed", true},
                       {"EngineName", "WordNet"},
                       {"result", {{{"Cixing", "noun"}, {"Explain", {"fruit with red or yellow or green skin"}}}}}}}}});
    auto *w = new TVeltoMainFrm;
    bool pageLoaded = false;
    QElapsedTimer clock;
    clock.start();
    const bool trace = qEnvironmentVariableIsSet("PELLORA_BENCH_TRACE");
    QObject::connect(w->web, &TBrowser::NavigationFinished, [&](const QUrl &url, bool ok) {
        if (trace) std::printf("  %.1f ms: loaded %s %d\n", clock.nsecsElapsed() / 1e6, qPrintable(url.fileName()), ok);
        if (url.isLocalFile() && url.toLocalFile().contains("result")) pageLoaded = true;
    });
    QObject::connect(w->web, &QWebEngineView::loadStarted, [&] {
        if (trace) std::printf("  %.1f ms: load started\n", clock.nsecsElapsed() / 1e6);
    });
    w->show();
    (void)RunUntil([&] { return w->web->HasDocument() && !w->web->Busy(); }, 30000);
    std::vector<double> times;
    for (int i = 0; i < runs + 2; ++i) {
        w->cboxkey->setEditText(QStringLiteral("apple %1").arg(i));
        w->lSt->clear();
        pageLoaded = false;
        QElapsedTimer t;
        t.start();
        if (trace) std::printf("query %d at %.1f ms\n", i, clock.nsecsElapsed() / 1e6);
        w->btnDict->click();
        // Complete: the last engine's page is in and the status says so.
        (void)RunUntil([&] { return pageLoaded && w->lSt->text() == QStringLiteral("翻译完成.") && !w->web->Busy(); },
                        30000);
        if (i >= 2) times.push_back(t.nsecsElapsed() / 1e6);  // the first runs warm the browser up
    }
    delete w;
    EndSettingsStore();
    return times;
}

std::vector<double> StartTimes(const TTestProgramFolder &folder, int runs) {
    const QString program = folder.Path() + "pellora";
    QFile::copy(PELLORA_EXECUTABLE, program);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());  // an unread pipe could stall it
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(program, {});
        p.waitForStarted();
        bool shown = false;
        while (!shown && t.elapsed() < 30000) {
            QProcess x;
            x.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(p.processId())});
            x.waitForFinished();
            shown = !x.readAllStandardOutput().trimmed().isEmpty();
        }
        times.push_back(t.nsecsElapsed() / 1e6);
        p.kill();
        p.waitForFinished();
    }
    return times;
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    TTestProgramFolder folder;
    if (!folder.IsValid() || !Prepare(folder)) {
        std::fprintf(stderr, "cannot prepare a program folder\n");
        return 1;
    }
    const std::vector<double> query = QueryTimes(folder, 21);
    std::printf("query to finished result page: median %.1f ms over %zu runs (min %.1f, max %.1f)\n", Median(query),
                query.size(), *std::min_element(query.begin(), query.end()),
                *std::max_element(query.begin(), query.end()));
    const std::vector<double> start = StartTimes(folder, 7);
    std::printf("start to main window shown: median %.0f ms over %zu runs (min %.0f, max %.0f)\n", Median(start),
                start.size(), *std::min_element(start.begin(), start.end()),
                *std::max_element(start.begin(), start.end()));
    return 0;
}
