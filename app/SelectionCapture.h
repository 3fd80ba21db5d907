// The selection popup and the tray icon around the main window: follows the
// [capture] settings, turns settled selections into popup queries run
// through the main window, and keeps the program in the tray on request.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/SelectionWatcher.h"
#include "settings/CaptureSettings.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class TSelectionPopup;
class TScreenOcr;
class TVeltoMainFrm;

class TSelectionCapture : public QObject {
    Q_OBJECT
public:
    // cfgFile: the settings file holding [capture]. withTray: create the
    // tray icon; it shows in the desktop's tray whenever one is running.
    TSelectionCapture(TVeltoMainFrm *window, const QString &cfgFile, bool withTray = true);
    ~TSelectionCapture() override;

    // Reads [capture] again and follows it.
    void Apply();
    // The tray menu's switch: writes the setting, then follows the file.
    void SetSelection(bool on);

    const TCaptureSettings &Settings() const { return FSettings; }
    TSelectionWatcher &Watcher() { return FWatcher; }
    // The popup once a selection has opened it.
    TSelectionPopup *Popup() const;
    QSystemTrayIcon *Tray() const { return FTray; }
    // The tray menu, built whether or not a tray exists.
    QMenu *Menu() const { return FMenu.get(); }
    QAction *ShowAction() const { return FShowAction; }
    QAction *SelectionAction() const { return FSelectionAction; }
    QAction *SettingsAction() const { return FSettingsAction; }
    QAction *QuitAction() const { return FQuitAction; }

    // Opens the popup for a text at the pointer (what a settled selection does).
    void ShowPopup(const QString &text);
    // 截图翻译: a region of the screen read and shown in the popup; with
    // `copyOnly` the text read is copied instead.
    void StartScreenOcr(bool copyOnly = false);
    TScreenOcr *ScreenOcr();
    QAction *ScreenOcrAction() const { return FScreenOcrAction; }
    QAction *ScreenCopyAction() const { return FScreenCopyAction; }
    // The tray icon's left click: shows a hidden or minimised window, hides a shown one.
    void ToggleWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMenu();
    void ShowWindow();
    void ShowWordbook();
    void Quit();
    bool KeepInTray() const;

    QPointer<TVeltoMainFrm> FWindow;
    QString FCfgFile;
    TCaptureSettings FSettings;
    TSelectionWatcher FWatcher;
    QPointer<TSelectionPopup> FPopup;
    std::unique_ptr<QMenu> FMenu;
    QAction *FShowAction = nullptr;
    QAction *FSelectionAction = nullptr;
    QAction *FSettingsAction = nullptr;
    QAction *FWordbookAction = nullptr;
    QAction *FScreenOcrAction = nullptr;
    QAction *FScreenCopyAction = nullptr;
    QAction *FOcrLanguagesAction = nullptr;
    TScreenOcr *FScreenOcr = nullptr;
    bool FRecognisedText = false;  // the popup's text was read from the screen
    QAction *FQuitAction = nullptr;
    QSystemTrayIcon *FTray = nullptr;
    bool FQuitting = false;
};
