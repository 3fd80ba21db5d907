// The update check at start: fetch the update description, compare versions,
// ask (or tell) the user through the caller's prompts, and start a downloaded
// updater only when its signature verifies against the publisher's key. No
// window code: the questions and messages come from the caller.
//
// Publishing an update: sign the updater with the publisher's secret key
// (`minisign -S -s <key> -m update.exe`) and put update.exe.minisig beside it
// on the server, at the updater's URL plus ".minisig".
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

#include "settings/uConst.h"

// Dotted version text to one number, 100 per position, on 32-bit integers
// that wrap around. A part's number: blanks skipped, an optional sign, then
// decimal digits, or hexadecimal ones after "$", "x", "X", "0x" or "0X", up
// to the first other character.
std::int32_t VersionToInt(const QString &text);

// True when the offered version is greater than the installed one.
bool HasNewVersion(const QString &offered, const QString &installed);

// The publisher's minisign public key, the default of [update] PublicKey in
// the settings file.
extern const char kDefaultUpdatePublicKey[];

// What the downloads of a check may cost. The description is a few lines:
// anything larger than DescriptionMaxBytes is refused and never read. The
// updater's bound is a setting ([update] MaxUpdaterSize) with
// kDefaultMaxUpdaterSize as its default.
inline constexpr std::int64_t kDescriptionMaxBytes = 64 * 1024;
inline constexpr std::int64_t kSignatureMaxBytes = 64 * 1024;
inline constexpr std::int64_t kDefaultMaxUpdaterSize = std::int64_t(256) * 1024 * 1024;
inline constexpr std::chrono::milliseconds kDescriptionDeadline{10000};
inline constexpr std::chrono::milliseconds kSignatureDeadline{30000};
inline constexpr std::chrono::milliseconds kUpdaterDeadline{30 * 60 * 1000};

// Everything a check works with, gathered by its caller from the settings.
struct TUpdateCheckInput {
    QString DescriptionUrl;    // where the update description is ([url] Update)
    QString InstalledVersion;  // [cfg] ver
    QByteArray PublicKey;      // the publisher's key, as ParsePublicKey takes it
    QString ProgramFolder;     // with a trailing "/"; "update.ini" and "update.exe" go here
    // An installed program is updated by the system's package manager: the
    // check only tells the user that a newer version exists and never
    // downloads or starts an updater.
    bool PackageManaged = false;
    std::int64_t MaxUpdaterSize = kDefaultMaxUpdaterSize;
    std::chrono::milliseconds DescriptionDeadline = kDescriptionDeadline;
    // Asked while downloads run; true once the check is no longer wanted
    // (the window it was started for has closed). The check then ends at
    // once, without a message. Empty: never.
    std::function<bool()> Abort;
};

// The questions and messages of a check, shown by the program's window.
class TUpdatePrompts {
public:
    virtual ~TUpdatePrompts() = default;
    // A newer version must be installed before going on.
    virtual void ShowMustUpdate() = 0;
    // A newer version is offered; true when the user wants it.
    virtual bool AskUpdate() = 0;
    // Fetching, verifying or starting the updater failed.
    virtual void ShowUpdateFailed() = 0;
    // A newer version exists for a program the package manager updates.
    virtual void ShowPackageUpdate(const QString &version) = 0;
};

// Downloads the updater to a temporary name in the program folder, and its
// signature (the updater's URL plus ".minisig") likewise; verifies the
// updater against input.PublicKey and only then renames both into place as
// "update.exe" and "update.exe.minisig", starts the updater detached and
// asks the application to end. False, with nothing started and nothing of
// the downloads left behind, when any of that fails before the start.
bool RunUpdate(const TUpdateCheckInput &input, const QString &updateUrl);

// The whole check. `info` receives the update description as read (it keeps
// what it held when the description could not be fetched). A check that
// starts while another is still waiting for a download does nothing.
void CheckUpdate(const TUpdateCheckInput &input, TUpdatePrompts &prompts, TUpdateInfo &info);
