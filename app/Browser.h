// The embedded browsers of the main window and the selection popup.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <deque>

class QLabel;
class QTimer;
class QWebEnginePage;
class QWebEngineView;
namespace pellora::browser {
class IEngineView;
}

// A browser without context menu whose navigations and scripts run in the
// order they were issued: a script issued after a navigation waits until
// that navigation has finished, so it acts on the new document.
//
// The browser engine's view inside is made only when CreateView is first
// called (or the page is asked for): starting the engine is the dearest part
// of a start, so the window shows first and the view follows. Navigations and
// scripts issued before wait and run, in order, once it exists.
//
// The engine lives in the browser module (browser/BrowserModule.h), which the
// first view opens from the program folder. Without the module the browser
// says so in its area, and navigations finish at once, unsuccessfully.
class TBrowser : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool Silent = false;
        bool ScrollBars = true;
    };
    TBrowser(Options options, QWidget *parent);
    ~TBrowser() override;

    // Makes the engine's view now, when it does not exist yet.
    void CreateView();
    bool ViewCreated() const { return FView != nullptr; }
    // The engine's view widget (a QWebEngineView) and its page (a
    // QWebEnginePage), made on first use; null when the browser module
    // cannot be loaded.
    QWidget *ViewWidget();
    QObject *PageObject();
    // The same, typed, for code that includes the engine's headers and links
    // it (tests): View() is a QWebEngineView, page() a QWebEnginePage.
    template <class V = QWebEngineView>
    V *View() {
        return static_cast<V *>(ViewWidget());
    }
    template <class P = QWebEnginePage>
    P *page() {
        return static_cast<P *>(PageObject());
    }

    // Queued; after the view's first navigation they start from the event
    // loop. A navigation followed by another before it started is skipped,
    // together with the scripts issued between them (they would act on a
    // document replaced before it was shown): it finishes unsuccessfully
    // without being loaded.
    void Navigate(const QUrl &url);
    void Navigate(const QString &fileOrUrl);
    // A navigation that more are likely to follow soon (a page of answers
    // while further answers are on their way): it starts once nothing new
    // was issued for `quietMs`, and at the latest `capMs` after the first
    // such navigation waited, so that a page the next one replaces is not
    // loaded first and then waited for.
    void NavigateSoon(const QUrl &url, int quietMs, int capMs);
    void RunScript(const QString &script);

    // Whether the browser holds a document, or will once the navigations
    // issued so far have finished. Nothing before the first navigation.
    bool HasDocument() const { return FHasDocument; }
    // Sets the inner HTML of the body of the current document. Throws
    // std::runtime_error when there is no document.
    void SetBodyHtml(const QString &html);
    // Whether navigations or scripts issued earlier are still waiting.
    bool Busy() const { return FLoading || !FPending.empty(); }
    // Whether a navigation issued earlier is still waiting to start.
    bool NavigationWaiting() const { return NavigationsWaiting() > 0; }
    // The address of the navigation issued through Navigate that is loading
    // now; empty when none is.
    QUrl LoadingUrl() const { return FLoading ? FLoadingUrl : QUrl(); }
    // How many navigations issued earlier are still waiting to start.
    int NavigationsWaiting() const {
        return int(std::count_if(FPending.begin(), FPending.end(), [](const Op &op) { return op.IsNavigation; }));
    }

    // Keeps the zoom the user chooses in the view (Ctrl and the wheel, Ctrl
    // and +, - or 0) under `key` of [view] in the settings file `cfgFile`,
    // and shows every page at the zoom stored there. Call before the view
    // is made.
    void KeepZoom(const QString &cfgFile, const QString &key);
    // The zoom of the pages, 1 for none.
    qreal Zoom() const { return FZoom; }
    // Marks every page loaded from now on as written in a language (a BCP 47
    // tag such as "ja"), so that the browser picks that language's glyphs
    // and fonts; empty: the pages stay as they are written.
    void SetPageLanguage(const QString &tag) { FPageLanguage = tag; }

    // A script run on the page at `url` each time it has loaded (after the
    // language marking), for what the program adds to a page it wrote;
    // empty: none.
    void SetPageScript(const QUrl &url, const QString &script);

    // The script that marks a loaded page as written in the language `tag`.
    static QString PageLanguageScript(const QString &tag);

    // Quotes a text as a JavaScript string literal.
    static QString JsString(const QString &text);

    // Prepares the process for the browser engine, which the program loads
    // only after its window is up: asks for the shared OpenGL contexts the
    // engine's views need, switches off, through the engine's command line,
    // what no page of the program uses (background networking) and keeps the
    // pages in one renderer process. Call before the application object is
    // made; a user who set QTWEBENGINE_CHROMIUM_FLAGS keeps those. Without a
    // graphics card the application object is made without OpenGL (see
    // SoftwareRendering, which must then be called once it exists).
    static void PrepareEngineFlags();

    // Whether the browser engine draws in software rather than through
    // OpenGL: so without a graphics card, and where OpenGL itself is drawn by
    // the processor (llvmpipe and its kin, as on remote displays), since
    // there every frame and every repaint of a window holding a browser
    // would be composed twice in software, at several milliseconds each. A
    // Qt Quick backend the user chose (QT_QUICK_BACKEND) stands. Decided on
    // first call, once the application object exists and before the first
    // window that holds a browser is made: the window's surface depends on
    // it. The first call also takes back what PrepareEngineFlags set for the
    // application object alone, so that programs this one starts do not
    // inherit it.
    static bool SoftwareRendering();

    // Starts loading the browser module (the engine's libraries, the largest
    // part of the program's code) on a thread of its own, so that it is in
    // memory by the time the window's first picture is out and the first
    // view is made. Call once the window is made, before it is shown.
    static void LoadModuleEarly();

    // Loads `url` (a page like those this browser will show) once in a page
    // of the engine that nothing shows, so that the engine's first load of
    // such a page is not one the user waits for. Only once the view exists,
    // and once per browser; given up when a navigation of this browser
    // issued after it starts before it is done. Before the view's first
    // page, what was issued for the view waits until the warm-up is over
    // (the engine does one load after the other anyway): the first page is
    // then a start page, and the user's first result comes after both.
    void WarmUp(const QUrl &url);

    // Why the browser module could not be loaded; empty while it could (or
    // was not tried yet).
    static QString ModuleError();

