#include "platform/ui/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

const QByteArray TSingleInstance::RestoreRequest = QByteArrayLiteral("PELLORA RESTOREMAIN\n");
const QByteArray TSingleInstance::QueryRequestPrefix = QByteArrayLiteral("PELLORA QUERY ");

namespace {
const char *const InstanceName = "TOOLS_CORVANE";
// A second start hands over its request at once; waiting longer than this
// for a busy or hung first instance would only delay the second start.
constexpr int ShortWaitMs = 500;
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
    : QObject(parent),
      FFolder(runtimeFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                                      : runtimeFolder),
      FRequestUser(getuid()) {}

TSingleInstance::~TSingleInstance() { Release(); }

QString TSingleInstance::LockPath() const {
    return FFolder.isEmpty() ? QString() : FFolder + u'/' + QLatin1String(InstanceName);
}

QString TSingleInstance::SocketPath() const {
    return FFolder.isEmpty() ? QString() : FFolder + u'/' + QLatin1String(InstanceName) + QStringLiteral(".socket");
}

bool TSingleInstance::TryBecomeFirst() {
    // Without a private runtime folder there is nowhere safe for the lock;
    // run unprotected rather than not at all.
    if (FFolder.isEmpty() || !QDir().mkpath(FFolder)) return true;

    FLock = std::make_unique<QLockFile>(LockPath());
    // Never stale by age: only a lock whose process has died is taken over.
    FLock->setStaleLockTime(0);
    if (!FLock->tryLock(0)) {
        const bool otherRuns = FLock->error() == QLockFile::LockFailedError;
        FLock.reset();
        if (otherRuns) return false;
        return true;
    }

    // We hold the lock, so a socket file left here belongs to a dead instance.
    QLocalServer::removeServer(SocketPath());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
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
        QTimer::singleShot(RequestTimeoutMs, socket, [socket] { socket->abort(); });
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
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(ShortWaitMs)) return false;
    socket.write(request);
    const bool sent = socket.waitForBytesWritten(ShortWaitMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return sent;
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
