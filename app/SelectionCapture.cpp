/*
 * Connects the tray icon, the selection watcher and screen reading with the popup and the main
 * window. Text settled by the watcher or recognised on the screen goes to ShowPopup, whose popup
 * asks for queries that the main window runs into the popup's own browser. The settings file
 * decides what is active: Apply reads it again after a change and brings the watcher, the menu's
 * check mark and the popup into line. Closing the main window passes through eventFilter, which
 * either hides it in the tray or ends the program.
 */
#include "app/SelectionCapture.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

#include "app/Browser.h"
#include "app/ScreenOcr.h"
#include "app/SelectionPopup.h"
#include "app/WordButtons.h"
#include "app/uMain.h"
#include "platform/core/FileError.h"
#include "platform/core/Paths.h"
#include "platform/ui/PelloraApplication.h"
#include "present/NearestWords.h"
#include "present/PageComposer.h"
#include "resources/Pictures.h"
#include "settings/uConst.h"

namespace {
// Gives the mode word that RunCommandLineQuery takes. tkDict leaves the switch for the last
// return, which therefore also serves as the default.
QString ModeName(TTranslateKind kind) {
    switch (kind) {
        case tkText:
            return QStringLiteral("text");
        case tkExam:
            return QStringLiteral("exam");
        case tkDict:
            break;
    }
    return QStringLiteral("dict");
}
}  // namespace

TSelectionCapture::TSelectionCapture(TVeltoMainFrm *window, const QString &cfgFile, bool withTray)
    : QObject(window), FWindow(window), FCfgFile(cfgFile) {
    BuildMenu();
    // Made even where no tray is running yet: a panel started after the
    // program (at login, say) still receives the icon. Made once the window
    // was first painted, with the window's icon, which is set by then.
    if (withTray)
        window->WhenPainted([this, guard = QPointer<TSelectionCapture>(this)] {
            // The window holds this callback until it paints, and this object may be destroyed
            // before then.
            if (!guard) return;
            const QIcon icon = FWindow->windowIcon().isNull() ? ProgramIcon() : FWindow->windowIcon();
            FTray = new QSystemTrayIcon(icon, this);
            FTray->setToolTip(QString::fromLatin1(ApplicationTitle));
            FTray->setContextMenu(FMenu.get());
            connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a plain click toggles the window; other reasons, such as the request for
                // the context menu, are left alone.
                if (reason == QSystemTrayIcon::Trigger) ToggleWindow();
            });
            FTray->show();
        });
    connect(&FWatcher, &TSelectionWatcher::Settled, this, &TSelectionCapture::ShowPopup);
    connect(window, &TVeltoMainFrm::SettingsShown, this, &TSelectionCapture::Apply);
    window->installEventFilter(this);
    // The popup or a window hidden in the tray must not keep the program
    // alive, nor end it: the program ends when the main window closes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Comes last because Apply sets the check mark of an action made by BuildMenu and may start
    // the watcher, whose signal must be connected by then.
    Apply();
}

TSelectionCapture::~TSelectionCapture() {
    // The watcher stops first so that no further selection asks for a popup during destruction.
    // The popup is created without a parent, so it has to be deleted here; if it is already gone
    // the pointer is null and delete does nothing.
    FWatcher.SetEnabled(false);
    delete FPopup.data();
}

void TSelectionCapture::BuildMenu() {
    FMenu = std::make_unique<QMenu>();
    FMenu->setObjectName(QStringLiteral("TrayMenu"));
    FShowAction = FMenu->addAction(QStringLiteral("显示主窗口"));
    FSelectionAction = FMenu->addAction(QStringLiteral("划词翻译"));
    FSelectionAction->setCheckable(true);
    if (!TSelectionWatcher::Supported()) {
        FSelectionAction->setEnabled(false);
        FSelectionAction->setToolTip(
            QStringLiteral("Wayland 下无法读取其他程序选中的文字；请为 pellora --selection 设置快捷键"));
    }
    FScreenOcrAction = FMenu->addAction(QStringLiteral("截图翻译"));
    FScreenCopyAction = FMenu->addAction(QStringLiteral("截图识字（复制文字）"));
    FOcrLanguagesAction = FMenu->addAction(QStringLiteral("识别语言…"));
    connect(FScreenOcrAction, &QAction::triggered, this, [this] { StartScreenOcr(false); });
    connect(FScreenCopyAction, &QAction::triggered, this, [this] { StartScreenOcr(true); });
    FSettingsAction = FMenu->addAction(QStringLiteral("设置…"));
    FWordbookAction = FMenu->addAction(QStringLiteral("单词本…"));
    FMenu->addSeparator();
    FQuitAction = FMenu->addAction(QStringLiteral("退出"));
    connect(FShowAction, &QAction::triggered, this, &TSelectionCapture::ShowWindow);
    // triggered, not toggled: the check mark follows the file, not the click.
    connect(FSelectionAction, &QAction::triggered, this, [this](bool on) { SetSelection(on); });
    // The settings dialog opens on the direction page, which holds the
    // languages of 截图翻译 too.
    const auto settings = [this] {
        if (!FWindow) return;
        ShowWindow();
        // This runs as a slot, and an exception must not travel through Qt's signal delivery, so
        // it ends here as a message.
        try {
            FWindow->ShowConfig(0);
        } catch (const std::exception &e) {
            TPelloraApplication::ShowError(QString::fromUtf8(e.what()));
        }
    };
    connect(FSettingsAction, &QAction::triggered, this, settings);
    connect(FOcrLanguagesAction, &QAction::triggered, this, settings);
    connect(FWordbookAction, &QAction::triggered, this, &TSelectionCapture::ShowWordbook);
    connect(FQuitAction, &QAction::triggered, this, &TSelectionCapture::Quit);
}

