// Timings and memory of the whole window, reported as medians in one table:
//  - one dictionary query, from the click on the mode button to the result
//    page finished loading in the browser, with the test engine answering at
//    once, and queries in each mode with the shipped offline engines and
//    their dictionary data (in a child run per mode, the engines being the
//    program's own): median and 95th percentile of the first ten queries
//    after a start on a cold machine (the page cache of the dictionary
//    indexes dropped before it) and of warm queries (a second round of the
//    same queries);
//  - program start, from starting the built program (in a program folder
//    with the shipped engines and dictionary data, as installed) to its main
//    window on screen, as the X server reports its map (its query box is
//    usable from then on);
//  - from exec to the result page of a query given on the command line, in a
//    child run of this program that starts the way the program does and
//    measures from its own exec;
//  - the proportional set size (PSS) of the program's process tree (the
//    program and the browser engine's helpers) right after start, after
//    twenty queries across the three modes, and after the portal panel was
//    opened; and the same without the clean pages of the dictionary indexes
//    the tree maps (they are the system's page cache, given back whenever
//    memory is wanted); side by side with its floor, a bare window holding
//    one blank browser view (floor_window), and with GoldenDict where it is
//    installed (Debian's package goldendict), started and measured the same
//    way.
// PELLORA_BENCH_BASELINE=<program> measures another build of the program
// side by side (start time and memory).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <algorithm>
#include <chrono>
#include <cmath>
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

// The nearest-rank percentile: of ten values, the 95th is the largest.
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p / 100 * double(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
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

// The moment a process's first window is mapped, told by the X server's map
// events. Asking again and again with a spawned xdotool, as before, kept one
// of the machine's cores busy beside the program measured and added its own
// start to every figure.
class TMapWatch {
public:
    // Listens from now on: made before the program starts, it misses no map.
    TMapWatch() : FConnection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(FConnection)) return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, sizeof name - 1, name), nullptr);
        if (atom) FPidAtom = atom->atom;
        free(atom);
        xcb_flush(FConnection);
    }
    ~TMapWatch() { xcb_disconnect(FConnection); }
    TMapWatch(const TMapWatch &) = delete;
    TMapWatch &operator=(const TMapWatch &) = delete;

    // Waits until a window of process pid is mapped (or, under a window
    // manager, the frame holding one); false after timeoutMs.
    bool WaitMapped(qint64 pid, int timeoutMs) {
        if (!FPidAtom) return false;
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(FConnection)) {
                const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(e)->window : 0;
                free(e);
                if (mapped && (PidOf(window) == pid || FramedPid(window) == pid)) return true;
            }
            const qint64 left = timeoutMs - t.elapsed();
            if (left <= 0 || xcb_connection_has_error(FConnection)) return false;
            pollfd fd{xcb_get_file_descriptor(FConnection), POLLIN, 0};
            poll(&fd, 1, int(left));
        }
    }

private:
    qint64 PidOf(xcb_window_t window) {
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, window, FPidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
            pid = *static_cast<const uint32_t *>(xcb_get_property_value(r));
        free(r);
        return pid;
    }
    qint64 FramedPid(xcb_window_t frame) {
        xcb_query_tree_reply_t *r = xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, frame), nullptr);
        qint64 pid = -1;
        if (r) {
            const xcb_window_t *children = xcb_query_tree_children(r);
            for (int i = 0; i < xcb_query_tree_children_length(r) && pid < 0; ++i) pid = PidOf(children[i]);
        }
        free(r);
        return pid;
    }

    xcb_connection_t *FConnection;
    xcb_atom_t FPidAtom = 0;
};

