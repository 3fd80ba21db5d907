// The browser module's side: pages, the shared profile, and the engine views
// the program's TBrowser widgets hold.
#include "browser/BrowserModule.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "browser/BrowserPage.h"
#include "browser/DictResources.h"

TBrowserPage::TBrowserPage(bool silent, QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent), FSilent(silent) {}

QWebEnginePage *TBrowserPage::createWindow(WebWindowType) { return nullptr; }

void TBrowserPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg) {
    if (!FSilent) QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool TBrowserPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) {
    return FSilent ? false : QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool TBrowserPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                                    QString *result) {
    return FSilent ? false : QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

bool TBrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
    // A dictionary's entry is no place to go: its links to other entries
    // are for the program to look up, its sounds are played here, and
    // nothing else of the scheme is ever followed.
    if (IsDictResourceUrl(url)) {
        if (type != NavigationTypeLinkClicked) return false;
        if (IsDictEntryLink(url)) {
            if (FLinkHandler) FLinkHandler(url);
        } else if (IsDictSound(url)) {
            runJavaScript(PlaySoundScript(url));
        }
        return false;
    }
    if (type == NavigationTypeLinkClicked && FLinkHandler && FLinkHandler(url)) return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

namespace {

// No page of the program works offline or in the background: the script of
// a service worker is never fetched, so none is ever registered.
class TNoServiceWorkers final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override {
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeServiceWorker) info.block(true);
    }
};

}  // namespace

QWebEngineProfile *TBrowserPage::SharedProfile() {
    // Made on first use and kept until the application object goes; every
    // page is gone by then.
    static QWebEngineProfile *profile = [] {
        auto *p = new QWebEngineProfile(QCoreApplication::instance());  // no name: off the record
        p->setSpellCheckEnabled(false);
        p->setUrlRequestInterceptor(new TNoServiceWorkers(p));
        InstallDictResourceHandler(p);
        QWebEngineSettings *s = p->settings();
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);  // no page icon is shown anywhere
        s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
        return p;
    }();
    return profile;
}

namespace {

using namespace pellora::browser;

class TEngineView final : public QWebEngineView, public IEngineView {
public:
    TEngineView(QWidget *parent, const TViewOptions &options) : QWebEngineView(parent) {
        setObjectName(QString::fromUtf8(options.ObjectName));
        setPage(new TBrowserPage(options.Silent, TBrowserPage::SharedProfile(), this));
        setContextMenuPolicy(Qt::NoContextMenu);
        settings()->setAttribute(QWebEngineSettings::ShowScrollBars, options.ScrollBars);
        connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (FLoadFinished) FLoadFinished(ok);
        });
        connect(page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || !FLoadFailed) return;
            FLoadFailed(info.url(), info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain, info.errorCode(),
                        info.errorString());
        });
    }

    QWidget *Widget() override { return this; }
    QObject *Page() override { return page(); }
    void Load(const QUrl &url) override { load(url); }
    void RunScript(const QString &script) override { page()->runJavaScript(script); }
    void SetLoadFinishedHandler(std::function<void(bool)> handler) override { FLoadFinished = std::move(handler); }
    void SetLoadFailedHandler(std::function<void(const QUrl &, bool, int, const QString &)> handler) override {
        FLoadFailed = std::move(handler);
    }
    void SetLinkHandler(std::function<bool(const QUrl &)> handler) override {
        static_cast<TBrowserPage *>(page())->SetLinkHandler(std::move(handler));
    }

private:
    std::function<void(bool)> FLoadFinished;
    std::function<void(const QUrl &, bool, int, const QString &)> FLoadFailed;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IEngineView *PelloraBrowserCreateView(int version, QWidget *parent,
                                                                                        const TViewOptions *options) {
    if (version != ModuleVersion || !options) return nullptr;
    // Before the engine starts, which the first view's page does.
    static const bool chosen = [software = options->Software] {
        if (software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        RegisterDictResourceScheme();
        return true;
    }();
    (void)chosen;
    return new TEngineView(parent, *options);
}

namespace {

// The page of a warm-up: it loads a template as it stands, its placeholders
// unfilled, so what its scripts say about that is nobody's concern.
class TWarmUpPage final : public TBrowserPage {
public:
    using TBrowserPage::TBrowserPage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void PelloraBrowserWarmUp(int version, const QUrl *url,
                                                                           QObject *cancel) {
    if (version != ModuleVersion || !url) {
        if (cancel) cancel->deleteLater();  // no warm-up: the caller's wait for it is over
        return;
    }
    // Silent: whatever the page would ask goes unasked. Deleted later, not
    // from inside the engine's own report of the load.
    auto *page = new TWarmUpPage(true, TBrowserPage::SharedProfile(), QCoreApplication::instance());
    QObject::connect(page, &QWebEnginePage::loadFinished, page, &QObject::deleteLater);
    if (cancel) {
        QObject::connect(cancel, &QObject::destroyed, page, &QObject::deleteLater);
        QObject::connect(page, &QObject::destroyed, cancel, &QObject::deleteLater);
    }
    QTimer::singleShot(30000, page, &QObject::deleteLater);  // a load that never ends
    page->load(*url);
}