void TSelectionCapture::ShowWordbook() {
    if (FWindow) FWindow->ShowWordbook();
}

// A pinned popup stays open when selection lookup is turned off; an unpinned one closes.
void TSelectionCapture::Apply() {
    FSettings = ReadCaptureSettings(FCfgFile);
    FWatcher.SetEnabled(FSettings.Selection);
    FSelectionAction->setChecked(FSettings.Selection);
    if (!FSettings.Selection && FPopup && FPopup->isVisible() && !FPopup->Pinned()) FPopup->close();
}

// Apply runs even after a failed write. The click has already flipped the check mark, so if the
// file still says off, Apply unchecks the item again. Its setChecked emits toggled but not
// triggered, so this method is not entered a second time.
void TSelectionCapture::SetSelection(bool on) {
    try {
        WriteCaptureSelection(FCfgFile, on);
    } catch (const EFileError &e) {
        TPelloraApplication::ShowError(QString::fromUtf8(e.what()));
    }
    Apply();
}

void TSelectionCapture::ShowPopup(const QString &text) {
    if (!FWindow) return;
    // The popup is built at its first use and then reused, so these connections are made once for
    // each popup object, not for each text shown.
    if (!FPopup) {
        FPopup = new TSelectionPopup(FSettings.PopupSize);
        // Stars and speakers of the popup's pages; a link to another word
        // (a nearest word, an entry of a user's dictionary) looks it up here.
        connect(FPopup->Browser(), &TBrowser::ProgramLinkClicked, this, [this](const QUrl &url) {
            // The main window gets the link first. Only a link it does not take, and that names a
            // word, becomes a new dictionary lookup in the popup.
            if (!FWindow || !FPopup || FWindow->WordLinkClicked(FPopup->Browser(), url)) return;
            const QString word = WordOfNearestLink(url.toString(QUrl::FullyEncoded));
            if (!word.isEmpty()) FPopup->LookUpHere(word, tkDict);
        });
        connect(FPopup, &TSelectionPopup::QueryWanted, this, [this](TTranslateKind kind, const QString &t) {
            if (!FWindow || !FPopup) return;
            TVeltoMainFrm::TQueryTarget target;
            target.Browser = FPopup->Browser();
            // Beside the result pages, a pair of the popup's own.
            const QString folder = FileLocations().RuntimeFolder;
            target.ResultFile0 = folder + QStringLiteral("popup0.html");
            target.ResultFile1 = folder + QStringLiteral("popup1.html");
            // The query may run later than this call, so the lambda carries guarded pointers and
            // checks them again instead of relying on this object. The selected text is copied
            // now, so that it belongs to this query even if the selection changes meanwhile.
            FWindow->WhenSetUp([window = FWindow, popup = FPopup, target, kind, t, selected = FPopup->Selected()] {
                if (!window || !target.Browser) return;
                // A word of the answer looked up keeps the sentence it
                // stands in within the selected text.
                if (window->WordButtons()) window->WordButtons()->SetSelection(target.Browser, t, selected);
                try {
                    const TQueryDirection direction = window->RunQueryFor(kind, t, target);
                    // Both notes are empty for an unswitched direction, which also wipes the note
                    // left by the query before.
                    if (popup) popup->SetDirectionNote(DirectionNote(direction), DirectionNoteDetail(direction));
                } catch (const std::exception &e) {
                    if (popup) popup->SetDirectionNote({}, {});
                    // Said in the popup, where the user is looking.
                    try {
                        // Escaping keeps characters such as < in the message from being read as
                        // markup. Writing the page can itself throw, and then the query's own
                        // error goes to stderr instead.
                        target.Browser->SetBodyHtml(
                            QStringLiteral("<p>%1</p>").arg(HtmlEscape(QString::fromUtf8(e.what()))));
                    } catch (const std::exception &) {
                        std::fprintf(stderr, "pellora: %s\n", e.what());
                    }
                }
            });
        });
        connect(FPopup, &TSelectionPopup::OpenInMainWindow, this, [this](TTranslateKind kind, const QString &t) {
            if (!FWindow) return;
            ShowWindow();
            FWindow->WhenSetUp([window = FWindow, kind, t] {
                if (window) window->RunCommandLineQuery(ModeName(kind), 0, 0, t);
            });
        });
        // The same text selected again soon after does not bring it back.
        connect(FPopup, &TSelectionPopup::Closed, &FWatcher, &TSelectionWatcher::Remember);
        connect(FPopup, &TSelectionPopup::SizeChosen, this, [this](QSize size) {
            try {
                WritePopupSize(FCfgFile, size);
                // Reached only if the write succeeded, so the size kept for the next popup matches
                // what was saved.
                FSettings.PopupSize = BoundedPopupSize(size);
            } catch (const EFileError &e) {
                std::fprintf(stderr, "pellora: %s\n", e.what());
            }
        });
    }
    if (FRecognisedText)
        FPopup->ShowRecognised(text, QCursor::pos());
    else
        FPopup->ShowFor(text, QCursor::pos());
}

