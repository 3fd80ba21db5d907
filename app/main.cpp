// Program start: engine libraries, settings, one instance per user, the main
// window and its message loop.
#include <unistd.h>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/Browser.h"
#include "app/CommandLine.h"
#include "app/SelectionCapture.h"
#include "app/uMain.h"
#include "engines/EngineLibrary.h"
#include "ocr/OcrEngine.h"
#include "platform/core/FileError.h"
#include "platform/core/Paths.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PelloraApplication.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/QuitSignals.h"
#include "platform/ui/SingleInstance.h"
#include "settings/uConst.h"

namespace {
// Qt's own complaint about a missing display is a wall of plugin errors;
// say it in one line instead.
bool DisplayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// Says what stops this start, on stderr and in a box; the exit code 1.
int Refuse(const QString &message) {
    std::fprintf(stderr, "pellora: %s\n", message.toLocal8Bit().constData());
    ShowMessageBox(nullptr, message, QString::fromLatin1(ApplicationTitle), QMessageBox::Critical);
    return 1;
}

// The end of a second start: the modules' end steps in reverse order of
// their start; the settings store writes the settings file back. A write
// that failed (the old file is then kept) is not a success.
int OrdinaryEnd() {
    DoneThreadServices();
    try {
        EndSettingsStore();
    } catch (const std::exception &e) {
        return Refuse(QString::fromUtf8(e.what()));
    }
    return 0;
}

// Help, version and wrong arguments need no display and start nothing.
std::optional<int> EarlyExit(int &argc, char **argv, TCommandLine &cl) {
    QStringList args;
    bool information = false;
    for (int i = 0; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
        if (i > 0 && (args.last() == u"-h" || args.last() == u"--help" || args.last() == u"-v" ||
                      args.last() == u"--version" || args.last() == u"-?"))
            information = true;
    }
    const QString locale = QLocale::system().name();
    if (information) {
        // The parser's usage line needs the application object.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral(PELLORA_VERSION));
        cl = ParseCommandLine(QCoreApplication::arguments(), locale);
    } else {
        cl = ParseCommandLine(args, locale);
    }
    if (!cl.ExitCode) return std::nullopt;
    std::fputs(cl.Output.toLocal8Bit().constData(), stdout);
    std::fputs(cl.Error.toLocal8Bit().constData(), stderr);
    return *cl.ExitCode;
}

// The text of the primary selection (X11), or of the clipboard where there is
// none (Wayland) or it is empty.
QString SelectedText() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    QString text;
    if (clipboard->supportsSelection()) text = clipboard->text(QClipboard::Selection);
    if (text.trimmed().isEmpty()) text = clipboard->text(QClipboard::Clipboard);
    return text.trimmed().left(4096);
}
}  // namespace

int main(int argc, char **argv) {
    TOcrEngine::LimitThreads();
    TCommandLine commandLine;
    if (const auto code = EarlyExit(argc, argv, commandLine)) return *code;
    if (!DisplayAvailable()) {
        std::fputs(
            "pellora: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); "
            "start Pellora from a desktop session.\n",
            stderr);
        return 1;
    }
    // The browser engine refuses to start its sandbox as root; say so once
    // rather than fail inside it.
    if (geteuid() == 0) {
        std::fputs("pellora: running as root, so the browser sandbox is disabled\n", stderr);
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    TBrowser::PrepareEngineFlags();
    TPelloraApplication app(argc, argv);
    // Decided before the window that depends on it, and before this program
    // starts any other.
    TBrowser::SoftwareRendering();
    QCoreApplication::setApplicationVersion(QStringLiteral(PELLORA_VERSION));
    std::optional<TCommandLineQuery> query = commandLine.Query;
    if (query && commandLine.FromSelection) query->Text = SelectedText();

    // The engine libraries come first, as if the system loader bound them.
    try {
        LoadEngineLibraries(QCoreApplication::applicationDirPath());
    } catch (const EngineLoadError &e) {
        std::fprintf(stderr, "pellora: %s\n", e.what());
        ShowMessageBox(nullptr, QString::fromUtf8(e.what()), QString::fromLatin1(ApplicationTitle),
                       QMessageBox::Critical);
        return 1;
    }

    // An installed program keeps the user's files in the user's folders.
    try {
        PrepareUserFiles();
        CompleteUserSettings();
    } catch (const EFileError &e) {
        std::fprintf(stderr, "pellora: %s\n", e.what());
        ShowMessageBox(nullptr, QString::fromUtf8(e.what()), QString::fromLatin1(ApplicationTitle),
                       QMessageBox::Critical);
        return 1;
    }

    StartSettingsStore();
    InitThreadServices();

    TSingleInstance instance;
    if (!instance.TryBecomeFirst()) {
        // Without a lock this start cannot know whether another runs over
        // the same files: it does not run beside one.
        if (!instance.NoLockError().isEmpty()) {
            DoneThreadServices();
            return Refuse(QStringLiteral("Cannot make sure that Pellora runs only once (%1).")
                              .arg(instance.NoLockError()));
        }
        bool handedOver;
        if (query) {
            // This start's end writes the settings it loaded; with a new
            // direction it must write that one, or it would undo it.
            if (query->LangSrc && query->LangTar) {
                SysCfg.langsrc = query->LangSrc;
                SysCfg.langtar = query->LangTar;
            }
            handedOver = instance.SendQueryRequest(query->Encode());
        } else {
            handedOver = instance.SendRestoreRequest();
        }
        if (!handedOver)
            std::fprintf(stderr, "pellora: the running Pellora did not take the request (%s)\n",
                         instance.SocketPath().toLocal8Bit().constData());
        const int end = OrdinaryEnd();
        return handedOver ? end : 1;
    }

    auto *window = new TVeltoMainFrm;
    QObject::connect(&instance, &TSingleInstance::restoreRequested, window,
                     [window] { QCoreApplication::postEvent(window, new QEvent(WM_RESTOREMAIN)); });
    // The selection popup and the tray icon.
    auto *capture = new TSelectionCapture(window, SysCfg.CfgFile);
    auto run = [window, capture](const TCommandLineQuery &q) {
        if (q.Ocr) {
            capture->StartScreenOcr();
            return;
        }
        window->RunCommandLineQuery(q.Mode, q.LangSrc, q.LangTar, q.Text);
    };
    QObject::connect(&instance, &TSingleInstance::queryRequested, window, [window, run](const QByteArray &payload) {
        const auto q = TCommandLineQuery::Decode(payload);
        if (!q) return;
        // The screen is read as it is: the window stays where it is.
        if (q->Ocr) {
            run(*q);
            return;
        }
        QCoreApplication::postEvent(window, new QEvent(WM_RESTOREMAIN));
        // After the restore, so the query runs in the window the user sees.
        QMetaObject::invokeMethod(
            window, [window, run, q] { window->WhenSetUp([run, q] { run(*q); }); }, Qt::QueuedConnection);
    });
    // A session that ends, a service manager or a terminal asks us to go:
    // leave as a close does, which writes the history.
    TQuitSignals quitSignals;
    QObject::connect(&quitSignals, &TQuitSignals::quitRequested, &app, [] { QCoreApplication::quit(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window, [window](QSessionManager &manager) {
        try {
            window->SaveHistory();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "pellora: %s\n", e.what());
            if (manager.allowsInteraction()) {
                TPelloraApplication::ShowError(QString::fromUtf8(e.what()));
                manager.release();
            }
        }
    });
    TBrowser::LoadModuleEarly();
    window->show();
    if (query) window->WhenSetUp([run, q = *query] { run(q); });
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
