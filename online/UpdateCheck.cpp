#include "online/UpdateCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <system_error>

#include "online/Signature.h"
#include "online/WebService.h"
#include "settings/IniFile.h"

// The publisher's update key; its secret half is kept off the repository.
const char kDefaultUpdatePublicKey[] = "RWS7f3b5AGO3MDd8rdw8ZlPrU2VwCYM3L4wcuF6ha65QSvQ0h6PqQBqG";

namespace {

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

bool Aborted(const TUpdateCheckInput &input) { return input.Abort && input.Abort(); }

// A file name of our own beside `target` for one download. The file is
// removed with the object unless it was moved into place.
class TPartFile {
public:
    explicit TPartFile(const QString &target) {
        QTemporaryFile file(target + QStringLiteral(".XXXXXX.part"));
        file.setAutoRemove(false);
        if (file.open()) FPath = file.fileName();
    }
    ~TPartFile() {
        if (!FPath.isEmpty()) QFile::remove(FPath);
    }
    TPartFile(const TPartFile &) = delete;
    TPartFile &operator=(const TPartFile &) = delete;

    bool IsValid() const { return !FPath.isEmpty(); }
    const QString &Path() const { return FPath; }

    // Renames the file to target, replacing what is there in one step.
    bool MoveTo(const QString &target) {
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(FPath).toStdString(), QFile::encodeName(target).toStdString(), error);
        if (error) return false;
        FPath.clear();
        return true;
    }

private:
    QString FPath;
};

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

bool HasNewVersion(const QString &offered, const QString &installed) {
    return VersionToInt(offered) > VersionToInt(installed);
}

bool RunUpdate(const TUpdateCheckInput &input, const QString &updateUrl) {
    const QString path = input.ProgramFolder + QStringLiteral("update.exe");
    const QString signaturePath = path + QStringLiteral(".minisig");
    // Nothing unverified ever carries the updater's name: both files arrive
    // under names of their own and are deleted unless the check passes.
    TPartFile updater(path);
    TPartFile signature(signaturePath);
    if (!updater.IsValid() || !signature.IsValid()) return false;
    const QString ok = QStringLiteral("1");
    if (DownloadFile(updateUrl, updater.Path(), {input.MaxUpdaterSize, kUpdaterDeadline, input.Abort}) != ok)
        return false;
    if (DownloadFile(updateUrl + QStringLiteral(".minisig"), signature.Path(),
                     {kSignatureMaxBytes, kSignatureDeadline, input.Abort}) != ok)
        return false;
    // Downloaded code runs only with a valid signature of our publisher.
    if (!VerifyFileSignature(updater.Path(), signature.Path(), input.PublicKey)) return false;
    if (Aborted(input)) return false;
    if (!updater.MoveTo(path)) return false;
    signature.MoveTo(signaturePath);

    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    QProcess::startDetached(path, QStringList());  // no shell, no arguments; a failed start goes unnoticed
    RequestApplicationEnd();
    return true;
}

void CheckUpdate(const TUpdateCheckInput &input, TUpdatePrompts &prompts, TUpdateInfo &info) {
    // Events keep flowing while a download waits, so a second show of the
    // window could start a second check writing the same files.
    static bool running = false;
    if (running) return;
    running = true;
    struct Reset {
        ~Reset() { running = false; }
    } reset;

    // The description is a few lines; it gets a few seconds and a few
    // kilobytes, so that a slow or hostile server cannot hold the check or
    // fill the disk and memory.
    const QString path = input.ProgramFolder + QStringLiteral("update.ini");
    if (DownloadFile(input.DescriptionUrl, path, {kDescriptionMaxBytes, input.DescriptionDeadline, input.Abort}) !=
        QLatin1String("1"))
        return;
    if (Aborted(input)) return;

    const IniFile ini(path);
    const QString section = QStringLiteral("update");
    info.version = ini.ReadString(section, QStringLiteral("version"), QStringLiteral("0.0.0.0"));
    info.updateurl = ini.ReadString(section, QStringLiteral("updateurl"), QString());
    info.updatedate = ini.ReadString(section, QStringLiteral("updatedate"), QString());
    info.updatesize = ini.ReadString(section, QStringLiteral("updatesize"), QString());
    info.bixushengji = ini.ReadString(section, QStringLiteral("bixushengji"), QString()) == QLatin1String("1");
    info.beizhu = ini.ReadString(section, QStringLiteral("beizhu"), QString());

    if (!HasNewVersion(info.version, input.InstalledVersion)) return;
    if (input.PackageManaged) return prompts.ShowPackageUpdate(info.version);
    const QString updateUrl = info.updateurl;
    if (info.bixushengji) {
        prompts.ShowMustUpdate();
    } else if (!prompts.AskUpdate()) {
        return;
    }
    if (Aborted(input)) return;
    // A check given up because its window closed says nothing more.
    if (!RunUpdate(input, updateUrl) && !Aborted(input)) prompts.ShowUpdateFailed();
}
