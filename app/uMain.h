// The main window: a borderless window with a title strip, a strip of mode
// buttons, the query bar, the result browser, the portal browser and a
// status strip.
#pragma once

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "app/QueryBox.h"
#include "engines/uTranslateIntf.h"

class QButtonGroup;
class QFrame;
class QMenu;
class QAction;
class QToolButton;
class TBrowser;
class TDoTranslate;
class THuaciObj;

// The window's own messages, posted with QCoreApplication::postEvent.
constexpr QEvent::Type WM_RESTOREMAIN = QEvent::Type(QEvent::User + 0x401);
constexpr QEvent::Type WM_TEXTRESULT = QEvent::Type(QEvent::User + 0x402);
constexpr QEvent::Type WM_DICTRESULT = QEvent::Type(QEvent::User + 0x403);
constexpr QEvent::Type WM_EXAMRESULT = QEvent::Type(QEvent::User + 0x404);

// The message posted for an answer of a kind.
constexpr QEvent::Type ResultEvent(TTranslateKind kind) {
    switch (kind) {
    case tkText: return WM_TEXTRESULT;
    case tkDict: return WM_DICTRESULT;
    case tkExam: return WM_EXAMRESULT;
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
    void MouseReleased();
    void DoubleClicked();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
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

    // ---- result pages ----
    void ShowResultPage(const QString &TabButtons, const QString &TabBodies, const QString &TabScript);
    void WMTextResult();
    void WMDictResult();
    void WMExamResult();

    // ---- fields ----
    std::unique_ptr<TDoTranslate> FDoTranslate;
    std::unique_ptr<THuaciObj> FHuaci;
    QString FModelText;
    QString FQueryText;
    std::atomic<TTranslateKind> FCurKind{tkText};
    QStringList FPageLines;

    // ---- controls ----
    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    TPictureStrip *Image1 = nullptr;
    TPictureStrip *Image5 = nullptr;
    QLabel *lTitle = nullptr;
    QLabel *lAdVise = nullptr;
    QToolButton *btnPM = nullptr;
    QToolButton *btnMin = nullptr;
    QToolButton *btnMax = nullptr;
    QToolButton *btnClose = nullptr;
    QFrame *Panel3 = nullptr;
    TPictureStrip *Image2 = nullptr;
    QToolButton *btnDict = nullptr;
    QToolButton *btnExam = nullptr;
    QToolButton *btnText = nullptr;
    QToolButton *btnOrder = nullptr;
    QButtonGroup *ModeGroup = nullptr;
    QFrame *pMain = nullptr;
    TPictureStrip *Image4 = nullptr;
    QLabel *lHint = nullptr;
    QLabel *lSt = nullptr;
    QFrame *pManualTS = nullptr;
    TBrowser *webNimbra = nullptr;
    QFrame *AdvPanel1 = nullptr;
    QToolButton *btnPiror = nullptr;
    QToolButton *btnNext = nullptr;
    TQueryBox *cboxkey = nullptr;
    QToolButton *btnSearch = nullptr;
    TBrowser *web = nullptr;
    QMenu *pm = nullptr;
    QAction *nDict = nullptr;
    QAction *nExam = nullptr;
    QAction *nText = nullptr;

    // The query history is the item list of cboxkey.
    QStringList HistoryItems() const;
    // Whether the history file was read at show time; when it was not and the
    // file exists, the end leaves it alone.
    bool HistoryLoaded() const { return FHistoryLoaded; }

    // How FormDestroy ends the process; tests replace it to keep running.
    static std::function<void()> ExitProcess;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void CreateControls();
    void ApplyStyles();
    void ArrangeControls();
    void ConnectQueryBar();
    void ModeClick(QToolButton *button, void (TVeltoMainFrm::*handler)(), TTranslateKind kind);
    void StartQuery(TTranslateKind kind, const QString &Text);
    template <TTranslateKind K>
    void ShowResults();
    void BeginManualDrag(Qt::Edges edges, const QPoint &globalPos);

    void (TVeltoMainFrm::*FSearchHandler)() = nullptr;
    bool FShown = false;
    bool FHistoryLoaded = false;
    Qt::WindowStates FStateBeforeMinimize = Qt::WindowNoState;
    // Moving and resizing by hand where the window system cannot do it.
    Qt::Edges FDragEdges;
    bool FDragMove = false;
    bool FDragging = false;
    QPoint FDragStart;
    QRect FDragGeometry;
};

extern TVeltoMainFrm *VeltoMainFrm;