TScreenOcr *TSelectionCapture::ScreenOcr() {
    if (!FScreenOcr) {
        FScreenOcr = new TScreenOcr(FCfgFile, this);
        connect(FScreenOcr, &TScreenOcr::Recognised, this, [this](const QString &text) {
            // The flag tells ShowPopup where the text came from. It is set just for this direct
            // call, so text from the watcher still takes the ShowFor branch.
            FRecognisedText = true;
            ShowPopup(text);
            FRecognisedText = false;
        });
        connect(FScreenOcr, &TScreenOcr::Copied, this, [this](const QString &text) {
            if (FTray && FTray->isVisible())
                FTray->showMessage(QStringLiteral("截图识字"), QStringLiteral("已复制：") + text.left(80));
        });
        connect(FScreenOcr, &TScreenOcr::Failed, this, [this](const QString &why) {
            if (why.isEmpty()) return;  // cancelled by the user
            std::fprintf(stderr, "pellora: %s\n", why.toLocal8Bit().constData());
            // Without a visible tray icon there is nothing to carry the message, so an error
            // dialog takes its place.
            if (FTray && FTray->isVisible())
                FTray->showMessage(QStringLiteral("截图翻译"), why, QSystemTrayIcon::Warning);
            else
                TPelloraApplication::ShowError(why);
        });
    }
    return FScreenOcr;
}

void TSelectionCapture::StartScreenOcr(bool copyOnly) { ScreenOcr()->Start(copyOnly); }

void TSelectionCapture::ShowWindow() {
    if (!FWindow) return;
    if (FWindow->isHidden()) FWindow->show();
    // The posted event is handled once control is back in the event loop, after show has taken
    // effect. Qt's queue owns and deletes it, so it must be allocated with new.
    QCoreApplication::postEvent(FWindow, new QEvent(WM_RESTOREMAIN));
}

void TSelectionCapture::ToggleWindow() {
    if (!FWindow) return;
    // A minimised window still counts as visible to Qt, so it is tested separately: a click then
    // restores it instead of hiding it.
    if (FWindow->isVisible() && !FWindow->isMinimized())
        FWindow->hide();
    else
        ShowWindow();
}

// All conditions must hold, because a hidden window needs a visible tray icon to come back. With
// Selection off, closing ends the program even if CloseToTray is set.
bool TSelectionCapture::KeepInTray() const {
    return !FQuitting && FTray && FTray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() &&
           FSettings.Selection && FSettings.CloseToTray;
}

void TSelectionCapture::Quit() {
    // Must be set before the window is closed: close sends a Close event through eventFilter,
    // where KeepInTray would otherwise hide the window.
    FQuitting = true;
    if (FPopup) FPopup->close();
    if (FWindow) FWindow->close();
    QCoreApplication::quit();
}

bool TSelectionCapture::eventFilter(QObject *watched, QEvent *event) {
    if (watched == FWindow && event->type() == QEvent::Close) {
        if (KeepInTray()) {
            event->ignore();
            FWindow->hide();
            return true;
        }
        // The window closes: so does the program, whatever else is open.
        QTimer::singleShot(0, this, [this] {
            if (FWindow && FWindow->isVisible()) return;  // someone kept it open
            if (FPopup) FPopup->close();
            QCoreApplication::quit();
        });
    }
    return QObject::eventFilter(watched, event);
}

// Null until the first text has been shown.
TSelectionPopup *TSelectionCapture::Popup() const { return FPopup; }
