// The update files from the server: update.ini as the check reads it, the
// version comparison, and the minisign signature and public key parsers.
// Input: update.ini, then "\n--\n", a public key, "\n--\n", a signature file,
// "\n--\n", the signed data.
#include <QByteArray>
#include <QString>

#include "online/Signature.h"
#include "online/UpdateCheck.h"
#include "settings/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const std::string_view updateIni = fuzz::TakePart(rest);
    const std::string_view keyText = fuzz::TakePart(rest);
    const std::string_view signature = fuzz::TakePart(rest);
    const std::string_view signedData = rest;

    // update.ini, read as the check reads it after the download.
    const IniFile ini(QString::fromStdString(fuzz::WriteScratch("update.ini", updateIni)));
    const QString section = QStringLiteral("update");
    const QString version = ini.ReadString(section, QStringLiteral("version"), QStringLiteral("0.0.0.0"));
    ini.ReadString(section, QStringLiteral("updateurl"), QString());
    ini.ReadString(section, QStringLiteral("bixushengji"), QString());
    ini.ReadString(section, QStringLiteral("beizhu"), QString());

    // Versions: any text gives a number, and no version is newer than itself.
    VersionToInt(version);
    FUZZ_CHECK(!HasNewVersion(version, version), version.toStdString());
    const QString installed = QString::fromUtf8(keyText.data(), qsizetype(keyText.size()));
    if (HasNewVersion(version, installed))
        FUZZ_CHECK(!HasNewVersion(installed, version), "both versions newer than the other");

    // The key and the signature parse without a crash; against a key whose
    // secret nobody has, no signature verifies.
    const QByteArray key(keyText.data(), qsizetype(keyText.size()));
    const QByteArray sig(signature.data(), qsizetype(signature.size()));
    const QByteArray payload(signedData.data(), qsizetype(signedData.size()));
    const auto parsed = ParsePublicKey(key);
    static const auto fixedKey = ParsePublicKey("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");
    QString why;
    if (parsed) VerifySignature(payload, sig, *parsed, &why);
    if (fixedKey) FUZZ_CHECK(!VerifySignature(payload, sig, *fixedKey, &why), "a fuzzed signature verified");
    return 0;
}
