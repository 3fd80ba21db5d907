// Timings and memory of the whole window, reported as medians in one table:
//  - one dictionary query, from the click on the mode button to the result
//    page finished loading in the browser, with the test engine answering at
//    once, and queries in each mode with the shipped offline engines and
//    their dictionary data (in a child run, the engines being the program's
//    own);
//  - program start, from starting the built program to its main window on
//    screen (its query box is usable from then on);
//  - from exec to the result page of a query given on the command line, in a
//    child run of this program that starts the way the program does and
//    measures from its own exec;
//  - the proportional set size of the program's process tree (the program
//    and the browser engine's helpers) right after start, after twenty
//    queries across the three modes, and after the portal panel was opened;
//    side by side with its floor, a bare window holding one blank browser
//    view (floor_window).
// PELLORA_BENCH_BASELINE=<program> measures another build of the program
// side by side (start time and memory).
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "app/Browser.h"
#include "app/uMain.h"
#include "engines/EngineLibrary.h"
#include "platform/core/Paths.h"
#include "settings/uConst.h"
#include "tests/support/InProcessProgram.h"
#include "tests/testengine/TestEngineSupport.h"

#include <QTemporaryDir>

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
    StartProgramParts(folder.Path());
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
    const bool trace = !qEnvironmentVariableIsEmpty("PELLORA_BENCH_TRACE");
    QObject::connect(w->web, &TBrowser::NavigationFinished, [&](const QUrl &url, bool ok) {
        if (trace) std::printf("  %.1f ms: loaded %s %d\n", clock.nsecsElapsed() / 1e6, qPrintable(url.fileName()), ok);
        if (url.isLocalFile() && url.toLocalFile().contains("result")) pageLoaded = true;
    });
    QObject::connect(w->web, &TBrowser::ViewReady, [&] {
        if (trace) std::printf("  %.1f ms: view ready\n", clock.nsecsElapsed() / 1e6);
    });
    // With PELLORA_BENCH_TRACE: when the engine's answers reach the window,
    // and how long the window takes to make and write their pages.
    struct TResultWatch : QObject {
        QElapsedTimer *Clock;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == WM_DICTRESULT) {
                std::printf("  %.1f ms: answer\n", Clock->nsecsElapsed() / 1e6);
                QTimer::singleShot(0,
                                   [c = Clock] { std::printf("  %.1f ms: page written\n", c->nsecsElapsed() / 1e6); });
            }
            return false;
        }
    } resultWatch;
    resultWatch.Clock = &clock;
    if (trace) w->installEventFilter(&resultWatch);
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

std::vector<double> StartTimes(const QString &program, int runs) {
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

// Milliseconds since this process was exec'ed (10 ms resolution: the kernel
// keeps a process's start in clock ticks).
double SinceExecMs() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = f.value(19).toDouble();  // field 22 of the whole line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (now.tv_sec + now.tv_nsec / 1e9) * 1000 - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

// The child run: starts like the program (engines, settings, window), runs a
// command-line dictionary query once the window is set up, and prints the
// time from its exec to the window's first paint and to the loaded page.
int ProbeCommandLineQuery(int argc, char **argv) {
    TBrowser::PrepareEngineFlags();
    QApplication app(argc, argv);
    TBrowser::SoftwareRendering();  // as the program decides it
    StartProgramParts(QString::fromLocal8Bit(argv[2]));
    TTestEngine dict(DictLibrary());
    dict.SetScript({{"completed", "auto"},
                    {"documents",
                     {{{"Successed", true},
                       {"EngineName", "CC-CEDICT"},
                       {"result", {{{"Cixing", "n."}, {"Explain", {"苹果"}}}}}}}}});
    auto *w = new TVeltoMainFrm;
    double painted = -1, loaded = -1;
    struct TPaintWatch : QObject {
        double *At;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Paint && *At < 0) *At = SinceExecMs();
            return false;
        }
    } watch;
    watch.At = &painted;
    w->installEventFilter(&watch);
    QObject::connect(w->web, &TBrowser::NavigationFinished, [&](const QUrl &url, bool) {
        if (url.isLocalFile() && url.toLocalFile().contains("result") && loaded < 0) loaded = SinceExecMs();
    });
    w->show();
    w->WhenSetUp([w] { w->RunCommandLineQuery(QStringLiteral("dict"), 0, 0, QStringLiteral("apple")); });
    (void)RunUntil([&] { return loaded >= 0; }, 60000);
    std::printf("%.1f %.1f\n", painted, loaded);
    std::fflush(stdout);
    std::_Exit(0);  // as the program ends
}

