// Detached Ed25519 signatures in the minisign format: a downloaded program is
// started only when its signature verifies against the publisher's key.
//
// A signature file has four lines:
//   untrusted comment: <free text, not covered by any signature>
//   base64("Ed" or "ED" + 8-byte key id + 64-byte signature)
//   trusted comment: <text covered by the global signature>
//   base64(64-byte signature over the first signature + the trusted comment)
// "Ed" signs the file itself, "ED" its BLAKE2b-512 hash. A public key is
// base64("Ed" + 8-byte key id + 32-byte key), alone or after an untrusted
// comment line as in a minisign public key file.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

struct TPublicKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};
};

std::optional<TPublicKey> ParsePublicKey(const QByteArray &text);

// True when signatureText is a well-formed signature of data by key, both
// the signature of the data and the global one over the trusted comment.
// Otherwise false, with the reason in *why when given.
bool VerifySignature(const QByteArray &data, const QByteArray &signatureText, const TPublicKey &key,
                     QString *why = nullptr);

// The same for files on disk; publicKey as accepted by ParsePublicKey.
bool VerifyFileSignature(const QString &fileName, const QString &signatureFileName, const QByteArray &publicKey,
                         QString *why = nullptr);
