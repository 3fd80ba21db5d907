#include "online/UpdateCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include "settings/IniFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/core/Paths.h"
#include "online/Signature.h"
#include "settings/uConst.h"
#include "online/WebService.h"

// The publisher's update key; its secret half is kept off the repository.
const char kDefaultUpdatePublicKey[] = "RWS7f3b5AGO3MDd8rdw8ZlPrU2VwCYM3L4wcuF6ha65QSvQ0h6PqQBqG";

namespace {

const QString kCaption = QStringLiteral("提示");
const QString kMustUpdate = QStringLiteral("系统检测到网上有更新版本发布，您必须升级才能继续使用！");
const QString kAskUpdate = QStringLiteral("系统检测到网上有更新版本发布，是否升级?");
const QString kUpdateFailed = QStringLiteral("系统升级失败，请联系系统管理员！");

// The value of a digit, or -1 when c is none.
int DigitValue(QChar c, bool hex) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (hex && u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (hex && u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// One part of a version: the number read up to the first character that
// does not belong to it.
std::uint32_t PartNumber(const QString &part) {
    qsizetype i = 0;
    const qsizetype n = part.size();
    while (i < n && part[i] == u' ') ++i;
    bool negative = false;
    if (i < n && (part[i] == u'+' || part[i] == u'-')) negative = part[i++] == u'-';
    bool hex = false;
    if (i < n && (part[i] == u'$' || part[i] == u'x' || part[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && part[i] == u'0' && (part[i + 1] == u'x' || part[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    std::uint32_t value = 0;
    for (int digit; i < n && (digit = DigitValue(part[i], hex)) >= 0; ++i)
        value = value * (hex ? 16u : 10u) + std::uint32_t(digit);
    return negative ? 0u - value : value;
}

void ShowInformation(QWidget *owner, const QString &text) {
    ShowMessageBox(owner, text, kCaption, QMessageBox::Information, QMessageBox::Ok);
}

// Ends the application's event loop at its next turn, after the running
// handler. The request is kept until the loop really runs: the window's first
// show, and with it the check, can come before the loop starts, and a wait
// that processes events outside any loop must not swallow it.
void RequestApplicationEnd() {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    auto *timer = new QTimer(app);
    QObject::connect(timer, &QTimer::timeout, app, [] {
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
    });
    QObject::connect(app, &QCoreApplication::aboutToQuit, timer, &QObject::deleteLater);
    timer->start(10);
}

QString SettingsFile() {
    return SysCfg.CfgFile.isEmpty() ? ProgramFolder() + CfgFileName : SysCfg.CfgFile;
}

}  // namespace

std::int32_t VersionToInt(const QString &text) {
    std::uint32_t value = 0;
    QString rest = text;
    for (qsizetype dot = rest.indexOf(u'.'); dot >= 0; dot = rest.indexOf(u'.')) {
        value = value * 100u + PartNumber(rest.left(dot));
        rest = rest.mid(dot + 1);
    }
    value = value * 100u + PartNumber(rest);
    return std::int32_t(value);
}

bool HasNewVersion() { return VersionToInt(SysCfg.UpdateInfo.version) > VersionToInt(SysCfg.ver); }

QByteArray UpdatePublicKey() {
    const IniFile ini(SettingsFile());
    return ini.ReadString(QStringLiteral("update"), QStringLiteral("PublicKey"), QString::fromLatin1(kDefaultUpdatePublicKey))
        .toUtf8();
}

bool RunUpdate() {
    const QString path = ProgramFolder() + QStringLiteral("update.exe");
    const QString url = SysCfg.UpdateInfo.updateurl;
    if (DownloadFile(url, path) != QLatin1String("1")) return false;
    // Downloaded code runs only with a valid signature of our publisher.
    const QString signature = path + QStringLiteral(".minisig");
    if (DownloadFile(url + QStringLiteral(".minisig"), signature) != QLatin1String("1")) return false;
    if (!VerifyFileSignature(path, signature, UpdatePublicKey())) return false;

    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    QProcess::startDetached(path, QStringList());  // no shell, no arguments; a failed start goes unnoticed
    RequestApplicationEnd();
    return true;
}

void CheckUpdate(QWidget *owner) {
    // Events keep flowing while a download waits, so a second show of the
    // window could start a second check writing the same files.
    static bool running = false;
    if (running) return;
    running = true;
    struct Reset {
        ~Reset() { running = false; }
    } reset;

    const QString path = ProgramFolder() + QStringLiteral("update.ini");
    if (DownloadFile(SysCfg.Update, path) != QLatin1String("1")) return;

    const IniFile ini(path);
    const QString section = QStringLiteral("update");
    TUpdateInfo &info = SysCfg.UpdateInfo;
    info.version = ini.ReadString(section, QStringLiteral("version"), QStringLiteral("0.0.0.0"));
    info.updateurl = ini.ReadString(section, QStringLiteral("updateurl"), QString());
    info.updatedate = ini.ReadString(section, QStringLiteral("updatedate"), QString());
    info.updatesize = ini.ReadString(section, QStringLiteral("updatesize"), QString());
    info.bixushengji = ini.ReadString(section, QStringLiteral("bixushengji"), QString()) == QLatin1String("1");
    info.beizhu = ini.ReadString(section, QStringLiteral("beizhu"), QString());

    if (!HasNewVersion()) return;
    if (info.bixushengji) {
        ShowInformation(owner, kMustUpdate);
        if (!RunUpdate()) ShowInformation(owner, kUpdateFailed);
        return;
    }
    if (ShowMessageBox(owner, kAskUpdate, kCaption, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    if (!RunUpdate()) ShowInformation(owner, kUpdateFailed);
}
