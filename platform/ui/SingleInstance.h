// One running instance per user: a lock file marks the running instance, and
// a local socket beside it carries a second start's restore request. The
// lock goes into the first of a few private folders where it can be made
// (the runtime folder, else the user's cache, else the config folder).
#pragma once

#include <sys/types.h>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // The lock and the socket live in runtimeFolder; empty means the user's
    // folders as above.
    explicit TSingleInstance(const QString &runtimeFolder = QString(), QObject *parent = nullptr);
    // The folders tried in order.
    explicit TSingleInstance(const QStringList &folders, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // The user's folders for the lock, in the order they are tried.
    static QStringList UserFolders();

    // True for the first instance, which from now on holds the lock and
    // listens for restore requests. False when another instance of this user
    // runs, and when the lock could be made in none of the folders
    // (NoLockError() then says why): a start that cannot tell whether
    // another runs must not run beside it.
    bool TryBecomeFirst();
    QString NoLockError() const { return FNoLockError; }
    // Second start: hand the restore request to the running instance without
    // waiting for it to be handled. A running instance that is busy is given
    // a few seconds to take the request. False when it could not be reached.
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

    QStringList FFolders;
    QString FFolder;  // where the lock is (ours or the running instance's)
    QString FNoLockError;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer *FServer = nullptr;
    uid_t FRequestUser;
};
