#include "app/uMain.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindowStateChangeEvent>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "app/Browser.h"
#include "app/FrameMover.h"
#include "app/History.h"
#include "app/IndexPrefetch.h"
#include "app/QueryBarRules.h"
#include "app/QueryBox.h"
#include "app/UpdatePrompts.h"
#include "app/WordButtons.h"
#include "app/uHuaci.h"
#include "engines/DoTranslate.h"
#include "platform/core/FileError.h"
#include "platform/core/Locations.h"
#include "platform/core/Paths.h"
#include "platform/ui/PelloraApplication.h"
#include "platform/ui/PlatformServices.h"
#include "present/PageComposer.h"
#include "present/ResultPage.h"
#include "present/StartPage.h"
#include "resources/Pictures.h"
#include "settings/uConst.h"

std::function<void()> TVeltoMainFrm::ExitProcess = [] { std::_Exit(0); };

// ---------------------------------------------------------------------------
// Picture strips

TPictureStrip::TPictureStrip(QWidget *parent) : QLabel(parent) { setScaledContents(true); }

void TPictureStrip::mouseMoveEvent(QMouseEvent *event) {
    emit MouseMoved(event->buttons(), event->globalPosition().toPoint());
}

void TPictureStrip::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) emit MousePressed();
    QLabel::mousePressEvent(event);
}

void TPictureStrip::mouseReleaseEvent(QMouseEvent *) { emit MouseReleased(); }

void TPictureStrip::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) emit DoubleClicked();
}

// ---------------------------------------------------------------------------
// Construction and looks

namespace {
QFrame *NewPanel(QWidget *parent, const char *name) {
    auto *panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

QToolButton *NewButton(QWidget *parent, const char *name) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(false);
    return button;
}

QLabel *NewLabel(QWidget *parent, const char *name, const QString &text) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}
}  // namespace

TVeltoMainFrm::TVeltoMainFrm(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("VeltoMainFrm"));
    setWindowTitle(QStringLiteral("Pellora"));
    setMinimumSize(DesignWidth, DesignHeight);
    resize(DesignWidth, DesignHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(125, 195, 231));
    setPalette(pal);
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(11);
    setFont(font);
    // The icon is for the task bar and the window list; reading its seven
    // sizes would hold up the window's first sight.
    WhenPainted([this] { setWindowIcon(ProgramIcon()); });
    FFrameMover = new TFrameMover(this);

    CreateControls();
    ApplyStyles();
    ArrangeControls();
    // Each browser keeps the zoom its user chose.
    web->KeepZoom(SysCfg.CfgFile, QStringLiteral("ResultZoom"));
    webNimbra->KeepZoom(SysCfg.CfgFile, QStringLiteral("PortalZoom"));

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(DesignWidth / 2, DesignHeight / 2));
    }
    FormCreate();
    // Failures, with their reasons, as the engines' documents give them, and
    // the words offered for a dictionary query that finds nothing.
    FDoTranslate->SetOnDocument([this](TTranslateKind kind, const QString &json) {
        FNearestWords.Take(json);
        auto failure = EngineFailureOf(json);
        if (!failure) return;
        const quint64 queryNo = FQueryNo.load();
        QMetaObject::invokeMethod(
            this, [this, kind, queryNo, f = std::move(*failure)] { EngineFailed(kind, queryNo, f); },
            Qt::QueuedConnection);
    });
}

TVeltoMainFrm::~TVeltoMainFrm() {
    FormDestroy();
    // Only reached where the process goes on (tests, or a failed history
    // write): stop the engines before the window they report to goes away.
    FDoTranslate.reset();
    FHuaci.reset();
}

