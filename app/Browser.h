// The two embedded browsers of the main window.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>
#include <deque>

class QWebEngineProfile;
class QWebEngineView;

// A page that never opens another browser window (Ctrl+N, target=_blank,
// window.open) and, when silent, shows no script dialogs.
class TBrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    TBrowserPage(bool silent, QWebEngineProfile *profile, QObject *parent);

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
//
// The browser engine's view inside is made only when CreateView is first
// called (or the page is asked for): starting the engine is the dearest part
// of a start, so the window shows first and the view follows. Navigations and
// scripts issued before wait and run, in order, once it exists.
class TBrowser : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool Silent = false;
        bool ScrollBars = true;
    };
    TBrowser(Options options, QWidget *parent);

    // Makes the engine's view now, when it does not exist yet.
    void CreateView();
    bool ViewCreated() const { return FView != nullptr; }
    // The engine's view and page; made on first use.
    QWebEngineView *View();
    QWebEnginePage *page();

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

    // The profile all browsers of the program share: off the record, with
    // what the pages do not use switched off.
    static QWebEngineProfile *SharedProfile();
    // Switches off, through the engine's command line, what no page of the
    // program uses (background networking) and keeps the pages in one
    // renderer process. Call before the application object is made; a user
    // who set QTWEBENGINE_CHROMIUM_FLAGS keeps those.
    static void PrepareEngineFlags();

signals:
    // The engine's view was made.
    void ViewReady();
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

    Options FOptions;
    QWebEngineView *FView = nullptr;
    std::deque<Op> FPending;
    bool FLoading = false;
    bool FHasDocument = false;
    QUrl FLoadingUrl;
};