// A program folder with the shipped engine libraries, settings and
// dictionary data of the build (the data linked, not copied). Every address
// in the settings is a closed local port: nothing leaves the machine.
bool PrepareShipped(const QString &folder) {
    const QString app = QFileInfo(QStringLiteral(PELLORA_EXECUTABLE)).absolutePath() + u'/';
    if (!QDir(folder).mkpath(QStringLiteral("files"))) return false;
    for (const QString &lib : QDir(app).entryList({QStringLiteral("lib*.so")}, QDir::Files))
        if (!QFile::copy(app + lib, folder + lib)) return false;
    QFile shipped(QStringLiteral(PELLORA_SOURCE_DIR "/files/cnfg.ini"));
    QFile ini(folder + "files/cnfg.ini");
    if (!shipped.open(QIODevice::ReadOnly) || !ini.open(QIODevice::WriteOnly)) return false;
    QByteArray text = shipped.readAll();
    text.replace("https://portal.pellora.example", "http://127.0.0.1:9");
    text.replace("https://update.pellora.example/velto.ini", "http://127.0.0.1:9/u.ini");
    ini.write(text);
    ini.close();
    return QFile::copy(PELLORA_SOURCE_DIR "/files/model.html", folder + "files/model.html") &&
           QFile::link(app + "files/dict", folder + "files/dict");
}

// The child run with the shipped engines: queries in each mode, each from the
// click on the mode button to its last page loaded and the status saying the
// query is complete. Prints one line per mode: its name and the times.
int ShippedQueries(int argc, char **argv) {
    TBrowser::PrepareEngineFlags();
    QApplication app(argc, argv);
    TBrowser::SoftwareRendering();  // as the program decides it
    StartProgramParts(QString::fromLocal8Bit(argv[2]));
    auto *w = new TVeltoMainFrm;
    bool pageLoaded = false;
    QObject::connect(w->web, &TBrowser::NavigationFinished, [&](const QUrl &url, bool ok) {
        if (ok && url.isLocalFile() && url.toLocalFile().contains("result")) pageLoaded = true;
    });
    // With PELLORA_BENCH_TRACE: when each answer and each finished load come.
    QElapsedTimer clock;
    const bool trace = !qEnvironmentVariableIsEmpty("PELLORA_BENCH_TRACE");
    struct TResultWatch : QObject {
        QElapsedTimer *Clock;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() >= WM_TEXTRESULT && e->type() <= WM_EXAMRESULT)
                std::fprintf(stderr, "  %.1f ms: answer\n", Clock->nsecsElapsed() / 1e6);
            return false;
        }
    } resultWatch;
    resultWatch.Clock = &clock;
    if (trace) {
        w->installEventFilter(&resultWatch);
        QObject::connect(w->web, &TBrowser::NavigationFinished, [&](const QUrl &url, bool ok) {
            std::fprintf(stderr, "  %.1f ms: %s %s\n", clock.nsecsElapsed() / 1e6, ok ? "loaded" : "skipped",
                         qPrintable(url.fileName()));
        });
    }
    w->show();
    (void)RunUntil([&] { return w->web->HasDocument() && !w->web->Busy(); }, 30000);
    struct TMode {
        const char *Name;
        QToolButton *Button;
        QStringList Texts;
    };
    const std::vector<TMode> modes{
        {"dict", w->btnDict, {"apple", "run",   "take", "beautiful", "government", "ran",  "children", "looked",
                              "set",   "light", "bank", "computer",  "happily",    "went", "苹果",     "学习",
                              "中国",  "电脑",  "打",   "行",        "漂亮",       "经济"}},
        {"exam", w->btnExam, {"take off",   "look after", "apple",      "give up", "in order to", "run",
                              "as soon as", "make up",    "学习",       "中国",    "by the way",  "turn on",
                              "get along",  "bank",       "at least",   "light",   "电脑",        "set up",
                              "go on",      "keep",       "break down", "well"}},
        {"text",
         w->btnText,
         {"I like apples.",
          "The weather is nice today.",
          "He runs every morning.",
          "Where is the station?",
          "我喜欢苹果。",
          "今天天气很好。",
          "She bought a new computer.",
          "We are learning Chinese.",
          "The children went to school.",
          "Thank you very much.",
          "他每天早上跑步。",
          "这本书很有意思。",
          "Can you help me?",
          "I will call you tomorrow.",
          "The bank is closed.",
          "我们明天见。",
          "The light is too bright.",
          "He looked at the sky.",
          "请给我一杯水。",
          "My father is a doctor.",
          "It is raining.",
          "我在学习。"}},
    };
    for (const TMode &mode : modes) {
        std::vector<double> times;
        for (int i = 0; i < mode.Texts.size(); ++i) {
            w->cboxkey->setEditText(mode.Texts[i]);
            w->lSt->clear();
            pageLoaded = false;
            QElapsedTimer t;
            t.start();
            clock.start();
            if (trace) std::fprintf(stderr, "%s %s\n", mode.Name, qPrintable(mode.Texts[i]));
            mode.Button->click();
            (void)RunUntil(
                [&] { return pageLoaded && w->lSt->text() == QStringLiteral("翻译完成.") && !w->web->Busy(); }, 30000);
            if (i >= 2) times.push_back(t.nsecsElapsed() / 1e6);  // the first runs warm the browser up
        }
        std::printf("%s", mode.Name);
        for (double t : times) std::printf(" %.2f", t);
        std::printf("\n");
    }
    std::fflush(stdout);
    std::_Exit(0);
}

