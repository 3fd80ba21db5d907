#include "app/Browser.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QVBoxLayout>
#include <cstdio>
#include <future>
#include <optional>
#include <stdexcept>
#include <vector>

#include "browser/BrowserModule.h"
#include "platform/core/FileError.h"
#include "platform/core/Paths.h"
#include "present/NearestWords.h"
#include "settings/ViewSettings.h"

namespace {

namespace module = pellora::browser;

// The browser module, opened once per process (on first use) and kept: its
// views live as long as their windows.
struct TModule {
    bool Tried = false;
    std::future<void> Early;  // LoadModuleEarly's loading
    module::TCreateViewProc CreateView = nullptr;
    module::TWarmUpProc WarmUp = nullptr;  // null in a module without it
    QString Error;
};

TModule &State() {
    static TModule m;
    return m;
}

// From the program's own folder, where the engine libraries are, and from
// nowhere else.
QString ModulePath() { return ProgramFolder() + QLatin1String(module::ModuleFileName); }

TModule &Module() {
    TModule &m = State();
    if (m.Tried) return m;
    m.Tried = true;
    const QString path = ModulePath();
    // Loaded already, or nearly: this load then only finds it.
    if (m.Early.valid()) m.Early.wait();
    QLibrary library(path);
    if (!QOpenGLContext::globalShareContext()) {
        // The engine's views draw through OpenGL contexts shared with the one
        // the application object makes when asked before it is made
        // (PrepareEngineFlags); without it the engine would crash.
        m.Error = QStringLiteral("the application was started without shared OpenGL contexts");
    } else if (!QFileInfo::exists(path)) {
        m.Error = QStringLiteral("%1 is missing").arg(path);
    } else if (!library.load()) {
        m.Error = library.errorString();
    } else if (!(m.CreateView = reinterpret_cast<module::TCreateViewProc>(library.resolve(module::CreateViewExport)))) {
        m.Error = QStringLiteral("%1 has no export %2").arg(path, QLatin1String(module::CreateViewExport));
    }
    if (m.CreateView) m.WarmUp = reinterpret_cast<module::TWarmUpProc>(library.resolve(module::WarmUpExport));
    if (!m.Error.isEmpty())
        std::fprintf(stderr, "pellora: the browser component cannot be loaded (%s); results cannot be shown\n",
                     qPrintable(m.Error));
    return m;
}

// The Qt Quick backend the user chose, if any: true for software.
std::optional<bool> ChosenSoftware() {
    for (const char *name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE"})
        if (qEnvironmentVariableIsSet(name)) return qEnvironmentVariable(name) == QLatin1String("software");
    return std::nullopt;
}

// Whether OpenGL can be drawn by a graphics card here at all: it needs a
// render node of the kernel's graphics drivers, or NVIDIA's own device.
bool GraphicsCardPresent() {
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty() ||
           QFileInfo::exists(QStringLiteral("/dev/nvidia0"));
}

// The application object was made without OpenGL (PrepareEngineFlags).
bool OpenGLLeftOut = false;
QtMessageHandler OuterHandler = nullptr;

// Passes everything on but the X11 platform's note that it made no OpenGL
// context, which is what was asked of it.
void QuietAboutOpenGL(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context"))) return;
    OuterHandler(type, context, message);  // Qt's own when none was set
}

}  // namespace

void TBrowser::PrepareEngineFlags() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The shared context makes the application object start OpenGL, which
    // costs about 100 ms where a software rasterizer has to be loaded.
    // Without a graphics card the browsers draw in software and need no
    // OpenGL: the X11 platform is told to leave it out, so the shared context
    // stays an empty one (all the engine asks of it then is its format).
    if (!ChosenSoftware() && !GraphicsCardPresent() && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        OpenGLLeftOut = true;
        OuterHandler = qInstallMessageHandler(QuietAboutOpenGL);
    }
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking --renderer-process-limit=1");
}

