// The query bar and the modes: which query is started, with which text, and
// the window's ways into the settings and the portal.
#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QToolButton>
#include <cstdio>

#include "app/Browser.h"
#include "app/PortalPage.h"
#include "app/QueryBarRules.h"
#include "app/QueryBox.h"
#include "app/WordButtons.h"
#include "app/uHuaci.h"
#include "app/uMain.h"
#include "engines/DoTranslate.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PelloraApplication.h"
#include "platform/ui/ShellOpen.h"
#include "settings/uConfig.h"
#include "settings/uConst.h"
#include "wordbook/DictEntry.h"

namespace {
// Labels have no click or hover events of their own; this reports them as
// the window's handlers want them. A click is a left press and release on
// the label.
class TLabelEvents : public QObject {
public:
    TLabelEvents(QLabel *label, std::function<void()> click, std::function<void()> move = {},
                 std::function<void()> leave = {})
        : QObject(label), FClick(std::move(click)), FMove(std::move(move)), FLeave(std::move(leave)) {
        label->setMouseTracking(true);
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *label = static_cast<QLabel *>(watched);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) FPressed = true;
                break;
            case QEvent::MouseButtonRelease: {
                const auto *mouse = static_cast<QMouseEvent *>(event);
                const bool click = FPressed && mouse->button() == Qt::LeftButton &&
                                   label->rect().contains(mouse->position().toPoint());
                FPressed = false;
                if (click && FClick) FClick();
                break;
            }
            case QEvent::MouseMove:
                if (FMove) FMove();
                break;
            case QEvent::Leave:
                if (FLeave) FLeave();
                break;
            default:
                break;
        }
        return false;
    }

private:
    std::function<void()> FClick, FMove, FLeave;
    bool FPressed = false;
};
}  // namespace

void TVeltoMainFrm::ConnectQueryBar() {
    connect(btnDict, &QToolButton::clicked, this, &TVeltoMainFrm::btnDictClick);
    connect(btnExam, &QToolButton::clicked, this, &TVeltoMainFrm::btnExamClick);
    connect(btnText, &QToolButton::clicked, this, &TVeltoMainFrm::btnTextClick);
    connect(btnOrder, &QToolButton::clicked, this, &TVeltoMainFrm::btnOrderClick);
    connect(nDict, &QAction::triggered, this, &TVeltoMainFrm::btnDictClick);
    connect(nExam, &QAction::triggered, this, &TVeltoMainFrm::btnExamClick);
    connect(nText, &QAction::triggered, this, &TVeltoMainFrm::btnTextClick);
    // The main part of the search button runs the current mode; its arrow
    // opens pm (MenuButtonPopup).
    connect(btnSearch, &QToolButton::clicked, this, &TVeltoMainFrm::btnSearchClick);
    connect(btnPiror, &QToolButton::clicked, this, &TVeltoMainFrm::btnPirorClick);
    connect(btnNext, &QToolButton::clicked, this, &TVeltoMainFrm::btnNextClick);
    connect(cboxkey, &TQueryBox::KeyPress, this, &TVeltoMainFrm::cboxKeyKeyPress);
    connect(btnPM, &QToolButton::clicked, this, &TVeltoMainFrm::btnPMClick);
    new TLabelEvents(
        lHint, [this] { lHintClick(); }, [this] { lHintMouseMove(); }, [this] { lHintMouseLeave(); });
    new TLabelEvents(lAdVise, [this] { lAdViseClick(); });
    new TLabelEvents(lFailed, [this] { ShowFailureDetails(); });
    connect(webNimbra, &TBrowser::LoadFailed, this,
            [this](const QUrl &url, bool http, int code, const QString &) { PortalLoadFailed(url, http, code); });
    connect(webNimbra, &TBrowser::LoadEnded, this, [this](bool ok) {
        if (!ok || FPortalFailure.isEmpty()) return;
        FPortalFailure.clear();
        ShowPortalStatus();
    });
    // A word double-clicked in a result page is looked up in the current mode.
    connect(web, &TBrowser::WordDoubleClicked, this,
            [this](const QString &word) { SearchText(reinterpret_cast<const char16_t *>(word.utf16())); });
    // Esc empties the query box, ready for the next word.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName(QStringLiteral("EscClearsQuery"));
    connect(esc, &QShortcut::activated, this, [this] {
        cboxkey->clearEditText();
        cboxkey->setFocus();
    });
    // Ctrl+R ("read") speaks the query box; nothing else of the window, the
    // query box or the result browser uses it.
    SpeakQueryShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    SpeakQueryShortcut->setObjectName(QStringLiteral("SpeakQuery"));
    connect(SpeakQueryShortcut, &QShortcut::activated, this, &TVeltoMainFrm::SpeakQuery);
    connect(nWordbook, &QAction::triggered, this, &TVeltoMainFrm::ShowWordbook);
}