std::vector<double> StartTimes(const QString &program, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        TMapWatch watch;
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());  // an unread pipe could stall it
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(program, {});
        if (p.waitForStarted() && watch.WaitMapped(p.processId(), 30000)) times.push_back(t.nsecsElapsed() / 1e6);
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
    // Only a page that loaded: one given up (a browser module of another
    // build, say) finishes at once and would pass for a fast start.
    QObject::connect(w->web, &TBrowser::NavigationFinished, [&](const QUrl &url, bool ok) {
        if (ok && url.isLocalFile() && url.toLocalFile().contains("result") && loaded < 0) loaded = SinceExecMs();
    });
    if (!qEnvironmentVariableIsEmpty("PELLORA_BENCH_TRACE")) {
        QObject::connect(w->web, &TBrowser::ViewReady,
                         [] { std::fprintf(stderr, "  %.1f ms: view ready\n", SinceExecMs()); });
        QObject::connect(w->web, &TBrowser::NavigationFinished, [](const QUrl &url, bool ok) {
            std::fprintf(stderr, "  %.1f ms: %s %s\n", SinceExecMs(), ok ? "loaded" : "skipped",
                         qPrintable(url.toString()));
        });
    }
    TBrowser::LoadModuleEarly();  // as the program's start does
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
    // The shipped engines alone: dictionaries that Debian packages put on
    // this machine would be indexed afresh in every run's new folder.
    text += "\r\n[dicts]\r\nSystemFolders=0\r\n";
    ini.write(text);
    ini.close();
    return QFile::copy(PELLORA_SOURCE_DIR "/files/model.html", folder + "files/model.html") &&
           QFile::link(app + "files/dict", folder + "files/dict");
}

// The child run with the shipped engines: the queries of one mode, each from
// the click on the mode button to its last page loaded and the status saying
// the query is complete, twice in a row. Prints two lines: "cold" with the
// first ten times of the first round, "warm" with the times of the second.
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
            if (!ok || !url.isLocalFile()) return;
            // The renderer's own account of the load, against the click.
            const double at = clock.nsecsElapsed() / 1e6;
            const double origin = std::chrono::duration<double, std::milli>(
                                      std::chrono::system_clock::now().time_since_epoch()).count() - at;
            w->web->page()->runJavaScript(
                QStringLiteral("(function () { var n = performance.getEntriesByType('navigation')[0];"
                               " var o = performance.timeOrigin;"
                               " return [o, o + n.responseEnd, o + n.domInteractive, o + n.domContentLoadedEventEnd,"
                               " o + n.loadEventEnd].join(' '); })()"),
                [origin](const QVariant &v) {
                    QStringList f = v.toString().split(u' ');
                    QString out;
                    for (const QString &x : f) out += QString::number(x.toDouble() - origin, 'f', 1) + u' ';
                    std::fprintf(stderr, "    renderer: start response interactive dcl load: %s\n", qPrintable(out));
                });
        });
        QObject::connect(w->web, &TBrowser::ViewReady, [&] {
            QObject::connect(w->web->page(), &QWebEnginePage::loadStarted,
                             [&] { std::fprintf(stderr, "  %.1f ms: load started\n", clock.nsecsElapsed() / 1e6); });
        });
    }
    w->show();
    (void)RunUntil([&] { return w->web->HasDocument() && !w->web->Busy(); }, 30000);
    // PELLORA_BENCH_FIRST_QUERY_AFTER=<ms>: the first query comes that much
    // later, as a user's typed one would (by default at once).
    const int pause = qEnvironmentVariableIntValue("PELLORA_BENCH_FIRST_QUERY_AFTER");
    if (pause > 0) (void)RunUntil([] { return false; }, pause);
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
    const auto mode =
        std::find_if(modes.begin(), modes.end(), [&](const TMode &m) { return m.Name == std::string(argv[3]); });
    if (mode == modes.end()) return 2;
    std::vector<double> times;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < mode->Texts.size(); ++i) {
            w->cboxkey->setEditText(mode->Texts[i]);
            w->lSt->clear();
            pageLoaded = false;
            QElapsedTimer t;
            t.start();
            clock.start();
            if (trace) std::fprintf(stderr, "%s %s\n", mode->Name, qPrintable(mode->Texts[i]));
            mode->Button->click();
            (void)RunUntil(
                [&] { return pageLoaded && w->lSt->text() == QStringLiteral("翻译完成.") && !w->web->Busy(); }, 30000);
            if (round == 1 || i < 10) times.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf(round == 0 ? "cold" : "warm");
        for (double t : times) std::printf(" %.2f", t);
        std::printf("\n");
        times.clear();
    }
    std::fflush(stdout);
    std::_Exit(0);
}