signals:
    // The engine's view was made.
    void ViewReady();
    // A navigation issued through Navigate has finished.
    void NavigationFinished(const QUrl &url, bool ok);
    // The user followed a link of the program's own ("pellora:...") in a
    // page; the browser stays where it is. A link between entries of a
    // user's dictionary comes as the link of its word (NearestWordLink).
    void ProgramLinkClicked(const QUrl &url);
    // A load ended (any, also one the page started).
    void LoadEnded(bool ok);
    // A load failed (any, also one the page started): `http` when `code` is
    // an HTTP status, otherwise the network's error code (negative).
    void LoadFailed(const QUrl &url, bool http, int code, const QString &text);
    // The user zoomed the pages.
    void ZoomChanged(qreal zoom);
    // The user double-clicked a word of the page (the browser selects it).
    void WordDoubleClicked(const QString &word);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void OnSelectionChanged();

private:
    struct Op {
        bool IsNavigation;
        QUrl Url;
        QString Script;
        quint64 Number = 0;  // of a navigation: in the order issued, from 1
    };
    void SchedulePump();
    void Pump();
    void OnLoadFinished(bool ok);
    void ShowMissingModule();
    void WatchInput(QObject *object);
    void SetZoom(qreal zoom);
    void CheckZoom();

    Options FOptions;
    pellora::browser::IEngineView *FView = nullptr;
    QWidget *FViewWidget = nullptr;
    QLabel *FMissing = nullptr;  // says that the browser module is missing
    std::deque<Op> FPending;
    bool FLoading = false;
    bool FPumpScheduled = false;
    QTimer *FHoldTimer = nullptr;  // lets a held navigation start
    QElapsedTimer FHeldSince;      // since the first navigation now held
    bool FNavigated = false;  // a navigation was handed to the view
    bool FHasDocument = false;
    QUrl FLoadingUrl;
    QString FZoomFile, FZoomKey;  // where the zoom is kept; empty: not kept
    qreal FZoom = 1.0;
    QString FPageLanguage;
    QHash<QUrl, QString> FPageScripts;
    QElapsedTimer FDoubleClicked;  // since the last double-click on the page
    bool FWarmedUp = false;
    QPointer<QObject> FWarmUpCancel;  // its going ends the warm-up's page
    quint64 FNavigationsIssued = 0;
    quint64 FWarmUpYieldsFrom = 0;  // the first navigation the warm-up gives way to
    bool FFirstPageWaits = false;   // for the warm-up: it started before any page
};
