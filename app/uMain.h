// The main window: a borderless window with a title strip, a strip of mode
// buttons, the query bar, the result browser, the portal browser and a
// status strip.
#pragma once

#include <cstdint>

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/QueryBox.h"
#include "engines/EngineFailure.h"
#include "app/QueryDirection.h"
#include "engines/uTranslateIntf.h"
#include "present/NearestWords.h"

class QButtonGroup;
class TSuggestList;
class TSuggestService;
class QFrame;
class QMenu;
class QAction;
class QToolButton;
class TBrowser;
class TDoTranslate;
class TFrameMover;
class TWordButtons;
class QShortcut;
class THuaciObj;
struct TPageInput;

// The window's own messages, posted with QCoreApplication::postEvent.
constexpr QEvent::Type WM_RESTOREMAIN = QEvent::Type(QEvent::User + 0x401);
constexpr QEvent::Type WM_TEXTRESULT = QEvent::Type(QEvent::User + 0x402);
constexpr QEvent::Type WM_DICTRESULT = QEvent::Type(QEvent::User + 0x403);
constexpr QEvent::Type WM_EXAMRESULT = QEvent::Type(QEvent::User + 0x404);

// The message posted for an answer of a kind.
constexpr QEvent::Type ResultEvent(TTranslateKind kind) {
    switch (kind) {
        case tkText:
            return WM_TEXTRESULT;
        case tkDict:
            return WM_DICTRESULT;
        case tkExam:
            return WM_EXAMRESULT;
    }
    return QEvent::None;
}
// The messages are numbered 0x402 plus the kind.
static_assert(ResultEvent(tkText) == QEvent::User + 0x402 + tkText);
static_assert(ResultEvent(tkDict) == QEvent::User + 0x402 + tkDict);
static_assert(ResultEvent(tkExam) == QEvent::User + 0x402 + tkExam);