// The dictionary indexes of a program folder.
QStringList IndexFiles(const QString &folder) {
    const QString dict = folder + QStringLiteral("files/dict/");
    QStringList files;
    for (const QString &name : QDir(dict).entryList({QStringLiteral("*.idx")}, QDir::Files)) files << dict + name;
    return files;
}

// As on a machine that has not read them since it started: the page cache of
// the indexes is dropped (of the pages nobody maps; no program runs then).
void DropIndexCache(const QString &folder) {
    for (const QString &file : IndexFiles(folder)) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        (void)::fdatasync(fd);
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Per mode ("dict cold", "dict warm", ...): the times of one child run that
// starts with the indexes' cache dropped.
std::map<std::string, std::vector<double>> ShippedRuns(const QString &folder) {
    std::map<std::string, std::vector<double>> times;
    for (const char *mode : {"dict", "exam", "text"}) {
        DropIndexCache(folder);
        QProcess p;
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--shipped"), folder, QLatin1String(mode)});
        p.waitForFinished(600000);
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.trimmed().split(' ');
            for (int i = 1; i < f.size(); ++i)
                times[std::string(mode) + ' ' + f[0].toStdString()].push_back(f[i].toDouble());
        }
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

// The memory of a process tree, in MB: its proportional set size, and the
// same without the clean pages of dictionary indexes (*.idx) it maps.
struct TTreeMemory {
    double Pss = 0, PssLessIndexes = 0;
    // Processes outside the tree that map the browser engine's library: the
    // tree's share of its pages is smaller by them (another browser-engine
    // program of the machine, such as a test that runs meanwhile).
    int Sharers = 0;
};

// Whether a process maps the Qt browser engine's library.
bool MapsEngineLibrary(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore.so");
}

// The proportional set size of a process and all its descendants, read from
// /proc/<pid>/smaps. For each mapping of an index file, its clean pages' share
// (Pss less Pss_Dirty: the private clean pages whole, the shared clean ones
// divided among the processes mapping them) is left out of the second figure.
TTreeMemory TreeMemory(qint64 root) {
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
    double kb = 0, indexKb = 0;
    std::vector<qint64> todo{root};
    while (!todo.empty()) {
        const qint64 pid = todo.back();
        todo.pop_back();
        auto [b, e] = children.equal_range(pid);
        for (auto it = b; it != e; ++it) todo.push_back(it->second);
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
        if (!smaps.open(QIODevice::ReadOnly)) continue;
        bool index = false;
        double pss = 0;
        auto endMapping = [&](double pssDirty) {
            if (index) indexKb += pss - pssDirty;
            index = false;
            pss = 0;
        };
        for (const QByteArray &l : smaps.readAll().split('\n')) {
            const QList<QByteArray> f = l.simplified().split(' ');
            const auto value = [&] { return f.value(1).toDouble(); };
            if (f.value(0).endsWith(':')) {
                if (f[0] == "Pss:") {
                    kb += value();
                    pss = value();
                } else if (f[0] == "Pss_Dirty:") {
                    endMapping(value());
                }
            } else if (f.value(0).contains('-')) {  // a mapping's first line: range, ..., path
                endMapping(0);
                index = f.size() >= 6 && f.last().endsWith(".idx");
            }
        }
        endMapping(0);
    }
    std::set<qint64> tree;
    for (std::vector<qint64> more{root}; !more.empty();) {
        const qint64 pid = more.back();
        more.pop_back();
        tree.insert(pid);
        auto [b, e] = children.equal_range(pid);
        for (auto it = b; it != e; ++it) more.push_back(it->second);
    }
    int sharers = 0;
    for (const auto &[parent, pid] : children) sharers += !tree.count(pid) && MapsEngineLibrary(pid);
    return {kb / 1024, (kb - indexKb) / 1024, sharers};
}

QString VisibleWindow(qint64 pid) {
    QProcess x;
    x.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)});
    x.waitForFinished();
    return QString::fromLatin1(x.readAllStandardOutput().trimmed().split('\n').value(0));
}