void TVeltoMainFrm::CreateControls() {
    Panel1 = NewPanel(this, "Panel1");
    Panel1->setCursor(Qt::ArrowCursor);
    Panel2 = NewPanel(Panel1, "Panel2");
    Image1 = new TPictureStrip(Panel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(TitleStripPicture());
    Image5 = new TPictureStrip(Panel2);
    Image5->setObjectName(QStringLiteral("Image5"));
    Image5->setPixmap(ProgramIconPicture());
    lTitle = NewLabel(Panel2, "lTitle", QString());
    lAdVise = NewLabel(Panel2, "lAdVise", QStringLiteral("意见反馈"));
    lAdVise->setCursor(Qt::PointingHandCursor);
    btnPM = NewButton(Panel2, "btnPM");
    btnMin = NewButton(Panel2, "btnMin");
    btnMax = NewButton(Panel2, "btnMax");
    btnClose = NewButton(Panel2, "btnClose");
    btnPM->setIcon(Picture(piSettings));
    btnMin->setIcon(Picture(piMinimise));
    btnMax->setIcon(Picture(piMaximise));
    btnClose->setIcon(Picture(piClose));
    for (QToolButton *b : {btnPM, btnMin, btnMax, btnClose}) b->setIconSize(QSize(16, 16));

    Panel3 = NewPanel(Panel2, "Panel3");
    Image2 = new TPictureStrip(Panel3);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(ModeStripPicture());
    btnDict = NewButton(Panel3, "btnDict");
    btnExam = NewButton(Panel3, "btnExam");
    btnText = NewButton(Panel3, "btnText");
    btnOrder = NewButton(Panel3, "btnOrder");
    const std::pair<QToolButton *, std::pair<QString, QPixmap>> modes[] = {
        {btnDict, {QStringLiteral("词典"), DictGlyph()}},
        {btnExam, {QStringLiteral("句库"), ExamGlyph()}},
        {btnText, {QStringLiteral("翻译"), TextGlyph()}},
        {btnOrder, {QStringLiteral("精准翻译"), OrderGlyph()}},
    };
    ModeGroup = new QButtonGroup(this);
    ModeGroup->setExclusive(true);
    for (const auto &[button, look] : modes) {
        button->setText(look.first);
        button->setIcon(QIcon(look.second));
        button->setIconSize(QSize(16, 16));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        ModeGroup->addButton(button);
    }
    btnDict->setChecked(true);

    pMain = NewPanel(Panel1, "pMain");
    pManualTS = NewPanel(pMain, "pManualTS");
    webNimbra = new TBrowser({/*Silent*/ true, /*ScrollBars*/ true}, pManualTS);
    webNimbra->setObjectName(QStringLiteral("webNimbra"));
    AdvPanel1 = NewPanel(pMain, "AdvPanel1");
    btnPiror = NewButton(AdvPanel1, "btnPiror");
    btnPiror->setIcon(Picture(piPrevious));
    btnNext = NewButton(AdvPanel1, "btnNext");
    btnNext->setIcon(Picture(piNext));
    cboxkey = new TQueryBox(AdvPanel1);
    cboxkey->setObjectName(QStringLiteral("cboxkey"));
    cboxkey->setMaxVisibleItems(8);
    QFont boxFont;
    boxFont.setFamilies(
        {QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")});
    boxFont.setPixelSize(16);
    cboxkey->setFont(boxFont);
    btnSearch = NewButton(AdvPanel1, "btnSearch");
    btnSearch->setIcon(QIcon(SearchGlyph()));
    btnSearch->setIconSize(QSize(16, 16));
    pm = new QMenu(this);
    pm->setObjectName(QStringLiteral("pm"));
    nDict = pm->addAction(QIcon(Picture(piDict)), QStringLiteral("词典"));
    nExam = pm->addAction(QIcon(Picture(piExam)), QStringLiteral("句库"));
    nText = pm->addAction(QIcon(Picture(piText)), QStringLiteral("翻译"));
    pm->addSeparator();
    nWordbook = pm->addAction(QStringLiteral("单词本…"));
    nWordbook->setObjectName(QStringLiteral("nWordbook"));
    btnSearch->setMenu(pm);
    btnSearch->setPopupMode(QToolButton::MenuButtonPopup);
    web = new TBrowser({/*Silent*/ false, /*ScrollBars*/ false}, pMain);
    web->setObjectName(QStringLiteral("web"));
    // A word offered on a "did you mean" page: looked up as if typed.
    connect(web, &TBrowser::ProgramLinkClicked, this, [this](const QUrl &url) {
        if (WordLinkClicked(web, url)) return;
        const QString word = WordOfNearestLink(url.toString(QUrl::FullyEncoded));
        if (!word.isEmpty()) RunCommandLineQuery(QStringLiteral("dict"), 0, 0, word);
    });
    // Browsers that draw through the graphics card need a window surface of
    // that kind. The window decides its surface once, when it is made, from
    // the controls it then holds; this never-shown stand-in makes it decide
    // right, so the browsers made later do not force the native window to be
    // made a second time (a flicker, and a new window id). Browsers that draw
    // in software need none, and the window's repaints stay cheap.
    if (!TBrowser::SoftwareRendering()) {
        auto *surface = new QOpenGLWidget(this);
        surface->setObjectName(QStringLiteral("GpuSurface"));
        surface->hide();
    }
    Image4 = new TPictureStrip(pMain);
    Image4->setObjectName(QStringLiteral("Image4"));
    Image4->setPixmap(StatusStripPicture());
    lHint = NewLabel(pMain, "lHint", QStringLiteral("翻译方向"));
    lHint->setCursor(Qt::PointingHandCursor);
    lSt = NewLabel(pMain, "lSt", QString());
    lFailed = NewLabel(pMain, "lFailed", QString());
    lFailed->setTextFormat(Qt::PlainText);
    lFailed->setCursor(Qt::PointingHandCursor);
    lFailed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lFailed->hide();
    lDirection = NewLabel(pMain, "lDirection", QString());

    // Stacking inside pMain: the portal panel lies behind the query bar and
    // the result browser; the labels lie on the status strip.
    pManualTS->lower();
    lHint->raise();
    lSt->raise();
    lFailed->raise();
    lDirection->raise();

    // Window behaviour
    for (TPictureStrip *strip : {Image1, Image2, Image4}) {
        connect(strip, &TPictureStrip::MouseMoved, this, &TVeltoMainFrm::Image1MouseMove);
        connect(strip, &TPictureStrip::MousePressed, FFrameMover, &TFrameMover::StripMousePress);
        connect(strip, &TPictureStrip::MouseReleased, FFrameMover, &TFrameMover::StripMouseRelease);
    }
    connect(Image1, &TPictureStrip::DoubleClicked, this, &TVeltoMainFrm::btnMaxClick);
    connect(Image5, &TPictureStrip::DoubleClicked, this, &TVeltoMainFrm::btnMaxClick);
    connect(btnMin, &QToolButton::clicked, this, &TVeltoMainFrm::btnMinClick);
    connect(btnMax, &QToolButton::clicked, this, &TVeltoMainFrm::btnMaxClick);
    connect(btnClose, &QToolButton::clicked, this, &TVeltoMainFrm::btnCloseClick);

    ConnectQueryBar();
    ConnectSuggestions();
    // A zoomed page gets the height it has at that zoom.
    connect(web, &TBrowser::ZoomChanged, this, &TVeltoMainFrm::AdjustContentHeight);
}

void TVeltoMainFrm::ApplyStyles() {
    // All looks, the query box's border colours included, are in the style
    // sheet; its selectors are the controls' object names.
    QFile sheet(QStringLiteral(":/app/pellora.qss"));
    if (!sheet.open(QIODevice::ReadOnly)) throw std::runtime_error("The main window's style sheet is missing.");
    setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void TVeltoMainFrm::ArrangeControls() {
    // Every control keeps its design place; the anchored ones keep their
    // distance to the right or bottom edge as the window grows.
    const int pw = width() - 2, ph = height() - 2;
    const int dx = pw - 406;  // growth in width
    const int mh = ph - 60;   // height of pMain
    const int dy = mh - 508;  // growth in height
    Panel1->setGeometry(1, 1, pw, ph);
    Panel2->setGeometry(0, 0, pw, 60);
    Image1->setGeometry(0, 0, pw, 30);
    Image5->setGeometry(3, 2, 24, 24);
    lTitle->move(33, 6);
    lTitle->adjustSize();
    lAdVise->move(268 + dx, 5);
    lAdVise->adjustSize();
    btnPM->setGeometry(323 + dx, 2, 22, 16);
    btnMin->setGeometry(342 + dx, 2, 22, 16);
    btnMax->setGeometry(361 + dx, 2, 22, 16);
    btnClose->setGeometry(381 + dx, 2, 22, 16);
    Panel3->setGeometry(0, 30, pw, 30);
    Image2->setGeometry(0, 0, pw, 30);
    btnDict->setGeometry(11, 4, 78, 28);
    btnExam->setGeometry(91, 4, 78, 28);
    btnText->setGeometry(171, 4, 78, 28);
    btnOrder->setGeometry(251, 4, 78, 28);
    pMain->setGeometry(0, 60, pw, mh);
    Image4->setGeometry(0, mh - 22, pw, 22);
    lHint->move(12, 490 + dy);
    lHint->adjustSize();
    lSt->move(330 + dx, 490 + dy);
    lSt->adjustSize();
    lDirection->move(150, 490 + dy);
    lDirection->adjustSize();
    if (!lFailed->isHidden()) ShowFailures();  // placed and elided anew for the new width
    pManualTS->setGeometry(0, 0, pw, 486 + dy);
    webNimbra->setGeometry(0, 0, pw, 486 + dy);
    AdvPanel1->setGeometry(0, 0, pw, 42);
    btnPiror->setGeometry(12, 8, 16, 26);
    btnNext->setGeometry(27, 8, 16, 26);
    cboxkey->setGeometry(43, 8, 300 + dx, 26);
    btnSearch->setGeometry(343 + dx, 8, 51, 26);
    web->setGeometry(0, 42, pw, mh - 42 - 22);
}

// ---------------------------------------------------------------------------
// Life cycle

void TVeltoMainFrm::FormCreate() {
    // The query box's border colours are set with the window's style sheet.
    FDoTranslate = std::make_unique<TDoTranslate>();
    FDoTranslate->SetOnTranslating([this](TtranslateIntf *sender) { DoTranslating(sender); });
    FDoTranslate->SetOnResult([this](TtranslateIntf *sender) { DoResult(sender); });
    FDoTranslate->SetLangSrc(SysCfg.langsrc);
    FDoTranslate->SetLangTar(SysCfg.langtar);
    FHuaci = std::make_unique<THuaciObj>();
    FHuaci->OnHuaciText = [this](const char16_t *text) { SearchText(text); };
    FHuaci->OnQuciText = [this](const char16_t *text) { SearchText(text); };
    FHuaci->SetHuaci(SysCfg.huaci);
    FHuaci->SetQuci(SysCfg.quci);
    FWordButtons = new TWordButtons(
        SysCfg.CfgFile, QString::fromStdString(pellora::LocateFiles(ProgramFolder().toStdString()).WordbookFile), this);
    connect(FWordButtons, &TWordButtons::Said, this, [this](const QString &text) {
        lSt->setText(text.section(u'\n', 0, 0));
        lSt->setToolTip(text);
        lSt->adjustSize();
    });
}

void TVeltoMainFrm::FormShow() {
    // The update check starts once the result browser is made
    // (CreateResultBrowser).
    pManualTS->lower();
    FSearchHandler = &TVeltoMainFrm::btnDictClick;
    ShowTitleAndDirection();
    try {
        FModelText = ReadTemplate(SysCfg.ModelFile);
    } catch (const std::exception &e) {
        // Every later query says the same, rather than that there is no page.
        FTemplateError = QString::fromUtf8(e.what());
        throw;
    }
    DisableNavigationSounds();
    // The engine loads the template once where nothing shows it: its first
    // page of that kind is the slowest it loads, and the user's first result
    // is then not it. As soon as the view is made, before the start page,
    // when no query waits for the view then; else once the first page is in
    // and no query waits.
    const auto warmUp = [this] { web->WarmUp(QUrl::fromLocalFile(QFileInfo(SysCfg.ModelFile).absoluteFilePath())); };
    connect(
        web, &TBrowser::ViewReady, this,
        [this, warmUp] {
            if (web->NavigationsWaiting() <= 1) warmUp();
        },
        Qt::SingleShotConnection);
    connect(
        web, &TBrowser::NavigationFinished, this,
        [this, warmUp] {
            if (!web->Busy()) warmUp();
        },
        Qt::SingleShotConnection);
    web->Navigate(QUrl(QStringLiteral("about:blank")));
    // A short guide on the blank page until the first query replaces it.
    web->SetBodyHtml(StartPageHtml());
    webNimbra->Navigate(QUrl(PortalUrl(SysCfg.NimbraHost, SysCfg.ManualTranslate)));
    if (QFileInfo::exists(SysCfg.HistoryFile)) {
        cboxkey->SetEntries(ReadHistoryFile(SysCfg.HistoryFile));
        FHistoryLoaded = true;
    }
    FSetUp = true;
    for (auto &work : std::exchange(FWhenSetUp, {})) work();
}

void TVeltoMainFrm::WhenSetUp(std::function<void()> work) {
    if (FSetUp)
        work();
    else
        FWhenSetUp.push_back(std::move(work));
}

void TVeltoMainFrm::FormResize() {
    // A borderless window may be maximised over the task bar; keep it above.
    // Only a height beyond the work area is corrected: while the window
    // manager is still carrying out the maximise, the old, smaller height is
    // not ours to change, and a resize then would undo the maximise.
    if (isMaximized()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const int workHeight = screen->availableGeometry().height();
            if (height() > workHeight) resize(width(), workHeight);
        }
    }
    AdjustContentHeight();
}

void TVeltoMainFrm::AdjustContentHeight() {
    if (!web->HasDocument()) return;
    // The lookup of "header" belongs to the same script, so it sees the
    // document the call is meant for.
    web->RunScript(QStringLiteral("(function () {"
                                  " if (!document.getElementById('header')) return;"
                                  " if (typeof setContentHeight === 'function') setContentHeight(%1);"
                                  "})();")
                       .arg(PageContentHeight(web)));
}

int TVeltoMainFrm::PageContentHeight(const TBrowser *browser) {
    // A zoomed page measures the browser in its own, larger pixels.
    const int height = browser->Zoom() == 1.0 ? browser->height() : qRound(browser->height() / browser->Zoom());
    return ContentHeight(height);
}

void TVeltoMainFrm::SaveHistory() {
    // A history file that exists but was never read (the show handler
    // stopped early, or reading it failed) keeps what it holds.
    if (FHistoryLoaded || !QFileInfo::exists(SysCfg.HistoryFile)) {
        WriteHistoryFile(SysCfg.HistoryFile, HistoryItems());
        // The file now holds this window's list: later writes replace it,
        // also when there was none to read at show time.
        FHistoryLoaded = true;
    }
}

void TVeltoMainFrm::HistoryChanged() {
    if (!FHistoryTimer) {
        FHistoryTimer = new QTimer(this);
        FHistoryTimer->setSingleShot(true);
        FHistoryTimer->setInterval(500);
        connect(FHistoryTimer, &QTimer::timeout, this, &TVeltoMainFrm::SaveChangedHistory);
    }
    FHistoryTimer->start();
}

void TVeltoMainFrm::SaveChangedHistory() {
    try {
        SaveHistory();
        FHistoryWriteFailed = false;
    } catch (const std::exception &e) {
        // Every query would say it again on a full disk; once is enough, and
        // the close tries (and reports) again.
        if (std::exchange(FHistoryWriteFailed, true)) return;
        TPelloraApplication::ShowError(QString::fromUtf8(e.what()));
    }
}

void TVeltoMainFrm::FormDestroy() {
    if (FHistoryTimer) FHistoryTimer->stop();
    try {
        SaveHistory();
    } catch (const std::exception &e) {
        TPelloraApplication::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    ExitProcess();
}

QStringList TVeltoMainFrm::HistoryItems() const { return cboxkey->Entries(); }

// ---------------------------------------------------------------------------
// Qt events

bool TVeltoMainFrm::event(QEvent *event) {
    switch (int(event->type())) {
        case WM_RESTOREMAIN:
            WMRestoreMain();
            return true;
        case WM_TEXTRESULT:
            WMTextResult();
            return true;
        case WM_DICTRESULT:
            WMDictResult();
            return true;
        case WM_EXAMRESULT:
            WMExamResult();
            return true;
        default:
            return QWidget::event(event);
    }
}

void TVeltoMainFrm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (FShown) return;
    FShown = true;
    // Runs from the loop, once the window is on screen, so an error it raises
    // is reported like that of any other handler and the window stays open.
    QMetaObject::invokeMethod(this, &TVeltoMainFrm::FormShow, Qt::QueuedConnection);
    // A window that is never painted (shown minimised, or on no screen) still
    // gets its result browser, a little later.
    QTimer::singleShot(1000, this, &TVeltoMainFrm::AfterFirstPicture);
}

void TVeltoMainFrm::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    if (FPainted) return;
    FPainted = true;
    // Starting the browser engine takes a while; the window and its query box
    // come first, and the engine starts once their first picture is out.
    QTimer::singleShot(0, this, &TVeltoMainFrm::AfterFirstPicture);
}

void TVeltoMainFrm::AfterFirstPicture() {
    CreateResultBrowser();
    FPictureOut = true;
    for (auto &work : std::exchange(FWhenPainted, {})) work();
}

void TVeltoMainFrm::WhenPainted(std::function<void()> work) {
    if (FPictureOut)
        work();
    else
        FWhenPainted.push_back(std::move(work));
}

void TVeltoMainFrm::CreateResultBrowser() {
    // The disk reads the indexes while the browser engine starts.
    if (!std::exchange(FIndexesPrefetched, true)) PrefetchIndexes(ProgramFolder() + QStringLiteral("files/dict"));
    // A query started before the view (one from the command line) waits for
    // it; its page may not even be issued yet, its answers on their way.
    const bool queryWaits = FQueryNo.load() > 0;
    web->CreateView();
    if (std::exchange(FUpdateCheckStarted, true)) return;
    // The update check waits for its downloads in steps of a tenth of a
    // second, the window's events handled between them. It starts once the
    // engine has started (its helper processes start meanwhile), and where a
    // query waits, once that query's page is in.
    const auto check = [this] { QMetaObject::invokeMethod(this, [this] { CheckUpdate(this); }, Qt::QueuedConnection); };
    if (!queryWaits) {
        check();
        return;
    }
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(web, &TBrowser::NavigationFinished, this, [this, check, once](const QUrl &url) {
        // The query's page, not the start page before it.
        const QString file = url.toLocalFile();
        if (web->Busy() || (file != SysCfg.ResultFile0 && file != SysCfg.ResultFile1)) return;
        disconnect(*once);
        check();
    });
}

void TVeltoMainFrm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    ArrangeControls();
    FormResize();
}

void TVeltoMainFrm::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        if ((windowState() & Qt::WindowMinimized) && !(change->oldState() & Qt::WindowMinimized))
            FStateBeforeMinimize = change->oldState();
        if (!(windowState() & Qt::WindowMinimized)) FormResize();
    }
}

// ---------------------------------------------------------------------------
// Window behaviour

void TVeltoMainFrm::Image1MouseMove(Qt::MouseButtons buttons, const QPoint &globalPos) {
    FFrameMover->StripMouseMove(buttons, globalPos);
}

void TVeltoMainFrm::btnMaxClick() {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void TVeltoMainFrm::btnMinClick() { showMinimized(); }

void TVeltoMainFrm::btnCloseClick() { close(); }

void TVeltoMainFrm::WMRestoreMain() {
    if (isMinimized()) {
        if (FStateBeforeMinimize & Qt::WindowMaximized)
            showMaximized();
        else
            showNormal();
    }
    QWidget *front = QApplication::activeModalWidget();
    if (!front) front = this;
    if (front->isVisible() && front->isEnabled()) {
        front->raise();
        front->activateWindow();
    }
}
