#include "app/History.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/core/FileError.h"

QStringList DecodeHistory(const QByteArray &bytes) {
    qsizetype start = 0;
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) start = 2;
    QStringList lines;
    QString line;
    bool pendingLine = false;  // text seen since the last line break
    const qsizetype units = (bytes.size() - start) / 2;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t c = char16_t(uchar(bytes[start + 2 * i]) | (uchar(bytes[start + 2 * i + 1]) << 8));
        if (c == 0) break;
        if (c == u'\r' || c == u'\n') {
            lines << line;
            line.clear();
            pendingLine = false;
            if (c == u'\r' && i + 1 < units) {
                const char16_t next =
                    char16_t(uchar(bytes[start + 2 * (i + 1)]) | (uchar(bytes[start + 2 * (i + 1) + 1]) << 8));
                if (next == u'\n') ++i;
            }
            continue;
        }
        line += QChar(c);
        pendingLine = true;
    }
    if (pendingLine) lines << line;
    return lines;
}

QByteArray EncodeHistory(const QStringList &entries) {
    QByteArray out("\xFF\xFE", 2);
    auto put = [&out](char16_t c) {
        out.append(char(c & 0xFF));
        out.append(char(c >> 8));
    };
    for (const QString &entry : entries) {
        for (QChar c : entry) put(c.unicode());
        put(u'\r');
        put(u'\n');
    }
    return out;
}

QStringList ReadHistoryFile(const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    return DecodeHistory(bytes);
}

void WriteHistoryFile(const QString &fileName, const QStringList &entries) {
    // The whole file is replaced through a temporary file, so a failed write
    // keeps the old history. A read-only history file (no write permission,
    // or its owner's write bit cleared, which holds even for root) stays
    // untouched, as it would if it were written in place.
    const QFileInfo info(fileName);
    if (info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner)))
        throw EFileError(QStringLiteral("Cannot create file \"%1\". Access denied.").arg(fileName));
    QSaveFile file(fileName);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    file.write(EncodeHistory(entries));
    if (!file.commit())
        throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}
