// One running instance per user: a lock file marks the running instance, and
// a local socket beside it carries a second start's restore request.
#pragma once

#include <sys/types.h>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // The lock and the socket live in runtimeFolder; empty means the user's
    // runtime folder (XDG_RUNTIME_DIR or Qt's private fallback).
    explicit TSingleInstance(const QString &runtimeFolder = QString(), QObject *parent = nullptr);
    ~TSingleInstance() override;

    // True for the first instance, which from now on holds the lock and
    // listens for restore requests. False when another instance of this user
    // runs. When the lock cannot be made at all, the start still counts as
    // the first one, just without protection against a second.
    bool TryBecomeFirst();
    // Second start: hand the restore request to the running instance without
    // waiting for it. False when no running instance could be reached.
    bool SendRestoreRequest();
    // Second start with a query: the running instance comes forward and runs
    // it. The payload is the caller's own encoding, at most MaxPayload bytes.
    bool SendQueryRequest(const QByteArray &payload);
    // From now on a new start counts as a first instance.
    void Release();

    // The user whose restore requests count: the running user, unless a test
    // says otherwise.
    void SetRequestUser(uid_t uid) { FRequestUser = uid; }

    QString LockPath() const;
    QString SocketPath() const;

    // The exact bytes of a restore request. A query request is
    // QueryRequestPrefix, the payload in base64 and a line feed.
    static const QByteArray RestoreRequest;
    static const QByteArray QueryRequestPrefix;
    static constexpr qsizetype MaxPayload = 16 * 1024;

signals:
    void restoreRequested();
    void queryRequested(const QByteArray &payload);

private:
    void AcceptConnections();
    void ReadRequest(QLocalSocket *socket);
    bool Send(const QByteArray &request);

    QString FFolder;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer *FServer = nullptr;
    uid_t FRequestUser;
};