void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct TMemory {
    std::vector<TTreeMemory> Start, Queries, Portal;
};

std::vector<double> Pss(const std::vector<TTreeMemory> &v) {
    std::vector<double> mb;
    for (const TTreeMemory &m : v) mb.push_back(m.Pss);
    return mb;
}

std::vector<double> PssLessIndexes(const std::vector<TTreeMemory> &v) {
    std::vector<double> mb;
    for (const TTreeMemory &m : v) mb.push_back(m.PssLessIndexes);
    return mb;
}

// Starts a program and waits until its window shows; the process id then, or
// nothing when no window showed within 30 s.
bool StartShown(QProcess &p, const QString &program, const QStringList &args = {}) {
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted()) return false;
    QElapsedTimer t;
    t.start();
    while (VisibleWindow(p.processId()).isEmpty())
        if (t.elapsed() > 30000) return false;
    return true;
}

// Starts the program, lets it settle, and reads its memory; then twenty
// queries through second starts (three modes in turn), then the portal.
TMemory MemoryRuns(const QString &program, int runs) {
    TMemory m;
    const QStringList modes{QStringLiteral("dict"), QStringLiteral("exam"), QStringLiteral("text")};
    for (int r = 0; r < runs; ++r) {
        QProcess p;
        if (!StartShown(p, program)) continue;
        const QString id = VisibleWindow(p.processId());
        Settle(4000);  // the result browser starts after the first paint
        m.Start.push_back(TreeMemory(p.processId()));
        for (int i = 0; i < 20; ++i) {
            QProcess q;
            q.setStandardOutputFile(QProcess::nullDevice());
            q.setStandardErrorFile(QProcess::nullDevice());
            q.start(program, {QStringLiteral("--mode"), modes[i % 3], QStringLiteral("apple%1").arg(i)});
            q.waitForFinished(30000);
            Settle(300);
        }
        Settle(3000);
        m.Queries.push_back(TreeMemory(p.processId()));
        // The portal button: 精准翻译 in the mode strip.
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "--window", id, "291", "49", "click", "1"});
        Settle(4000);
        m.Portal.push_back(TreeMemory(p.processId()));
        p.kill();
        p.waitForFinished();
    }
    return m;
}

// A program that shows a window and is measured as the program is: its
// memory once it settled after start (the floor window, GoldenDict).
std::vector<double> SettledPss(const QString &program, int runs) {
    std::vector<double> mb;
    for (int r = 0; r < runs; ++r) {
        QProcess p;
        if (StartShown(p, program)) {
            Settle(4000);
            mb.push_back(TreeMemory(p.processId()).Pss);
        }
        p.kill();
        p.waitForFinished();
    }
    return mb;
}

// GoldenDict, where installed: start times and memory after start, with a
// home folder of its own (settings made by a first start that is not
// measured, so each measured start is an ordinary one, as the program's).
struct TGoldenDict {
    QString Program;
    std::vector<double> Start, Pss;
};

