// The built program run as a user runs it, for the end-to-end tests: a copy
// in a temporary program folder, a display of its own with a window manager,
// and its windows found and driven with xdotool.
//
// The targets that include this define PELLORA_EXECUTABLE (the built
// program), PELLORA_SOURCE_DIR and XDOTOOL.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <string>

inline QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Output of a short helper command, whatever its exit code.
inline QString Tool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Runs xdotool with args; its output, also when it reports an error: a
// search over all windows fails when one of them goes away meanwhile, and
// still lists the ones it found.
inline QString Xdo(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral(XDOTOOL), args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Presses and releases `key` in `window` as the keyboard does. Never with
// xdotool's `key --window`: it chooses per event, and sends the press as the
// keyboard does while the window has the focus but the release, once a window
// that closed on the press has lost it, to that window alone; the key then
// stays down on the display and repeats into whatever opens next.
inline void PressKeyIn(const QString &window, const QString &key) {
    Xdo({"windowactivate", "--sync", window});
    Xdo({"key", key});
}

// Waits for a condition on another process, looking every 50 ms. The
// program waited for needs no events of ours, so sleeping between looks is
// right here; the window tests in this process wait with Wait.h instead.
template <class F>
bool PollUntil(F condition, int timeoutMs = 40000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

// Visible top-level windows of a process.
inline QStringList VisibleWindows(qint64 pid) {
    return Xdo({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n', Qt::SkipEmptyParts);
}

// "408x570", the size of a window.
inline QString WindowSize(const QString &id) {
    const QString info = Xdo({"getwindowgeometry", id});
    const qsizetype at = info.indexOf("Geometry: ");
    return at < 0 ? QString() : info.mid(at + 10).trimmed();
}

inline QString WindowName(const QString &id) { return Xdo({"getwindowname", id}); }

// The main window of a process: its visible window of the design size.
inline QString MainWindow(qint64 pid) {
    for (const QString &id : VisibleWindows(pid))
        if (WindowSize(id) == "408x570") return id;
    return {};
}

// What a process shows, for failure messages.
inline std::string Describe(qint64 pid) {
    QString out;
    for (const QString &id : VisibleWindows(pid))
        out += id + u' ' + WindowSize(id) + u' ' + WindowName(id) + QStringLiteral("; ");
    return out.toStdString();
}

// For failure messages about a process that seems stuck: where its threads
// are (when gdb is at hand).
inline QString StacksOf(qint64 pid) {
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"), {"-p", QString::number(pid), "-batch", "-ex", "thread apply all bt 12"});
    if (!gdb.waitForFinished(60000)) return {};
    return QStringLiteral("\nstacks:\n") + QString::fromLocal8Bit(gdb.readAllStandardOutput());
}

// For failure messages about a program that shows nothing: its windows,
// shown or not, and where its threads are.
inline std::string HiddenState(qint64 pid) {
    QString out = QStringLiteral("all windows: ");
    for (const QString &id : Xdo({"search", "--pid", QString::number(pid)}).split('\n', Qt::SkipEmptyParts))
        out += id + u' ' + WindowSize(id) + u' ' + WindowName(id) + QStringLiteral("; ");
    return (out + StacksOf(pid)).toStdString();
}

// Copies the built program and its page template into a program folder
// (one made by TTestProgramFolder, with the test engine in place).
inline bool InstallProgram(const QString &folder) {
    return QFile::copy(QStringLiteral(PELLORA_EXECUTABLE), folder + QStringLiteral("pellora")) &&
           QFile::copy(QStringLiteral(PELLORA_SOURCE_DIR "/files/model.html"),
                       folder + QStringLiteral("files/model.html"));
}

// The environment for a started program, with a runtime folder of its own,
// so that no other running Pellora takes the start for a second one.
inline QProcessEnvironment WithRuntimeFolder(const QString &runtime,
                                             QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime);
    return env;
}

// A display and a window manager of one test's own (Xvfb and openbox), so
// that nothing one test leaves behind (focus, stacking, window states)
// reaches the next one. DISPLAY points at it while it runs.
class TOwnDisplay {
public:
    TOwnDisplay() = default;
    TOwnDisplay(const TOwnDisplay &) = delete;
    TOwnDisplay &operator=(const TOwnDisplay &) = delete;
    ~TOwnDisplay() { Stop(); }

    bool Start() {
        // Helpers' chatter goes nowhere: an unread pipe that fills up would
        // stop the process writing to it.
        FDisplay = new QProcess;
        FDisplay->setStandardErrorFile(QProcess::nullDevice());
        // -noreset: an X server resets when its last client leaves, and a
        // window manager still connecting then finds no display. The polls
        // below (xprop) are such clients until openbox has connected.
        FDisplay->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        if (!FDisplay->waitForStarted()) return Failed("Xvfb did not start: " + FDisplay->errorString());
        if (!PollUntil([this] {
                FDisplay->waitForReadyRead(50);
                return FDisplay->canReadLine() || FDisplay->state() == QProcess::NotRunning;
            }) ||
            !FDisplay->canReadLine())
            return Failed("Xvfb named no display");
        FOldDisplay = qgetenv("DISPLAY");
        FDisplaySet = true;
        qputenv("DISPLAY", ":" + FDisplay->readLine().trimmed());
        FWindowManager = new QProcess;
        // What it prints (its messages go to either stream) is kept for a
        // failure message.
        FWindowManagerErrors.open();
        FWindowManager->setProcessChannelMode(QProcess::MergedChannels);
        FWindowManager->setStandardOutputFile(FWindowManagerErrors.fileName());
        FWindowManager->start("openbox", {"--sm-disable"});
        if (!FWindowManager->waitForStarted()) return Failed("openbox did not start: " + FWindowManager->errorString());
        // The window manager claims the display (_NET_SUPPORTING_WM_CHECK)
        // before it has finished starting; a window mapped in between may stay
        // unmanaged and unseen. Its client list comes at the end of its start.
        // (xprop says "not found" of a property not set, and "no such atom"
        // while no client has named it yet: only the typed value counts.)
        QString check, clients;
        if (PollUntil([&] {
                check = Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
                clients = Tool("xprop", {"-root", "_NET_CLIENT_LIST"});
                // Nothing here runs the event loop: this asks whether it ended.
                FWindowManager->waitForFinished(0);
                return (check.contains("(WINDOW)") && clients.contains("(WINDOW)")) ||
                       FWindowManager->state() == QProcess::NotRunning;
            }) &&
            FWindowManager->state() == QProcess::Running)
            return true;
        // Nothing here runs the event loop: ask the processes how they are.
        FWindowManager->waitForFinished(0);
        FDisplay->waitForFinished(0);
        QFile errors(FWindowManagerErrors.fileName());
        const QString said = errors.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(errors.readAll()) : QString();
        QFile sockets(QStringLiteral("/proc/net/unix"));
        QString listening;
        if (sockets.open(QIODevice::ReadOnly))
            for (const QByteArray &line : sockets.readAll().split('\n'))
                if (line.contains("X11-unix")) listening += QString::fromLatin1(line.mid(line.lastIndexOf(' ') + 1)) + u' ';
        return Failed(QString("Xvfb %1; openbox said \"%2\"; X sockets: %3; ")
                          .arg(FDisplay->state() == QProcess::Running ? QString("running") : QString("ended"), said,
                               listening) +
                      QString("openbox %1 on %2; xprop said \"%3\" and \"%4\"")
                          .arg(FWindowManager->state() == QProcess::Running
                                   ? QString("still starting")
                                   : "ended with " + QString::number(FWindowManager->exitCode()))
                          .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")), check, clients) +
                      (FWindowManager->state() == QProcess::Running ? StacksOf(FWindowManager->processId())
                                                                    : QString()));
    }
    // Why Start failed.
    QString Why() const { return FWhy; }

    void Stop() {
        for (QProcess *p : {FWindowManager, FDisplay}) {
            if (!p) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        FWindowManager = FDisplay = nullptr;
        if (FDisplaySet) qputenv("DISPLAY", FOldDisplay);
        FDisplaySet = false;
    }

private:
    bool Failed(const QString &why) {
        FWhy = why;
        return false;
    }
    QString FWhy;
    QTemporaryFile FWindowManagerErrors;
    QProcess *FDisplay = nullptr;
    QProcess *FWindowManager = nullptr;
    QByteArray FOldDisplay;
    bool FDisplaySet = false;
};
