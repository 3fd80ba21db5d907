#include "app/Browser.h"

#include <QFileInfo>
#include <QWebEngineSettings>
#include <stdexcept>

TBrowserPage::TBrowserPage(bool silent, QObject *parent) : QWebEnginePage(parent), FSilent(silent) {}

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

TBrowser::TBrowser(Options options, QWidget *parent) : QWebEngineView(parent) {
    setPage(new TBrowserPage(options.Silent, this));
    setContextMenuPolicy(Qt::NoContextMenu);
    settings()->setAttribute(QWebEngineSettings::ShowScrollBars, options.ScrollBars);
    // No page icon is shown anywhere; don't fetch one.
    settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    connect(this, &QWebEngineView::loadFinished, this, &TBrowser::OnLoadFinished);
}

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
    while (!FLoading && !FPending.empty()) {
        Op op = std::move(FPending.front());
        FPending.pop_front();
        if (op.IsNavigation) {
            FLoading = true;
            FLoadingUrl = op.Url;
            load(op.Url);
        } else {
            page()->runJavaScript(op.Script);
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
