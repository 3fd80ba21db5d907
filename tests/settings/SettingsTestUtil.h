/*
 * Small file helpers for the settings tests, which write and read whole files as raw bytes and
 * keep a path read-only for one scope.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

inline void WriteBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write fixture " + path.toStdString());
    f.write(bytes);
}

// An unreadable file and an empty one both give an empty array, so a missing file does not stop
// the caller.
inline QByteArray ReadBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Makes a file or folder read-only and restores its permissions afterwards.
class ReadOnlyGuard {
public:
    explicit ReadOnlyGuard(const QString &path) : FPath(path), FOld(QFile::permissions(path)) {
        QFile::setPermissions(path, FOld & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                             QFileDevice::WriteGroup | QFileDevice::WriteOther));
    }
    ~ReadOnlyGuard() { QFile::setPermissions(FPath, FOld); }

private:
    QString FPath;
    QFileDevice::Permissions FOld;
};
