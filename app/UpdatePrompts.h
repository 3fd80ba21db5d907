// The update check as the main window runs it: its settings gathered from
// the settings record and file, its questions and messages shown as message
// boxes owned by the window.
#pragma once

#include "online/UpdateCheck.h"

class QWidget;

// The check's questions and messages as message boxes owned by a window,
// kept above all other windows.
class TUpdateMessageBoxes : public TUpdatePrompts {
public:
    explicit TUpdateMessageBoxes(QWidget *owner) : FOwner(owner) {}
    void ShowMustUpdate() override;
    bool AskUpdate() override;
    void ShowUpdateFailed() override;
    void ShowPackageUpdate(const QString &version) override;

private:
    QWidget *FOwner;
};

// What a check needs: the description's address and the installed version
// from SysCfg; the publisher's key ([update] PublicKey) and the updater's
// size bound ([update] MaxUpdaterSize, in bytes) from the settings file,
// each with its default when missing (or, for the bound, not a positive
// number).
TUpdateCheckInput UpdateCheckInputFromSettings();

// The main window's update check: runs the check with message boxes owned
// by owner and keeps what the description said in SysCfg.UpdateInfo. Once
// owner has closed (or is gone) the check is given up without a word, so a
// closed window never leaves the program waiting for a download.
void CheckUpdate(QWidget *owner);