TGoldenDict GoldenDictRuns(int runs) {
    TGoldenDict g;
    g.Program = QStandardPaths::findExecutable(QStringLiteral("goldendict"));
    if (g.Program.isEmpty()) return g;
    static QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    {
        QProcess first;
        if (StartShown(first, g.Program)) Settle(3000);
        first.terminate();  // lets it write its settings
        if (!first.waitForFinished(10000)) first.kill();
        first.waitForFinished();
        // Without dictionaries, as the program is measured without its
        // indexes' pages: on its first start GoldenDict adds the system's
        // dictionary folders (where the test setup put StarDict and dictd
        // dictionaries) and indexes them for full-text search in the
        // background, and each later start then measured 125 or 226 MB,
        // depending on how far that had come.
        QFile config(home.path() + QStringLiteral("/.config/goldendict/config"));
        if (config.open(QIODevice::ReadOnly)) {
            QString xml = QString::fromUtf8(config.readAll());
            config.close();
            xml.remove(QRegularExpression(QStringLiteral("<path [^>]*>[^<]*</path>")));
            if (config.open(QIODevice::WriteOnly | QIODevice::Truncate)) config.write(xml.toUtf8());
        }
        QDir(home.path() + QStringLiteral("/.cache/goldendict/index")).removeRecursively();
    }
    g.Start = StartTimes(g.Program, runs);
    // Three runs at least, as a median of two is their mean.
    g.Pss = SettledPss(g.Program, std::max(3, runs / 3));
    qputenv("HOME", oldHome);
    return g;
}

