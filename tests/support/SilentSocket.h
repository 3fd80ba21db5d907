// A Unix socket that takes connections and never says a word: a service
// that hangs. Closing it resets the connections it never took.
#pragma once

#include <QString>

#include <algorithm>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TSilentSocket {
public:
    explicit TSilentSocket(const QString &path) {
        FFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::memcpy(a.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof a.sun_path - 1));
        FListening = FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(FFd, 8) == 0;
    }
    ~TSilentSocket() {
        if (FFd >= 0) ::close(FFd);
    }
    TSilentSocket(const TSilentSocket &) = delete;
    TSilentSocket &operator=(const TSilentSocket &) = delete;
    bool Listening() const { return FListening; }

private:
    int FFd = -1;
    bool FListening = false;
};