std::map<std::string, std::vector<double>> ShippedRuns() {
    std::map<std::string, std::vector<double>> times;
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    if (!dir.isValid() || !PrepareShipped(folder)) {
        std::fprintf(stderr, "cannot prepare a program folder with the shipped engines\n");
        return times;
    }
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--shipped"), folder});
    p.waitForFinished(600000);
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        for (int i = 1; i < f.size(); ++i) times[f[0].toStdString()].push_back(f[i].toDouble());
    }
    return times;
}

struct TProbe {
    std::vector<double> Painted, Loaded;
};

TProbe ProbeRuns(const QString &folder, int runs) {
    TProbe r;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe"), folder});
        p.waitForFinished(120000);
        const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
        if (f.size() == 2) {
            r.Painted.push_back(f[0].toDouble());
            r.Loaded.push_back(f[1].toDouble());
        }
    }
    return r;
}

// Proportional set size in MB of a process and all its descendants.
double TreePssMb(qint64 root) {
    std::multimap<qint64, qint64> children;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        children.insert({f.value(1).toLongLong(), pid});
    }
    double kb = 0;
    std::vector<qint64> todo{root};
    while (!todo.empty()) {
        const qint64 pid = todo.back();
        todo.pop_back();
        auto [b, e] = children.equal_range(pid);
        for (auto it = b; it != e; ++it) todo.push_back(it->second);
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &l : rollup.readAll().split('\n'))
            if (l.startsWith("Pss:")) kb += l.mid(4).trimmed().split(' ').value(0).toDouble();
    }
    return kb / 1024;
}

QString VisibleWindow(qint64 pid) {
    QProcess x;
    x.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)});
    x.waitForFinished();
    return QString::fromLatin1(x.readAllStandardOutput().trimmed().split('\n').value(0));
}

void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct TMemory {
    std::vector<double> Start, Queries, Portal;
};

// Starts the program, lets it settle, and reads its memory; then twenty
// queries through second starts (three modes in turn), then the portal.
TMemory MemoryRuns(const QString &program, int runs) {
    TMemory m;
    const QStringList modes{QStringLiteral("dict"), QStringLiteral("exam"), QStringLiteral("text")};
    for (int r = 0; r < runs; ++r) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, {});
        p.waitForStarted();
        QElapsedTimer t;
        t.start();
        QString id;
        while (id.isEmpty() && t.elapsed() < 30000) id = VisibleWindow(p.processId());
        Settle(4000);  // the result browser starts after the first paint
        m.Start.push_back(TreePssMb(p.processId()));
        for (int i = 0; i < 20; ++i) {
            QProcess q;
            q.setStandardOutputFile(QProcess::nullDevice());
            q.setStandardErrorFile(QProcess::nullDevice());
            q.start(program, {QStringLiteral("--mode"), modes[i % 3], QStringLiteral("apple%1").arg(i)});
            q.waitForFinished(30000);
            Settle(300);
        }
        Settle(3000);
        m.Queries.push_back(TreePssMb(p.processId()));
        // The portal button: 精准翻译 in the mode strip.
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "--window", id, "291", "49", "click", "1"});
        Settle(4000);
        m.Portal.push_back(TreePssMb(p.processId()));
        p.kill();
        p.waitForFinished();
    }
    return m;
}