void Row(const char *what, const std::vector<double> &v, const char *unit) {
    if (v.empty()) {
        std::printf("| %-58s | %10s |\n", what, "n/a");
        return;
    }
    std::printf("| %-58s | %7.0f %-2s | (%zu runs, %.0f..%.0f)\n", what, Median(v), unit, v.size(),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

// Query times: median and 95th percentile.
void QueryRow(const char *what, const std::vector<double> &v) {
    if (v.empty()) {
        std::printf("| %-58s | %10s |\n", what, "n/a");
        return;
    }
    std::printf("| %-58s | %7.0f ms | p95 %.0f ms (%zu queries, %.0f..%.0f)\n", what, Median(v), Percentile(v, 95),
                v.size(), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

void Ratio(const char *what, const std::vector<double> &of, const std::vector<double> &to) {
    if (!of.empty() && !to.empty()) std::printf("| %-58s | %7.2f x  |\n", what, Median(of) / Median(to));
}

double LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it comes, also into a file
    if (argc == 3 && QByteArray(argv[1]) == "--probe") return ProbeCommandLineQuery(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--shipped") return ShippedQueries(argc, argv);
    // A runtime folder of its own: a Pellora running elsewhere for this user
    // would take every start here for a second one.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    TBrowser::PrepareEngineFlags();  // the browser runs as in the program
    QApplication app(argc, argv);
    TBrowser::SoftwareRendering();  // as the program decides it
    TTestProgramFolder folder;
    if (!folder.IsValid() || !Prepare(folder)) {
        std::fprintf(stderr, "cannot prepare a program folder\n");
        return 1;
    }
    // The program as installed: the shipped engines and their data.
    QTemporaryDir shippedDir;
    const QString shipped = shippedDir.path() + u'/';
    if (!shippedDir.isValid() || !PrepareShipped(shipped) ||
        !QFile::copy(PELLORA_EXECUTABLE, shipped + QStringLiteral("pellora"))) {
        std::fprintf(stderr, "cannot prepare a program folder with the shipped engines\n");
        return 1;
    }
    const QString program = shipped + QStringLiteral("pellora");
    const QString baseline = qEnvironmentVariable("PELLORA_BENCH_BASELINE");
    const QString baseProgram = shipped + QStringLiteral("pellora-baseline");
    if (!baseline.isEmpty()) QFile::copy(baseline, baseProgram);
    const int runs =
        qEnvironmentVariableIntValue("PELLORA_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("PELLORA_BENCH_RUNS") : 7;
    const double loadBefore = LoadAverage();

    // Memory first: PSS divides a shared page among all processes that map
    // it, so while this process and its helpers held a browser engine of
    // their own (the queries below run one in this process), a measured
    // program's share of the engine's library would be about halved.
    const TMemory memory = MemoryRuns(program, std::max(1, runs / 3));
    const std::vector<double> floor = SettledPss(QStringLiteral(FLOOR_EXECUTABLE), std::max(1, runs / 3));
    const TGoldenDict golden = GoldenDictRuns(runs);
    const std::vector<double> start = StartTimes(program, runs);
    std::vector<double> baseStart;
    TMemory baseMemory;
    if (!baseline.isEmpty()) {
        baseMemory = MemoryRuns(baseProgram, std::max(1, runs / 3));
        baseStart = StartTimes(baseProgram, runs);
    }
    const TProbe probe = ProbeRuns(folder.Path(), runs);
    auto queries = ShippedRuns(shipped);
    const std::vector<double> query = QueryTimes(folder, 21);
    std::printf("| %-58s | %10s |\n", "measure (median)", "value");
    std::printf("|%s|%s|\n", std::string(60, '-').c_str(), std::string(12, '-').c_str());
    Row("exec to visible window, query box usable", start, "ms");
    Row("exec to first paint (child run)", probe.Painted, "ms");
    Row("exec to command-line query's result page (child run)", probe.Loaded, "ms");
    QueryRow("query: Enter to loaded result page (test engine)", query);
    for (const char *mode : {"dict", "exam", "text"}) {
        const std::string name = std::string("query, shipped engines, ") + mode;
        QueryRow((name + ": first ten after a cold start").c_str(), queries[std::string(mode) + " cold"]);
        QueryRow((name + ": warm").c_str(), queries[std::string(mode) + " warm"]);
    }
    Row("process tree PSS after start", Pss(memory.Start), "MB");
    Row("  less the indexes' clean pages", PssLessIndexes(memory.Start), "MB");
    Row("process tree PSS after 20 queries, 3 modes", Pss(memory.Queries), "MB");
    Row("  less the indexes' clean pages", PssLessIndexes(memory.Queries), "MB");
    Row("process tree PSS after opening the portal", Pss(memory.Portal), "MB");
    Row("  less the indexes' clean pages", PssLessIndexes(memory.Portal), "MB");
    Row("floor: bare window with one blank browser view, PSS", floor, "MB");
    int sharers = 0;
    for (const auto *v : {&memory.Start, &memory.Queries, &memory.Portal})
        for (const TTreeMemory &m : *v) sharers = std::max(sharers, m.Sharers);
    if (sharers)
        std::printf(
            "(%d other processes mapped the browser engine's library meanwhile: the PSS above is lower by their "
            "share)\n",
            sharers);
    Ratio("after start / floor", Pss(memory.Start), floor);
    Ratio("after 20 queries / floor", Pss(memory.Queries), floor);
    Ratio("after opening the portal / floor", Pss(memory.Portal), floor);
    if (golden.Program.isEmpty()) {
        std::printf("| %-58s | %10s |\n", "GoldenDict (not installed: apt install goldendict)", "n/a");
    } else {
        Row("GoldenDict: exec to visible window", golden.Start, "ms");
        Row("GoldenDict: process tree PSS after start", golden.Pss, "MB");
        Ratio("exec to visible window / GoldenDict's", start, golden.Start);
        Ratio("less the indexes' clean pages, after start / GoldenDict", PssLessIndexes(memory.Start), golden.Pss);
        Ratio("less the indexes' clean pages, after 20 queries / GoldenDict", PssLessIndexes(memory.Queries),
              golden.Pss);
    }
    if (!baseline.isEmpty()) {
        Row("baseline: exec to visible window", baseStart, "ms");
        Row("baseline: process tree PSS after start", Pss(baseMemory.Start), "MB");
        Row("baseline: process tree PSS after 20 queries", Pss(baseMemory.Queries), "MB");
        Row("baseline: process tree PSS after opening the portal", Pss(baseMemory.Portal), "MB");
    }
    std::printf("load average (1 min) before: %.2f, after: %.2f\n", loadBefore, LoadAverage());
    return 0;
}
