// The two embedded browsers of the main window.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <deque>

// A page that never opens another browser window (Ctrl+N, target=_blank,
// window.open) and, when silent, shows no script dialogs.
class TBrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    TBrowserPage(bool silent, QObject *parent);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;

private:
    bool FSilent;
};

// A browser without context menu whose navigations and scripts run in the
// order they were issued: a script issued after a navigation waits until
// that navigation has finished, so it acts on the new document.
class TBrowser : public QWebEngineView {
    Q_OBJECT
public:
    struct Options {
        bool Silent = false;
        bool ScrollBars = true;
    };
    TBrowser(Options options, QWidget *parent);

    void Navigate(const QUrl &url);
    void Navigate(const QString &fileOrUrl);
    void RunScript(const QString &script);

    // Whether the browser holds a document, or will once the navigations
    // issued so far have finished. Nothing before the first navigation.
    bool HasDocument() const { return FHasDocument; }
    // Sets the inner HTML of the body of the current document. Throws
    // std::runtime_error when there is no document.
    void SetBodyHtml(const QString &html);
    // Whether navigations or scripts issued earlier are still waiting.
    bool Busy() const { return FLoading || !FPending.empty(); }

    // Quotes a text as a JavaScript string literal.
    static QString JsString(const QString &text);

signals:
    // A navigation issued through Navigate has finished.
    void NavigationFinished(const QUrl &url, bool ok);

private:
    struct Op {
        bool IsNavigation;
        QUrl Url;
        QString Script;
    };
    void Pump();
    void OnLoadFinished(bool ok);

    std::deque<Op> FPending;
    bool FLoading = false;
    bool FHasDocument = false;
    QUrl FLoadingUrl;
};
