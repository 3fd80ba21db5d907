// The update check at start: fetch the update description, compare versions,
// offer (or insist on) the update, and start a downloaded updater only when
// its signature verifies against the publisher's key.
//
// Publishing an update: sign the updater with the publisher's secret key
// (`minisign -S -s <key> -m update.exe`) and put update.exe.minisig beside it
// on the server, at the updater's URL plus ".minisig".
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class QWidget;

// Dotted version text to one number, 100 per position, on 32-bit integers
// that wrap around. A part's number: blanks skipped, an optional sign, then
// decimal digits, or hexadecimal ones after "$", "x", "X", "0x" or "0X", up
// to the first other character.
std::int32_t VersionToInt(const QString &text);

// True when the offered version (SysCfg.UpdateInfo.version) is greater than
// the installed one (SysCfg.ver).
bool HasNewVersion();

// Downloads the updater to "update.exe" and its signature (the updater's URL
// plus ".minisig") to "update.exe.minisig" in the program folder, verifies
// it against UpdatePublicKey(), starts it detached and asks the application
// to end. False, with nothing started, when any of that fails before the start.
bool RunUpdate();

// The whole check; message boxes are owned by owner (may be null). A check
// that starts while another is still waiting for a download does nothing.
void CheckUpdate(QWidget *owner);

// The publisher's minisign public key: [update] PublicKey in the settings
// file, or the built-in key when the setting is missing.
QByteArray UpdatePublicKey();
extern const char kDefaultUpdatePublicKey[];