// The floor: the bare window with one blank browser view, started and left
// to settle as the program is.
std::vector<double> FloorRuns(int runs) {
    std::vector<double> mb;
    for (int r = 0; r < runs; ++r) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QStringLiteral(FLOOR_EXECUTABLE), {});
        p.waitForStarted();
        QElapsedTimer t;
        t.start();
        while (VisibleWindow(p.processId()).isEmpty() && t.elapsed() < 30000) Settle(50);
        Settle(4000);
        mb.push_back(TreePssMb(p.processId()));
        p.kill();
        p.waitForFinished();
    }
    return mb;
}

void Row(const char *what, const std::vector<double> &v, const char *unit) {
    if (v.empty()) {
        std::printf("| %-58s | %10s |\n", what, "n/a");
        return;
    }
    std::printf("| %-58s | %7.0f %-2s | (%zu runs, %.0f..%.0f)\n", what, Median(v), unit, v.size(),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it comes, also into a file
    if (argc == 3 && QByteArray(argv[1]) == "--probe") return ProbeCommandLineQuery(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--shipped") return ShippedQueries(argc, argv);
    TBrowser::PrepareEngineFlags();  // the browser runs as in the program
    QApplication app(argc, argv);
    TBrowser::SoftwareRendering();  // as the program decides it
    TTestProgramFolder folder;
    if (!folder.IsValid() || !Prepare(folder)) {
        std::fprintf(stderr, "cannot prepare a program folder\n");
        return 1;
    }
    const QString program = folder.Path() + "pellora";
    QFile::copy(PELLORA_EXECUTABLE, program);
    const QString baseline = qEnvironmentVariable("PELLORA_BENCH_BASELINE");
    const QString baseProgram = folder.Path() + "pellora-baseline";
    if (!baseline.isEmpty()) QFile::copy(baseline, baseProgram);
    const int runs =
        qEnvironmentVariableIntValue("PELLORA_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("PELLORA_BENCH_RUNS") : 7;

    const std::vector<double> query = QueryTimes(folder, 21);
    const TProbe probe = ProbeRuns(folder.Path(), runs);
    const std::vector<double> start = StartTimes(program, runs);
    auto shipped = ShippedRuns();
    const TMemory memory = MemoryRuns(program, std::max(1, runs / 3));
    const std::vector<double> floor = FloorRuns(std::max(1, runs / 3));
    std::vector<double> baseStart;
    TMemory baseMemory;
    if (!baseline.isEmpty()) {
        baseStart = StartTimes(baseProgram, runs);
        baseMemory = MemoryRuns(baseProgram, std::max(1, runs / 3));
    }
    std::printf("| %-58s | %10s |\n", "measure (median)", "value");
    std::printf("|%s|%s|\n", std::string(60, '-').c_str(), std::string(12, '-').c_str());
    Row("exec to visible window, query box usable", start, "ms");
    Row("exec to first paint (child run)", probe.Painted, "ms");
    Row("exec to command-line query's result page (child run)", probe.Loaded, "ms");
    Row("query: Enter to loaded result page (test engine)", query, "ms");
    Row("query, shipped engines: dictionary mode", shipped["dict"], "ms");
    Row("query, shipped engines: example sentence mode", shipped["exam"], "ms");
    Row("query, shipped engines: text mode", shipped["text"], "ms");
    Row("process tree PSS after start", memory.Start, "MB");
    Row("process tree PSS after 20 queries, 3 modes", memory.Queries, "MB");
    Row("process tree PSS after opening the portal", memory.Portal, "MB");
    Row("floor: bare window with one blank browser view, PSS", floor, "MB");
    if (!floor.empty() && !memory.Start.empty()) {
        const double f = Median(floor);
        std::printf("| %-58s | %7.2f x  |\n", "after start / floor", Median(memory.Start) / f);
        std::printf("| %-58s | %7.2f x  |\n", "after 20 queries / floor", Median(memory.Queries) / f);
        std::printf("| %-58s | %7.2f x  |\n", "after opening the portal / floor", Median(memory.Portal) / f);
    }
    if (!baseline.isEmpty()) {
        Row("baseline: exec to visible window", baseStart, "ms");
        Row("baseline: process tree PSS after start", baseMemory.Start, "MB");
        Row("baseline: process tree PSS after 20 queries", baseMemory.Queries, "MB");
        Row("baseline: process tree PSS after opening the portal", baseMemory.Portal, "MB");
    }
    return 0;
}