void TVeltoMainFrm::SpeakQuery() {
    const QString text = cboxkey->currentText().trimmed();
    const auto say = [this](const QString &why) {
        if (why.isEmpty()) return;
        lSt->setText(QStringLiteral("无法朗读"));
        lSt->setToolTip(why);
        lSt->adjustSize();
    };
    if (text.isEmpty()) {
        cboxkey->setFocus();
        return;
    }
    if (!FWordButtons) return;
    const TQueryDirection direction = QueryDirectionFor(text);
    QPointer<TVeltoMainFrm> self(this);
    say(FWordButtons->Speak(pellora::wordbook::LanguageCode(direction.Src), text, [self, say](const QString &why) {
        if (self) say(why);
    }));
}

void TVeltoMainFrm::ShowWordbook() {
    if (!FWordButtons) return;
    namespace wb = pellora::wordbook;
    QPointer<TVeltoMainFrm> self(this);
    const QString why =
        FWordButtons->ShowWordbook([self](const QString &word, const QString &from, const QString &to) {
            if (!self) return;
            if (self->isHidden()) self->show();
            QCoreApplication::postEvent(self, new QEvent(WM_RESTOREMAIN));
            self->RunCommandLineQuery(QStringLiteral("dict"), wb::LanguageId(from), wb::LanguageId(to), word);
        });
    if (!why.isEmpty()) TPelloraApplication::ShowError(QStringLiteral("单词本无法打开：") + why);
}

bool TVeltoMainFrm::WordLinkClicked(TBrowser *browser, const QUrl &url) {
    return FWordButtons && FWordButtons->HandleLink(browser, url);
}

void TVeltoMainFrm::ShowTitleAndDirection() {
    lTitle->setText(QStringLiteral("%1").arg(QString::fromLatin1(ApplicationTitle)));
    lTitle->adjustSize();
    lHint->setText(DirectionText(SysCfg.langsrc, SysCfg.langtar));
    lHint->adjustSize();
}

void TVeltoMainFrm::btnDictClick() { ModeClick(btnDict, &TVeltoMainFrm::btnDictClick, tkDict); }
void TVeltoMainFrm::btnExamClick() { ModeClick(btnExam, &TVeltoMainFrm::btnExamClick, tkExam); }
void TVeltoMainFrm::btnTextClick() { ModeClick(btnText, &TVeltoMainFrm::btnTextClick, tkText); }

void TVeltoMainFrm::ModeClick(QToolButton *button, void (TVeltoMainFrm::*handler)(), TTranslateKind kind) {
    pManualTS->lower();
    button->setChecked(true);
    ShowPortalStatus();
    FSearchHandler = handler;
    const QString text = TrimQueryText(cboxkey->currentText());
    if (text.isEmpty()) {
        cboxkey->setFocus();
        return;
    }
    cboxkey->PromoteEntry(text);
    HistoryChanged();
    // The query runs with the text as typed, whatever the case of the entry.
    StartQuery(kind, text);
}

void TVeltoMainFrm::btnOrderClick() {
    webNimbra->CreateView();  // the portal's browser is made when first shown
    pManualTS->raise();
    btnOrder->setChecked(true);
    ShowPortalStatus();
}

void TVeltoMainFrm::PortalLoadFailed(const QUrl &url, bool http, int code) {
    // A load given up for another (-3, aborted) is no failure to tell.
    if (!http && code == -3) return;
    if (url.scheme() != u"http" && url.scheme() != u"https") return;
    // Another page is on its way: the failed one is not shown for long.
    if (webNimbra->NavigationWaiting()) return;
    // On a busy machine a failure can be told only once the next page
    // started loading: the failed page was replaced, and its error page would
    // land on the next one.
    const QUrl loading = webNimbra->LoadingUrl();
    if (!loading.isEmpty() && !loading.matches(url, QUrl::StripTrailingSlash)) return;
    FPortalFailure = PortalFailureReason(http, code);
    // In place of the engine's own error page, or the server's error page.
    webNimbra->RunScript(PortalErrorScript(url.toString(), FPortalFailure));
    ShowPortalStatus();
}

