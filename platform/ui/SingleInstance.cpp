#include "platform/ui/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

const QByteArray TSingleInstance::RestoreRequest = QByteArrayLiteral("PELLORA RESTOREMAIN\n");
const QByteArray TSingleInstance::QueryRequestPrefix = QByteArrayLiteral("PELLORA QUERY ");

namespace {
const char *const InstanceName = "TOOLS_CORVANE";
// One try of a second start to reach the running instance.
constexpr int ShortWaitMs = 500;
// How long a second start keeps trying: a desktop that starts many at once
// finds the running instance busy, and its queue of connections full.
constexpr int HandOverMs = 8000;
// Connections waiting to be taken: many starts at once all get a place.
constexpr int ListenBacklog = 1024;
// A peer that keeps a connection open without sending the request is dropped.
constexpr int RequestTimeoutMs = 2000;

// Only processes of our own user may ask us to come forward.
bool PeerIsUser(const QLocalSocket *socket, uid_t uid) {
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0) return false;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == uid;
}
}  // namespace

TSingleInstance::TSingleInstance(const QString &runtimeFolder, QObject *parent)
    : TSingleInstance(runtimeFolder.isEmpty() ? UserFolders() : QStringList{runtimeFolder}, parent) {}

TSingleInstance::TSingleInstance(const QStringList &folders, QObject *parent)
    : QObject(parent), FFolders(folders), FRequestUser(getuid()) {
    FFolders.removeAll(QString());
    if (!FFolders.isEmpty()) FFolder = FFolders.first();
}

QStringList TSingleInstance::UserFolders() {
    // The runtime folder is the place for both; a full or unwritable one
    // must not make a start think it is alone, so private folders of the
    // user's own follow.
    const QString pellora = QStringLiteral("/pellora");
    return {QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + pellora,
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + pellora};
}

TSingleInstance::~TSingleInstance() { Release(); }

QString TSingleInstance::LockPath() const {
    return FFolder.isEmpty() ? QString() : FFolder + u'/' + QLatin1String(InstanceName);
}

QString TSingleInstance::SocketPath() const {
    return FFolder.isEmpty() ? QString() : FFolder + u'/' + QLatin1String(InstanceName) + QStringLiteral(".socket");
}

bool TSingleInstance::TryBecomeFirst() {
    // The first folder where a lock can be made decides: a lock there held
    // by a live process means another instance runs.
    QStringList why;
    for (const QString &folder : std::as_const(FFolders)) {
        FFolder = folder;
        if (!QDir().mkpath(folder)) {
            why << QStringLiteral("%1: cannot create the folder").arg(QDir::toNativeSeparators(folder));
            continue;
        }
        FLock = std::make_unique<QLockFile>(LockPath());
        // Never stale by age: only a lock whose process has died is taken over.
        FLock->setStaleLockTime(0);
        if (FLock->tryLock(0)) break;
        const QLockFile::LockError error = FLock->error();
        FLock.reset();
        if (error == QLockFile::LockFailedError) return false;
        why << QStringLiteral("%1: cannot write the lock file").arg(QDir::toNativeSeparators(LockPath()));
    }
    if (!FLock) {
        FFolder.clear();
        FNoLockError = why.join(QStringLiteral("; "));
        if (FNoLockError.isEmpty()) FNoLockError = QStringLiteral("no folder for the lock");
        return false;
    }

    // We hold the lock, so a socket file left here belongs to a dead instance.
    QLocalServer::removeServer(SocketPath());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    FServer->setListenBacklogSize(ListenBacklog);
    FServer->setMaxPendingConnections(ListenBacklog);
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnections);
    if (!FServer->listen(SocketPath())) {
        // Still the first instance; a second start just cannot restore us.
        delete FServer;
        FServer = nullptr;
    }
    return true;
}

void TSingleInstance::AcceptConnections() {
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsUser(socket, FRequestUser)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        // After a long busy spell the time-out may come before the news that
        // the request is there: what has come is read first.
        QTimer::singleShot(RequestTimeoutMs, socket, [this, socket] {
            if (socket->state() == QLocalSocket::ConnectedState) {
                socket->waitForReadyRead(0);
                ReadRequest(socket);
            }
            socket->abort();
        });
        ReadRequest(socket);
    }
}

void TSingleInstance::ReadRequest(QLocalSocket *socket) {
    const qint64 have = socket->bytesAvailable();
    const QByteArray head = socket->peek(std::min<qint64>(have, QueryRequestPrefix.size()));
    const bool restore = RestoreRequest.startsWith(head), query = QueryRequestPrefix.startsWith(head);
    // What came so far is already neither request.
    if (!restore && !query) return socket->abort();
    if (restore) {
        if (have < RestoreRequest.size()) return;  // wait for the rest
        const QByteArray request = socket->readAll();
        socket->abort();
        if (request == RestoreRequest) emit restoreRequested();
        return;
    }
    const qint64 limit = QueryRequestPrefix.size() + (MaxPayload + 2) / 3 * 4 + 1;
    const QByteArray request = socket->peek(std::min<qint64>(have, limit));
    if (!request.endsWith('\n')) {
        if (have >= limit) socket->abort();  // too long to be ours
        return;
    }
    socket->readAll();
    socket->abort();
    const auto payload = QByteArray::fromBase64Encoding(request.mid(QueryRequestPrefix.size()).chopped(1),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (payload) emit queryRequested(*payload);
}

bool TSingleInstance::Send(const QByteArray &request) {
    if (FFolder.isEmpty()) return false;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int pause = 20;; pause = std::min(pause * 2, 500)) {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(ShortWaitMs)) {
            socket.write(request);
            const bool sent = socket.waitForBytesWritten(ShortWaitMs) || socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            if (sent) return true;
        }
        // Without its lock no instance runs here (any more): nobody to wait for.
        if (!QFileInfo::exists(LockPath()) || elapsed.elapsed() >= HandOverMs) return false;
        QThread::msleep(pause);
    }
}

bool TSingleInstance::SendRestoreRequest() { return Send(RestoreRequest); }

bool TSingleInstance::SendQueryRequest(const QByteArray &payload) {
    if (payload.size() > MaxPayload) return false;
    return Send(QueryRequestPrefix + payload.toBase64() + '\n');
}

void TSingleInstance::Release() {
    if (FServer) {
        FServer->close();
        delete FServer;
        FServer = nullptr;
    }
    if (FLock) {
        FLock->unlock();
        FLock.reset();
    }
}