bool TBrowser::SoftwareRendering() {
    static const bool software = [] {
        if (OpenGLLeftOut) {
            // What the application object was made with is not for the
            // programs this one starts.
            qunsetenv("QT_XCB_GL_INTEGRATION");
            qInstallMessageHandler(OuterHandler);
            return true;
        }
        if (const auto chosen = ChosenSoftware()) return *chosen;
        // The shared context exists from the application object's start
        // (PrepareEngineFlags); asking it costs no new context.
        QOpenGLContext *shared = QOpenGLContext::globalShareContext();
        if (!shared || !shared->isValid()) return true;
        QOffscreenSurface surface;
        surface.setFormat(shared->format());
        surface.create();
        if (!shared->makeCurrent(&surface)) return true;
        const auto *name = reinterpret_cast<const char *>(shared->functions()->glGetString(GL_RENDERER));
        const QByteArray renderer = name ? QByteArray(name) : QByteArray();
        shared->doneCurrent();
        for (const char *rasterizer : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"})
            if (renderer.contains(rasterizer)) return true;
        return false;
    }();
    return software;
}

QString TBrowser::ModuleError() { return State().Error; }

void TBrowser::LoadModuleEarly() {
    TModule &m = State();
    if (m.Tried || m.Early.valid()) return;
    const QString path = ModulePath();
    if (!QOpenGLContext::globalShareContext() || !QFileInfo::exists(path)) return;  // Module() says why
    // Only mapped and bound here: what fails is reported when the first view
    // asks for the module. It stays loaded (QLibrary unloads only on request).
    m.Early = std::async(std::launch::async, [path] { QLibrary(path).load(); });
}

TBrowser::TBrowser(Options options, QWidget *parent) : QWidget(parent), FOptions(options) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

TBrowser::~TBrowser() {
    // The view goes first, so that nothing it reports on its way out reaches
    // a browser that is half gone.
    if (FView) {
        FView->SetLoadFinishedHandler({});
        FView->SetLinkHandler({});
    }
    delete FViewWidget;
}

void TBrowser::CreateView() {
    if (FView || FMissing) return;
    const TModule &m = Module();
    module::TViewOptions options;
    options.Silent = FOptions.Silent;
    options.ScrollBars = FOptions.ScrollBars;
    options.Software = SoftwareRendering();
    const QByteArray name = (objectName() + QStringLiteral("View")).toUtf8();
    options.ObjectName = name.constData();
    module::IEngineView *view = m.CreateView ? m.CreateView(module::ModuleVersion, this, &options) : nullptr;
    if (!view) {
        ShowMissingModule();
        return;
    }
    FViewWidget = view->Widget();
    view->SetLoadFinishedHandler([this](bool ok) { OnLoadFinished(ok); });
    view->SetLoadFailedHandler([this](const QUrl &url, bool http, int code, const QString &text) {
        emit LoadFailed(url, http, code, text);
    });
    // The engine's input reaches the view's inner widgets, made as pages load.
    WatchInput(FViewWidget);
    connect(view->Page(), SIGNAL(selectionChanged()), this, SLOT(OnSelectionChanged()));
    if (!qFuzzyCompare(FZoom, 1.0)) view->Page()->setProperty("zoomFactor", FZoom);
    // Links of the program's own pages ("pellora:"): for the program to
    // follow, never for the browser.
    view->SetLinkHandler([this](const QUrl &url) {
        // A link between entries of a user's dictionary (the browser module
        // lets no other address of that scheme through): that word looked up.
        if (url.scheme() == QLatin1String("pellora-dict")) {
            const QString word = url.path(QUrl::FullyDecoded).mid(1).trimmed();
            if (!word.isEmpty()) emit ProgramLinkClicked(QUrl(NearestWordLink(word)));
            return true;
        }
        if (url.scheme() != QLatin1String("pellora")) return false;
        emit ProgramLinkClicked(url);
        return true;
    });
    layout()->addWidget(FViewWidget);
    setFocusProxy(FViewWidget);
    FView = view;
    if (hasFocus()) FViewWidget->setFocus();
    emit ViewReady();
    Pump();
}

void TBrowser::ShowMissingModule() {
    FMissing = new QLabel(this);
    FMissing->setObjectName(objectName() + QStringLiteral("Missing"));
    FMissing->setTextFormat(Qt::PlainText);
    FMissing->setWordWrap(true);
    FMissing->setAlignment(Qt::AlignCenter);
    FMissing->setMargin(12);
    const QString why = Module().Error.isEmpty() ? QStringLiteral("the module is of another version") : Module().Error;
    FMissing->setText(QStringLiteral("The browser component of Pellora cannot be loaded, so results cannot be shown "
                                     "here. Reinstall Pellora.\n\n%1")
                          .arg(why));
    layout()->addWidget(FMissing);
    FMissing->show();
    // What waits would wait forever: navigations finish, unsuccessfully.
    Pump();
}

void TBrowser::WarmUp(const QUrl &url) {
    if (!FView || FWarmedUp) return;
    FWarmedUp = true;
    const TModule &m = Module();
    if (!m.WarmUp) return;
    FWarmUpCancel = new QObject(this);
    FWarmUpYieldsFrom = FNavigationsIssued + 1;
    // Before the view's first page (a start page, not a result): that page
    // waits for the warm-up, which the engine would otherwise load after it,
    // as the user's first query came.
    FFirstPageWaits = !FNavigated;
    if (FFirstPageWaits) connect(FWarmUpCancel, &QObject::destroyed, this, &TBrowser::Pump, Qt::QueuedConnection);
    m.WarmUp(module::ModuleVersion, &url, FWarmUpCancel);
}

QWidget *TBrowser::ViewWidget() {
    CreateView();
    return FViewWidget;
}

QObject *TBrowser::PageObject() {
    CreateView();
    return FView ? FView->Page() : nullptr;
}

void TBrowser::Navigate(const QUrl &url) {
    FPending.push_back({true, url, {}, ++FNavigationsIssued});
    FHasDocument = true;
    SchedulePump();
}

void TBrowser::NavigateSoon(const QUrl &url, int quietMs, int capMs) {
    if (!FView || !FNavigated) {
        Navigate(url);
        return;
    }
    FPending.push_back({true, url, {}, ++FNavigationsIssued});
    FHasDocument = true;
    if (FPumpScheduled) return;  // something else starts it at once
    if (!FHoldTimer) {
        FHoldTimer = new QTimer(this);
        FHoldTimer->setSingleShot(true);
        FHoldTimer->setTimerType(Qt::PreciseTimer);
        connect(FHoldTimer, &QTimer::timeout, this, [this] {
            FHeldSince.invalidate();
            Pump();
        });
    }
    if (!FHeldSince.isValid()) FHeldSince.start();
    const qint64 left = qint64(capMs) - FHeldSince.elapsed();
    FHoldTimer->start(int(std::clamp<qint64>(left, 0, quietMs)));
}

void TBrowser::Navigate(const QString &fileOrUrl) {
    const QUrl url(fileOrUrl);
    if (fileOrUrl.startsWith(u'/') || url.scheme().isEmpty())
        Navigate(QUrl::fromLocalFile(QFileInfo(fileOrUrl).absoluteFilePath()));
    else
        Navigate(url);
}

void TBrowser::RunScript(const QString &script) {
    FPending.push_back({false, {}, script});
    SchedulePump();
}

void TBrowser::SchedulePump() {
    // Without a view there is nothing to wait for. A new view's first
    // document loads at once, as part of making the window that holds it
    // (loading it later, in a window already shown and active, would take
    // the window's activation away).
    if (!FView || !FNavigated) {
        Pump();
        return;
    }
    // Later, what is issued in one go (a query's waiting page and the pages
    // of answers that came in together) starts from the event loop, so that
    // a page superseded before it was shown is never loaded.
    if (FHoldTimer) FHoldTimer->stop();  // what waited starts with this
    FHeldSince.invalidate();
    if (FPumpScheduled) return;
    FPumpScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FPumpScheduled = false;
            Pump();
        },
        Qt::QueuedConnection);
}