void TVeltoMainFrm::ShowPortalStatus() {
    // While the portal panel is in front, the status speaks of it: never of
    // a translation finished behind it.
    const bool front = btnOrder->isChecked();
    if (front && !FPortalFailure.isEmpty()) {
        if (lSt->text() != PortalUnreachableStatus) FStatusBeforePortal = lSt->text();
        lSt->setText(PortalUnreachableStatus);
    } else if (lSt->text() == PortalUnreachableStatus) {
        lSt->setText(FStatusBeforePortal);
    }
    lSt->adjustSize();
}

void TVeltoMainFrm::btnSearchClick() {
    if (FSearchHandler) (this->*FSearchHandler)();
}

void TVeltoMainFrm::btnPirorClick() { cboxkey->SelectPrior(); }

void TVeltoMainFrm::btnNextClick() { cboxkey->SelectNext(); }

void TVeltoMainFrm::cboxKeyKeyPress(QChar key) {
    // The box has already taken the letter case of a matching entry.
    if (key.unicode() == 13) btnSearchClick();
}

void TVeltoMainFrm::SearchText(const char16_t *text) {
    cboxkey->setEditText(TrimQueryText(text ? QString::fromUtf16(text) : QString()));
    btnSearchClick();
}

void TVeltoMainFrm::RunCommandLineQuery(const QString &mode, std::int32_t langSrc, std::int32_t langTar,
                                        const QString &text) {
    if (langSrc && langTar) {
        // As if chosen in the settings dialog: the direction is kept.
        SysCfg.langsrc = langSrc;
        SysCfg.langtar = langTar;
        try {
            SaveSysCfg(SysCfg);
        } catch (const std::exception &e) {
            // Told as any failed write is; the query still runs.
            std::fprintf(stderr, "pellora: %s\n", e.what());
            TPelloraApplication::ShowError(QString::fromUtf8(e.what()));
        }
        FDoTranslate->SetLangSrc(langSrc);
        FDoTranslate->SetLangTar(langTar);
        ShowTitleAndDirection();
    }
    if (!text.isEmpty()) cboxkey->setEditText(TrimQueryText(text));
    if (mode == u"dict")
        btnDictClick();
    else if (mode == u"exam")
        btnExamClick();
    else if (mode == u"text")
        btnTextClick();
    else if (!text.isEmpty())
        btnSearchClick();
}

void TVeltoMainFrm::ShowConfig(int page) {
    ShowConfigDialog(unsigned(page));
    FAutoDirection.reset();  // the dialog may have switched it
    FSuggestListOn.reset();
    // Also after a cancel: the unchanged settings are applied again.
    ShowTitleAndDirection();
    FDoTranslate->UpdateConfig();
    FDoTranslate->SetLangSrc(SysCfg.langsrc);
    FDoTranslate->SetLangTar(SysCfg.langtar);
    FHuaci->SetHuaci(SysCfg.huaci);
    FHuaci->SetQuci(SysCfg.quci);
    emit SettingsShown();
}

void TVeltoMainFrm::btnPMClick() {
    ShowConfig(SettingsPageForMode(btnDict->isChecked(), btnExam->isChecked(), btnText->isChecked()));
}

void TVeltoMainFrm::lHintClick() { ShowConfig(0); }

void TVeltoMainFrm::lHintMouseMove() {
    QFont font = lHint->font();
    if (font.underline()) return;
    font.setUnderline(true);
    lHint->setFont(font);
}

void TVeltoMainFrm::lHintMouseLeave() {
    QFont font = lHint->font();
    if (!font.underline()) return;
    font.setUnderline(false);
    lHint->setFont(font);
}

void TVeltoMainFrm::lAdViseClick() { OpenUrl(PortalUrl(SysCfg.NimbraHost, SysCfg.Advise)); }

void TVeltoMainFrm::OpenUrl(const QString &url) {
    // Handed to the desktop as a URL, never through a shell. Where the
    // desktop has nothing to open it with, the user learns so and where to go.
    if (!::OpenUrl(url))
        ShowMessageBox(this,
                       QStringLiteral("没有找到可以打开网页的浏览器。请在浏览器中打开这个地址：\n\n%1").arg(url),
                       QString::fromLatin1(ApplicationTitle), QMessageBox::Information, QMessageBox::Ok);
}
