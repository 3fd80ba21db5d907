// A language model's answer streamed into the window, against a stand-in
// server on 127.0.0.1 that sends 2,000 tokens, one event each, 2 ms apart:
//  - first words: from the server sending its first token to the first
//    result page holding text loaded in the browser;
//  - the longest pause of the main thread while the answer streams in (a
//    5 ms timer's largest gap, less its interval);
//  - a new query during the stream: how long starting it takes on the main
//    thread, which cancels the running one (its request ends at the
//    transfer's next look at the cancel flag, every 20 ms at most).
// Runs with the shipped libTextTranslate.so; under a display, e.g.
//   xvfb-run -a build/bench/mainwin/stream_bench
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/Browser.h"
#include "app/uMain.h"
#include "tests/support/InProcessProgram.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/Wait.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Events(int tokens) {
    std::string out;
    for (int i = 0; i < tokens; ++i) {
        nlohmann::json chunk = {
            {"choices", {{{"index", 0}, {"delta", {{"content", i % 40 == 39 ? "。\n" : "字"}}}, {"finish_reason", nullptr}}}}};
        out += "data: " + chunk.dump() + "\n\n";
    }
    return out + "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
}

bool PrepareFolder(const QString &folder, const std::string &serverUrl) {
    const QString app = QFileInfo(QStringLiteral(PELLORA_EXECUTABLE)).absolutePath() + u'/';
    if (!QDir(folder).mkpath(QStringLiteral("files"))) return false;
    for (const QString &lib : QDir(app).entryList({QStringLiteral("lib*.so")}, QDir::Files))
        if (!QFile::copy(app + lib, folder + lib)) return false;
    QFile ini(folder + "files/cnfg.ini");
    if (!ini.open(QIODevice::WriteOnly)) return false;
    ini.write(("[url]\nNimbraHost=http://127.0.0.1:9\nManualTranslate=portal\nUpdate=http://127.0.0.1:9/u.ini\n"
               "[TextTS]\n逐词直译=0\n大模型翻译=1\n[大模型翻译]\nBaseUrl=" +
               serverUrl + "\nModel=m\n")
                  .c_str());
    ini.close();
    return QFile::copy(PELLORA_SOURCE_DIR "/files/model.html", folder + "files/model.html");
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char **argv) {
    TBrowser::PrepareEngineFlags();
    QApplication app(argc, argv);
    TBrowser::SoftwareRendering();
    std::atomic<Clock::rep> firstToken{0};
    const std::string body = Events(2000);
    LocalHttpServer server([&](const LocalHttpServer::Request &) {
        firstToken = Clock::now().time_since_epoch().count();  // the first piece goes out right after
        const std::size_t event = body.find("\n\n") + 2;
        return LocalHttpServer::Reply::Ok(body)
            .Header("Content-Type", "text/event-stream")
            .Slowly(event, std::chrono::milliseconds(2));
    });
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    if (!dir.isValid() || !PrepareFolder(folder, server.Url("/v1"))) {
        std::fprintf(stderr, "cannot prepare a program folder\n");
        return 1;
    }
    StartProgramParts(folder);
    auto *w = new TVeltoMainFrm;
    w->show();
    (void)WaitUntil([&] { return w->web->HasDocument() && !w->web->Busy(); }, 30000);

    Clock::time_point firstWords{};
    QObject::connect(w->web, &TBrowser::NavigationFinished, [&](const QUrl &url, bool ok) {
        if (ok && firstWords == Clock::time_point{} && url.toLocalFile().contains("result")) firstWords = Clock::now();
    });
    // The main thread's pauses: gaps between the ticks of a 5 ms timer.
    double longestGap = 0;
    bool watching = false;
    QElapsedTimer tick;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (watching) longestGap = std::max(longestGap, tick.nsecsElapsed() / 1e6 - 5);
        tick.restart();
    });
    tick.start();
    ticker.start();

    watching = true;
    w->StartText(QStringLiteral("Write a long story."));
    (void)WaitUntil([&] { return w->lSt->text() == QStringLiteral("翻译完成."); }, 120000);
    watching = false;
    const bool complete = w->lSt->text() == QStringLiteral("翻译完成.");
    const double toFirstWords = Ms(firstWords - Clock::time_point(Clock::duration(firstToken.load())));

    // A new query half-way through a stream.
    firstToken = 0;
    w->StartText(QStringLiteral("Another long story."));
    (void)WaitUntil([&] { return w->lSt->text() == QStringLiteral("正在接收回答..."); }, 60000);
    RunEventsFor(500);
    const auto before = Clock::now();
    w->StartText(QStringLiteral("A third one."));
    const double startMs = Ms(Clock::now() - before);
    (void)WaitUntil([&] { return w->lSt->text() == QStringLiteral("翻译完成."); }, 120000);

    std::printf("| %-62s | %10s |\n", "measure (2,000 tokens, 2 ms apart)", "value");
    std::printf("|%s|%s|\n", std::string(64, '-').c_str(), std::string(12, '-').c_str());
    std::printf("| %-62s | %7.1f ms |\n", "server's first token to first words loaded in the page", toFirstWords);
    std::printf("| %-62s | %7.1f ms |\n", "longest main-thread pause while streaming", longestGap);
    std::printf("| %-62s | %7.1f ms |\n", "new query during a stream: start on the main thread", startMs);
    std::printf("| %-62s | %10s |\n", "answer complete", complete ? "yes" : "NO");
    delete w;
    EndSettingsStore();
    return 0;
}