void TBrowser::SetBodyHtml(const QString &html) {
    if (!FHasDocument) throw std::runtime_error("The result browser holds no document.");
    RunScript(QStringLiteral("if (document.body) document.body.innerHTML = %1;").arg(JsString(html)));
}

void TBrowser::Pump() {
    if (FMissing) {
        // No engine: scripts have nothing to act on, navigations fail.
        while (!FPending.empty()) {
            const Op op = std::move(FPending.front());
            FPending.pop_front();
            if (op.IsNavigation) emit NavigationFinished(op.Url, false);
        }
        return;
    }
    if (!FView) return;  // runs once the view exists
    if (FFirstPageWaits && FWarmUpCancel) {
        // Until a navigation issued after the warm-up gives it up.
        if (std::none_of(FPending.begin(), FPending.end(),
                         [this](const Op &o) { return o.IsNavigation && o.Number >= FWarmUpYieldsFrom; }))
            return;
        delete FWarmUpCancel.data();
    }
    std::vector<QUrl> superseded;
    while (!FLoading && !FPending.empty()) {
        Op op = std::move(FPending.front());
        FPending.pop_front();
        const auto next = std::find_if(FPending.begin(), FPending.end(), [](const Op &o) { return o.IsNavigation; });
        if (op.IsNavigation && next != FPending.end()) {
            // A later navigation replaces this document before it was ever
            // shown: it is not loaded at all, nor are the scripts meant for
            // it run (such as a start page's, when the first document of a
            // view started with a query would be replaced by its result).
            superseded.push_back(op.Url);
            FPending.erase(FPending.begin(), next);
        } else if (op.IsNavigation) {
            // A page the user waits for goes first: a warm-up still loading
            // is given up.
            if (op.Number >= FWarmUpYieldsFrom) delete FWarmUpCancel.data();
            FLoading = true;
            FNavigated = true;
            FLoadingUrl = op.Url;
            FView->Load(op.Url);
        } else {
            FView->RunScript(op.Script);
        }
    }
    for (const QUrl &url : superseded) emit NavigationFinished(url, false);
}