// A picture strip (title, mode and status strips, the icon) that reports
// mouse moves and double-clicks to the window.
class TPictureStrip : public QLabel {
    Q_OBJECT
public:
    explicit TPictureStrip(QWidget *parent);
signals:
    void MouseMoved(Qt::MouseButtons buttons, const QPoint &globalPos);
    void MousePressed();
    void MouseReleased();
    void DoubleClicked();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class TVeltoMainFrm : public QWidget {
    Q_OBJECT
public:
    explicit TVeltoMainFrm(QWidget *parent = nullptr);
    ~TVeltoMainFrm() override;

    static constexpr int DesignWidth = 408;
    static constexpr int DesignHeight = 570;

    // ---- life cycle ----
    void FormCreate();
    void FormShow();
    void FormResize();
    void AdjustContentHeight();
    void FormDestroy();

    // ---- window behaviour ----
    void Image1MouseMove(Qt::MouseButtons buttons, const QPoint &globalPos);
    void btnMaxClick();
    void btnMinClick();
    void btnCloseClick();
    // A second start asks the running one to show itself.
    void WMRestoreMain();

    // ---- query bar and modes ----
    void ShowTitleAndDirection();
    void btnDictClick();
    void btnExamClick();
    void btnTextClick();
    void btnOrderClick();
    // The search button's click: runs the current mode's handler.
    void btnSearchClick();
    void btnPirorClick();
    void btnNextClick();
    void cboxKeyKeyPress(QChar key);
    void SearchText(const char16_t *text);
    // A query from the command line: mode "dict", "exam", "text" or empty for
    // the current one; a direction of two language codes (0: unchanged).
    void RunCommandLineQuery(const QString &mode, std::int32_t langSrc, std::int32_t langTar, const QString &text);
    void ShowConfig(int page);
    void btnPMClick();
    void lHintClick();
    void lHintMouseMove();
    void lHintMouseLeave();
    void lAdViseClick();
    void OpenUrl(const QString &url);

    // ---- query lifecycle ----
    void StartText(const QString &Text);
    void StartDict(const QString &Text);
    void StartExam(const QString &Text);
    void DoTranslating(TtranslateIntf *Sender);
    void DoResult(TtranslateIntf *Sender);

    // Why the portal's page could not be loaded; empty while it could.
    const QString &PortalFailure() const { return FPortalFailure; }

    // ---- engines that failed ----
    // Failures reported for the query this window shows, in the order they
    // came; a click on lFailed lists them with their reasons.
    const QList<TEngineFailure> &Failures() const { return FFailures; }
    void ShowFailureDetails();

    // ---- result pages ----
    void WMTextResult();
    void WMDictResult();
    void WMExamResult();

    // ---- state, as far as others need to see it ----
    // Text and kind of the query being shown.
    const QString &QueryText() const { return FQueryText; }
    TTranslateKind CurKind() const { return FCurKind.load(); }
    // The screen capture object.
    const THuaciObj &Huaci() const { return *FHuaci; }
    // The query history is the item list of cboxkey.
    QStringList HistoryItems() const;
    // Whether the history file holds this window's list (read at show time,
    // or written by this window since); when not and the file exists, the
    // writes leave it alone.
    bool HistoryLoaded() const { return FHistoryLoaded; }
    // Writes the history file now (the same file the close writes), so that
    // a crash, a kill or the end of the desktop session loses nothing the
    // user asked. Throws EFileError naming the file.
    void SaveHistory();
    // Runs work once the window is set up (its show handling done): at once
    // when it is, otherwise in order right after.
    void WhenSetUp(std::function<void()> work);
    // Runs work once the window's first picture is out (or a second after it
    // was shown, where it is never painted), after the result browser was
    // started: what the first sight of the window does not need.
    void WhenPainted(std::function<void()> work);
    // Makes the result browser's engine view, when it does not exist yet.
    // The window does so right after it was first painted; what is issued to
    // the browser before waits for it. The first time, it also has the
    // dictionary indexes read ahead (PrefetchIndexes), for the first lookups,
    // and starts the update check.
    void CreateResultBrowser();

    // ---- queries for another window (the selection popup) ----
    // Where such a query's page goes: that window's browser, through result
    // files of its own.
    struct TQueryTarget {
        QPointer<TBrowser> Browser;
        QString ResultFile0;
        QString ResultFile1;
    };
    // Runs a query through this window's dispatcher and shows its page in
    // the target. Like any new query it replaces the one under way; a later
    // query of this window takes the dispatcher back. Throws like a query of
    // this window when no page can be made.
    // Returns the direction the query runs in.
    TQueryDirection RunQueryFor(TTranslateKind kind, const QString &text, const TQueryTarget &target);

    // The height a page's tab contents get in a browser, at its zoom.
    static int PageContentHeight(const TBrowser *browser);

    // ---- words heard and kept ----
    // The stars and speakers of the result pages, and the wordbook window.
    TWordButtons *WordButtons() const { return FWordButtons; }
    // A star or speaker link followed in a result browser (this window's or
    // the popup's): true when it was one.
    bool WordLinkClicked(TBrowser *browser, const QUrl &url);
    // Opens the wordbook window; 再查 there looks a word up here.
    void ShowWordbook();
    // Speaks the query box's text (its shortcut, SpeakQueryShortcut); why
    // it cannot is said in the status strip.
    void SpeakQuery();

    // How FormDestroy ends the process; tests replace it to keep running.
    static std::function<void()> ExitProcess;

    // ---- controls ----
    QFrame *Panel1 = nullptr;           // everything inside the 1-pixel resize frame
    QFrame *Panel2 = nullptr;           // title strip and mode strip
    TPictureStrip *Image1 = nullptr;    // title strip picture; dragging it moves the window
    TPictureStrip *Image5 = nullptr;    // program icon; a double-click maximises or restores
    QLabel *lTitle = nullptr;           // application title
    QLabel *lAdVise = nullptr;          // "意见反馈": opens the feedback page
    QToolButton *btnPM = nullptr;       // opens the settings dialog on the current mode's page
    QToolButton *btnMin = nullptr;      // minimises the window
    QToolButton *btnMax = nullptr;      // maximises or restores the window
    QToolButton *btnClose = nullptr;    // closes the window, which ends the program
    QFrame *Panel3 = nullptr;           // the mode strip
    TPictureStrip *Image2 = nullptr;    // mode strip picture; dragging it moves the window
    QToolButton *btnDict = nullptr;     // dictionary mode
    QToolButton *btnExam = nullptr;     // example sentence mode
    QToolButton *btnText = nullptr;     // text translation mode
    QToolButton *btnOrder = nullptr;    // brings the portal panel forward
    QButtonGroup *ModeGroup = nullptr;  // the four mode buttons, one pressed at a time
    QFrame *pMain = nullptr;            // query bar, browsers and status strip
    TPictureStrip *Image4 = nullptr;    // status strip picture; dragging it moves the window
    QLabel *lHint = nullptr;            // translation direction: opens the settings dialog
    QLabel *lSt = nullptr;              // query status
    QLabel *lFailed = nullptr;          // engines that failed in the shown query; a click tells why
    QLabel *lDirection = nullptr;       // says when a query ran in another direction than the set one
    QFrame *pManualTS = nullptr;        // the portal panel, behind the query bar unless btnOrder
    TBrowser *webNimbra = nullptr;      // the portal browser
    QFrame *AdvPanel1 = nullptr;        // the query bar
    QToolButton *btnPiror = nullptr;    // steps to the previous history entry
    QToolButton *btnNext = nullptr;     // steps to the next history entry
    TQueryBox *cboxkey = nullptr;       // the query box; its item list is the history
    QToolButton *btnSearch = nullptr;   // runs the current mode; its arrow opens pm
    TBrowser *web = nullptr;            // the result browser
    QMenu *pm = nullptr;                // the search button's menu of modes
    QAction *nDict = nullptr;           // pm: dictionary mode
    QAction *nExam = nullptr;           // pm: example sentence mode
    QAction *nText = nullptr;           // pm: text translation mode
    QAction *nWordbook = nullptr;       // pm: opens the wordbook window
    QShortcut *SpeakQueryShortcut = nullptr;  // Ctrl+R: speaks the query box

signals:
    // The settings dialog has closed (OK or cancel).
    void SettingsShown();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateControls();
    void ApplyStyles();
    void ArrangeControls();
    void ConnectQueryBar();
    // The list of candidates under the query box (MainWindowSuggest.cpp).
    void ConnectSuggestions();
    void TypedIntoBox();
    void AskSuggestions();
    void SuggestionsAnswered(const QString &text, const QStringList &words);
    // The languages whose words are offered for a typed text, the likeliest
    // first; none where the list is not wanted.
    std::vector<std::int32_t> SuggestionLanguages(const QString &typed);
    void ModeClick(QToolButton *button, void (TVeltoMainFrm::*handler)(), TTranslateKind kind);
    void StartQuery(TTranslateKind kind, const QString &Text);
    // The history is written soon after a query, once for a burst of them.
    void HistoryChanged();
    void SaveChangedHistory();
    // The direction a query of this text runs in (see QueryDirection.h).
    TQueryDirection QueryDirectionFor(const QString &Text);
    // Hands the query to the dispatcher in that direction.
    void Translate(TTranslateKind kind, const QString &Text, const TQueryDirection &direction);
    void ShowDirectionNote(const TQueryDirection &direction);
    // What a result page needs besides its fragments.
    TPageInput PageInput() const;
    // Runs the composer's result handler for kind K and shows what it did,
    // in this window or in the window the query was for.
    template <TTranslateKind K>
    void ShowResults();
    template <class List>
    void ShowWritten(TBrowser *browser, const QString &path, const List &list, const QString &query,
                     const TQueryDirection &direction, bool moreToCome);

    // Names of the original design that this window does without: the
    // object VeltoMainFrm (a second start reaches the window through the
    // single-instance channel), the scratch list FPageLines (pages are
    // composed from strings in present/) and ShowResultPage (the composer's
    // result handlers write the page; ShowResults shows it).

    std::unique_ptr<TDoTranslate> FDoTranslate;  // drives the three engine kinds
    std::unique_ptr<THuaciObj> FHuaci;           // screen capture object
    QString FModelText;                          // the page template's text
    // Why the template could not be read at show time; empty once it was.
    QString FTemplateError;
    QString FQueryText;
    // Set while the dispatcher's query is one for another window.
    std::optional<TQueryTarget> FTarget;
    // The same, for the dispatcher's progress event on the engines' threads.
    std::atomic<bool> FForTarget{false};
    // Counts queries started, so that a failure reported on an engine's
    // thread is matched with the query it belongs to.
    std::atomic<quint64> FQueryNo{0};
    // The page of an answer still arriving that the browser shows: later
    // pages of the same query and kind update it in place.
    struct TInPlacePage {
        quint64 QueryNo;
        TTranslateKind Kind;
        QPointer<TBrowser> Browser;  // this window's or the popup's
    };
    std::optional<TInPlacePage> FInPlacePage;
    QList<TEngineFailure> FFailures;
    void EngineFailed(TTranslateKind kind, quint64 queryNo, const TEngineFailure &failure);
    void ShowFailures();
    // Why the portal's page could not be loaded; empty while it could.
    QString FPortalFailure;
    // The status before the portal panel came forward saying it failed.
    QString FStatusBeforePortal;
    void PortalLoadFailed(const QUrl &url, bool http, int code);
    void ShowPortalStatus();
    QString FTargetText;
    // The directions the shown query and the other window's query run in.
    TQueryDirection FQueryDirection, FTargetDirection;
    TWordButtons *FWordButtons = nullptr;
    // Compared on the engines' threads with the kind of an answer.
    std::atomic<TTranslateKind> FCurKind{tkText};
    // [cfg] AutoDirection, read at the first query and after the settings dialog.
    std::optional<bool> FAutoDirection;
    // Words offered for a dictionary query that finds nothing.
    TNearestWordsBox FNearestWords;

    TSuggestList *FSuggestList = nullptr;
    // Made at the first typing; its module and the indexes are opened on its
    // own thread then.
    TSuggestService *FSuggest = nullptr;
    QTimer *FSuggestTimer = nullptr;
    // [cfg] SuggestList, read at the first typing and after the settings dialog.
    std::optional<bool> FSuggestListOn;

    TFrameMover *FFrameMover = nullptr;
    void (TVeltoMainFrm::*FSearchHandler)() = nullptr;
    bool FShown = false;
    bool FHistoryLoaded = false;
    QTimer *FHistoryTimer = nullptr;
    // A failed write after a query is reported once until one succeeds.
    bool FHistoryWriteFailed = false;
    bool FSetUp = false;
    bool FPainted = false;
    bool FIndexesPrefetched = false;
    bool FUpdateCheckStarted = false;
    std::vector<std::function<void()>> FWhenSetUp;
    bool FPictureOut = false;
    std::vector<std::function<void()>> FWhenPainted;
    // The result browser, then what waited for the first picture.
    void AfterFirstPicture();
    Qt::WindowStates FStateBeforeMinimize = Qt::WindowNoState;
};
