#include "app/Browser.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <stdexcept>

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

QWebEngineProfile *TBrowser::SharedProfile() {
    // Made on first use and kept until the application object goes; every
    // page is gone by then.
    static QWebEngineProfile *profile = [] {
        auto *p = new QWebEngineProfile(QCoreApplication::instance());  // no name: off the record
        p->setSpellCheckEnabled(false);
        QWebEngineSettings *s = p->settings();
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);  // no page icon is shown anywhere
        s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
        return p;
    }();
    return profile;
}

void TBrowser::PrepareEngineFlags() {
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking --renderer-process-limit=1");
}

TBrowser::TBrowser(Options options, QWidget *parent) : QWidget(parent), FOptions(options) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void TBrowser::CreateView() {
    if (FView) return;
    auto *view = new QWebEngineView(this);
    view->setObjectName(objectName() + QStringLiteral("View"));
    view->setPage(new TBrowserPage(FOptions.Silent, SharedProfile(), view));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, FOptions.ScrollBars);
    connect(view, &QWebEngineView::loadFinished, this, &TBrowser::OnLoadFinished);
    layout()->addWidget(view);
    setFocusProxy(view);
    FView = view;
    if (hasFocus()) view->setFocus();
    emit ViewReady();
    Pump();
}

QWebEngineView *TBrowser::View() {
    CreateView();
    return FView;
}

QWebEnginePage *TBrowser::page() { return View()->page(); }

void TBrowser::Navigate(const QUrl &url) {
    FPending.push_back({true, url, {}});
    FHasDocument = true;
    Pump();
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
    Pump();
}

void TBrowser::SetBodyHtml(const QString &html) {
    if (!FHasDocument) throw std::runtime_error("The result browser holds no document.");
    RunScript(QStringLiteral("if (document.body) document.body.innerHTML = %1;").arg(JsString(html)));
}

void TBrowser::Pump() {
    if (!FView) return;  // runs once the view exists
    while (!FLoading && !FPending.empty()) {
        Op op = std::move(FPending.front());
        FPending.pop_front();
        if (op.IsNavigation) {
            FLoading = true;
            FLoadingUrl = op.Url;
            FView->load(op.Url);
        } else {
            FView->page()->runJavaScript(op.Script);
        }
    }
}

void TBrowser::OnLoadFinished(bool ok) {
    // Navigations started by the page itself (a link) are not ours to count.
    if (!FLoading) return;
    FLoading = false;
    const QUrl url = FLoadingUrl;
    Pump();
    emit NavigationFinished(url, ok);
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
