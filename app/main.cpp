// Program start: engine libraries, settings, one instance per user, the main
// window and its message loop.
#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "engines/EngineLibrary.h"
#include "platform/core/FileError.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PelloraApplication.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/SingleInstance.h"
#include "settings/uConst.h"
#include "app/uMain.h"

namespace {
// Qt's own complaint about a missing display is a wall of plugin errors;
// say it in one line instead.
bool DisplayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// The end of a second start: the modules' end steps in reverse order of
// their start; the settings store writes the settings file back.
int OrdinaryEnd() {
    DoneThreadServices();
    try {
        EndSettingsStore();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pellora: %s\n", e.what());
    }
    return 0;
}
}  // namespace

int main(int argc, char **argv) {
    if (!DisplayAvailable()) {
        std::fputs("pellora: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "start Pellora from a desktop session.\n",
                   stderr);
        return 1;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // wanted by the browser
    TPelloraApplication app(argc, argv);

    // The engine libraries come first, as if the system loader bound them.
    try {
        LoadEngineLibraries(QCoreApplication::applicationDirPath());
    } catch (const EngineLoadError &e) {
        std::fprintf(stderr, "pellora: %s\n", e.what());
        ShowMessageBox(nullptr, QString::fromUtf8(e.what()), QString::fromLatin1(ApplicationTitle),
                       QMessageBox::Critical);
        return 1;
    }

    StartSettingsStore();
    InitThreadServices();

    TSingleInstance instance;
    if (!instance.TryBecomeFirst()) {
        instance.SendRestoreRequest();
        return OrdinaryEnd();
    }

    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));
    auto *window = new TVeltoMainFrm;
    QObject::connect(&instance, &TSingleInstance::restoreRequested, window,
                     [window] { QCoreApplication::postEvent(window, new QEvent(WM_RESTOREMAIN)); });
    window->show();
    app.exec();

    instance.Release();
    // Destroying the window writes the history and ends the process; only a
    // failed history write comes back here. A first instance leaves the
    // settings file as it is however it ends: only the settings dialog's OK
    // writes it.
    delete window;
    DoneThreadServices();
    return 0;
}
