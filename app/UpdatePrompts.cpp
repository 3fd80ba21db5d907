/*
 * Joins the update check to the settings and to the user. CheckUpdate(owner) collects an input
 * from SysCfg, the program's folders and the settings file, adds a test for giving up that is tied
 * to the window, and passes it with the message boxes to the three-argument CheckUpdate.
 */
#include "app/UpdatePrompts.h"

#include <QPointer>
#include <QWidget>

#include "platform/core/Paths.h"
#include "platform/ui/MessageBox.h"
#include "settings/IniFile.h"
#include "settings/uConst.h"

namespace {

const QString kCaption = QStringLiteral("提示");
const QString kMustUpdate = QStringLiteral("系统检测到网上有更新版本发布，您必须升级才能继续使用！");
const QString kAskUpdate = QStringLiteral("系统检测到网上有更新版本发布，是否升级?");
const QString kUpdateFailed = QStringLiteral("系统升级失败，请联系系统管理员！");
const QString kPackageUpdate = QStringLiteral("Pellora 有新版本 %1 发布，请用系统的软件包管理器更新。");

void ShowInformation(QWidget *owner, const QString &text) {
    ShowMessageBox(owner, text, kCaption, QMessageBox::Information, QMessageBox::Ok);
}

// Before SysCfg names a settings file, the default name in the program's folder is used.
QString SettingsFile() { return SysCfg.CfgFile.isEmpty() ? ProgramFolder() + CfgFileName : SysCfg.CfgFile; }

}  // namespace

void TUpdateMessageBoxes::ShowMustUpdate() { ShowInformation(FOwner, kMustUpdate); }

// Any result other than Yes counts as a refusal.
bool TUpdateMessageBoxes::AskUpdate() {
    return ShowMessageBox(FOwner, kAskUpdate, kCaption, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TUpdateMessageBoxes::ShowUpdateFailed() { ShowInformation(FOwner, kUpdateFailed); }

void TUpdateMessageBoxes::ShowPackageUpdate(const QString &version) {
    ShowInformation(FOwner, kPackageUpdate.arg(version));
}

TUpdateCheckInput UpdateCheckInputFromSettings() {
    TUpdateCheckInput input;
    input.DescriptionUrl = SysCfg.Update;
    input.InstalledVersion = SysCfg.ver;
    // Downloads go where the program may write: beside a portable program, in
    // the user's runtime folder for an installed one, which the package
    // manager updates.
    const TFileLocations where = FileLocations();
    input.ProgramFolder = where.RuntimeFolder;
    input.PackageManaged = where.Installed;
    const IniFile ini(SettingsFile());
    const QString section = QStringLiteral("update");
    input.PublicKey =
        ini.ReadString(section, QStringLiteral("PublicKey"), QString::fromLatin1(kDefaultUpdatePublicKey)).toUtf8();
    bool ok = false;
    const qlonglong maxSize = ini.ReadString(section, QStringLiteral("MaxUpdaterSize"), QString()).toLongLong(&ok);
    // A missing, unreadable, zero or negative value gives the default: "abc" fails the conversion
    // and "-1" the comparison, while "5000000" is taken as it is.
    input.MaxUpdaterSize = ok && maxSize > 0 ? maxSize : kDefaultMaxUpdaterSize;
    return input;
}

void CheckUpdate(QWidget *owner) {
    TUpdateCheckInput input = UpdateCheckInputFromSettings();
    // Without an owner no Abort test is set. The test holds a QPointer, so a window destroyed
    // while the check runs reads as null and ends it.
    if (owner) {
        // Closing the window hides it; a minimised window stays visible.
        input.Abort = [window = QPointer<QWidget>(owner)] { return !window || !window->isVisible(); };
    }
    TUpdateMessageBoxes prompts(owner);
    CheckUpdate(input, prompts, SysCfg.UpdateInfo);
}