void TBrowser::OnLoadFinished(bool ok) {
    // A page of another origin may start at the engine's own zoom.
    if (FView && !qFuzzyCompare(FView->Page()->property("zoomFactor").toReal(), FZoom))
        FView->Page()->setProperty("zoomFactor", FZoom);
    if (FView && ok && !FPageLanguage.isEmpty()) FView->RunScript(PageLanguageScript(FPageLanguage));
    // Only a page of ours that this browser was sent to.
    if (FView && ok && FLoading) {
        const QString script = FPageScripts.value(FLoadingUrl);
        if (!script.isEmpty()) FView->RunScript(script);
    }
    emit LoadEnded(ok);
    // Navigations started by the page itself (a link) are not ours to count.
    if (!FLoading) return;
    FLoading = false;
    const QUrl url = FLoadingUrl;
    Pump();
    emit NavigationFinished(url, ok);
}

void TBrowser::SetPageScript(const QUrl &url, const QString &script) {
    if (script.isEmpty())
        FPageScripts.remove(url);
    else
        FPageScripts.insert(url, script);
}

QString TBrowser::PageLanguageScript(const QString &tag) {
    // The page names a Chinese font first; for the language's own glyph
    // shapes its body gets that language's font of the same family.
    QString fonts;
    if (tag == u"ja")
        fonts = QStringLiteral("\"Noto Sans CJK JP\", \"Noto Sans JP\", \"Source Han Sans JP\", sans-serif");
    else if (tag == u"ko")
        fonts = QStringLiteral("\"Noto Sans CJK KR\", \"Noto Sans KR\", \"Source Han Sans KR\", sans-serif");
    return QStringLiteral("(function () {"
                          " document.documentElement.lang = %1;"
                          " if (!%2 || !document.head || document.getElementById('pelloraLang')) return;"
                          " var s = document.createElement('style'); s.id = 'pelloraLang';"
                          " s.textContent = 'html:lang(' + %1 + ') body { font-family: ' + %2 + '; }';"
                          " document.head.appendChild(s);"
                          "})();")
        .arg(JsString(tag), JsString(fonts));
}

void TBrowser::KeepZoom(const QString &cfgFile, const QString &key) {
    FZoomFile = cfgFile;
    FZoomKey = key;
    FZoom = ReadZoomPercent(cfgFile, key) / 100.0;
    if (FView) FView->Page()->setProperty("zoomFactor", FZoom);
}

void TBrowser::WatchInput(QObject *object) {
    object->installEventFilter(this);
    for (QObject *child : object->children())
        if (child->isWidgetType()) WatchInput(child);
}

bool TBrowser::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
        case QEvent::ChildAdded: {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType()) WatchInput(child);
            break;
        }
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) FDoubleClicked.start();
            break;
        case QEvent::Wheel:
            // The engine zooms by itself; what it chose is read back after.
            if (static_cast<QWheelEvent *>(event)->modifiers() & Qt::ControlModifier) {
                QTimer::singleShot(150, this, &TBrowser::CheckZoom);
                QTimer::singleShot(600, this, &TBrowser::CheckZoom);
            }
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!(key->modifiers() & Qt::ControlModifier)) break;
            // The steps of the engine's own wheel zoom, 10 % each.
            if (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Equal) {
                SetZoom(FZoom + 0.1);
                return true;
            }
            if (key->key() == Qt::Key_Minus) {
                SetZoom(FZoom - 0.1);
                return true;
            }
            if (key->key() == Qt::Key_0) {
                SetZoom(1.0);
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void TBrowser::OnSelectionChanged() {
    if (!FDoubleClicked.isValid() || FDoubleClicked.elapsed() > 1500 || !FView) return;
    const QString word = FView->Page()->property("selectedText").toString().trimmed();
    if (word.isEmpty()) return;
    FDoubleClicked.invalidate();
    // A word or a short phrase; a line or more is no lookup.
    if (word.size() > 60 || word.contains(u'\n')) return;
    emit WordDoubleClicked(word);
}

void TBrowser::SetZoom(qreal zoom) {
    zoom = qBound(MinZoomPercent / 100.0, qRound(zoom * 100) / 100.0, MaxZoomPercent / 100.0);
    if (FView) FView->Page()->setProperty("zoomFactor", zoom);
    CheckZoom();
}

void TBrowser::CheckZoom() {
    if (!FView) return;
    const qreal zoom = FView->Page()->property("zoomFactor").toReal();
    if (zoom <= 0 || qFuzzyCompare(zoom, FZoom)) return;
    FZoom = zoom;
    if (!FZoomKey.isEmpty()) {
        try {
            WriteZoomPercent(FZoomFile, FZoomKey, qRound(zoom * 100));
        } catch (const EFileError &e) {
            // The zoom still holds for this run.
            std::fprintf(stderr, "pellora: %s\n", e.what());
        }
    }
    emit ZoomChanged(zoom);
}

QString TBrowser::JsString(const QString &text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += ch;
        } else if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == u'<' || c == u'>') {
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        } else {
            out += ch;
        }
    }
    out += u'"';
    return out;
}
