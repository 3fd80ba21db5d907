/*
 * Checks minisign signatures with libsodium, for data in memory or files on disk.
 * VerifyFileSignature parses the key, reads both files and passes their bytes to VerifySignature.
 * That checks the layout and key id first, then the signature over the data, and last the global
 * signature over the trusted comment. The first check that fails ends the work, and Fail hands its
 * reason to the caller.
 */
#include "online/Signature.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <cstring>

namespace {

// 74 bytes with the 64-byte signature: algorithm at 0, key id at 2, signature at 10. The public
// key below has the same layout and takes 42.
constexpr qsizetype kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;
constexpr qsizetype kPublicKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr qsizetype kMaxSignatureFile = 4096;  // four short lines; anything larger is not ours

// Returns false so that a check can report and leave in one statement; `why` may be null.
bool Fail(QString *why, const QString &reason) {
    if (why) *why = reason;
    return false;
}

std::optional<QByteArray> DecodeBase64(const QByteArray &text) {
    // Without the abort option Qt skips invalid characters, and damaged text could still decode.
    // Empty text decodes to nothing without an error, so callers check the size too.
    const auto r = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
}

// A '\r' left at the end would become part of the trusted comment, whose bytes are signed exactly.
// A final newline yields one empty last element.
QList<QByteArray> Lines(const QByteArray &text) {
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}

// A limit of 0 means none. The size is compared before reading so that an oversized file is not
// loaded, and the error state is checked afterwards because readAll itself does not report a
// failure.
bool ReadFile(const QString &fileName, qint64 limit, QByteArray &out) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    if (limit > 0 && f.size() > limit) return false;
    out = f.readAll();
    return f.error() == QFile::NoError;
}

}  // namespace

std::optional<TPublicKey> ParsePublicKey(const QByteArray &text) {
    QByteArray encoded;
    for (const QByteArray &line : Lines(text)) {
        const QByteArray l = line.trimmed();
        if (l.isEmpty() || l.startsWith("untrusted comment:")) continue;
        // The first line that is neither blank nor a comment is the key; later ones are ignored.
        // If there is none, the size check below refuses the empty result.
        encoded = l;
        break;
    }
    const auto raw = DecodeBase64(encoded);
    if (!raw || raw->size() != kPublicKeyBytes || !raw->startsWith("Ed")) return std::nullopt;
    TPublicKey key;
    std::memcpy(key.keyId.data(), raw->constData() + 2, key.keyId.size());
    std::memcpy(key.key.data(), raw->constData() + 10, key.key.size());
    return key;
}

bool VerifySignature(const QByteArray &data, const QByteArray &signatureText, const TPublicKey &key, QString *why) {
    // Returns 1 when the library is already initialised, so repeated calls are fine and only a
    // negative value is a failure.
    if (sodium_init() < 0) return Fail(why, QStringLiteral("the signature library cannot start"));
    const QList<QByteArray> lines = Lines(signatureText);
    if (lines.size() < 4 || !lines[0].startsWith("untrusted comment:") || !lines[2].startsWith("trusted comment: "))
        return Fail(why, QStringLiteral("not a signature file"));
    // Blank lines may follow the four, as a final newline produces one.
    for (qsizetype i = 4; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty()) return Fail(why, QStringLiteral("not a signature file"));

    const auto sigLine = DecodeBase64(lines[1]);
    if (!sigLine || sigLine->size() != kSignatureLineBytes) return Fail(why, QStringLiteral("malformed signature"));
    const QByteArray algorithm = sigLine->left(2);
    const bool prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed") return Fail(why, QStringLiteral("unknown signature algorithm"));
    // Tells a wrong key apart from altered data, which would otherwise both end as a mismatch.
    if (std::memcmp(sigLine->constData() + 2, key.keyId.data(), key.keyId.size()) != 0)
        return Fail(why, QStringLiteral("signed with another key"));
    // Points into sigLine and is used again for the global signature, so sigLine must outlive both
    // checks.
    const auto *signature = reinterpret_cast<const unsigned char *>(sigLine->constData() + 10);

    QByteArray message = data;
    if (prehashed) {
        // Resizing detaches the copy, so `data` is still whole when it is hashed into the 64-byte
        // buffer.
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(reinterpret_cast<unsigned char *>(message.data()), size_t(message.size()),
                           reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), nullptr, 0);
    }
    if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char *>(message.constData()),
                                    size_t(message.size()), key.key.data()) != 0)
        return Fail(why, QStringLiteral("the signature does not match the file"));

    const QByteArray trusted = lines[2].mid(qsizetype(std::strlen("trusted comment: ")));
    const auto global = DecodeBase64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return Fail(why, QStringLiteral("malformed global signature"));
    // The signature bytes come first, which ties the comment to this signature: "file version 1"
    // gives 64 + 14 = 78 signed bytes. They are signed directly, even when the file itself was
    // prehashed.
    const QByteArray signedComment = QByteArray(reinterpret_cast<const char *>(signature), crypto_sign_BYTES) + trusted;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(global->constData()),
                                    reinterpret_cast<const unsigned char *>(signedComment.constData()),
                                    size_t(signedComment.size()), key.key.data()) != 0)
        return Fail(why, QStringLiteral("the trusted comment does not match its signature"));
    return true;
}

bool VerifyFileSignature(const QString &fileName, const QString &signatureFileName, const QByteArray &publicKey,
                         QString *why) {
    // A malformed key is reported before either file is opened.
    const auto key = ParsePublicKey(publicKey);
    if (!key) return Fail(why, QStringLiteral("the publisher key is malformed"));
    QByteArray signature, data;
    if (!ReadFile(signatureFileName, kMaxSignatureFile, signature))
        return Fail(why, QStringLiteral("cannot read the signature \"%1\"").arg(signatureFileName));
    // Read whole and without a limit, so the file must fit in memory.
    if (!ReadFile(fileName, 0, data)) return Fail(why, QStringLiteral("cannot read \"%1\"").arg(fileName));
    return VerifySignature(data, signature, *key, why);
}
