// A small HTTP/1.1 server on 127.0.0.1 that plays a translation service: a
// handler sees each request (method, path, headers, body) and makes the reply.
// One thread per connection, so a reply that never comes (Hang) does not hold
// up the next request; the server notes when the client gives such a
// connection up.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct ServiceRequest {
    std::string Method, Path, Body;
    std::map<std::string, std::string> Headers;  // names in lower case
    // Keys are stored in lower case, so the name must be given that way. An absent header and an
    // empty one both give an empty string.
    std::string Header(const std::string &lowerName) const {
        auto it = Headers.find(lowerName);
        return it == Headers.end() ? std::string() : it->second;
    }
};

struct ServiceReply {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json";
    bool Hang = false;  // read the request, then say nothing until the client leaves
    static ServiceReply Json(std::string body, int status = 200) {
        ServiceReply r;
        r.Status = status;
        r.Body = std::move(body);
        return r;
    }
    // Status and Body play no part in such a reply, because Serve returns before it writes
    // anything.
    static ServiceReply Never() {
        ServiceReply r;
        r.Hang = true;
        return r;
    }
};

// The accept thread starts one thread per connection, and the handler runs on those threads,
// possibly several at once. State that a handler shares with the test or with other requests
// therefore needs its own protection.
class ServiceServer {
public:
    using Handler = std::function<ServiceReply(const ServiceRequest &)>;

    explicit ServiceServer(Handler h) : FHandler(std::move(h)) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, which lets the system choose a free one.
        // getsockname then tells which, so tests running side by side don't collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(FListen, 16) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t len = sizeof a;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len);
        Port = ntohs(a.sin_port);
        // The thread starts last, when the socket already listens and Port is set. A client can
        // connect as soon as the constructor returns.
        FAccept = std::thread([this] { AcceptLoop(); });
    }
    ~ServiceServer() {
        // The flag must be set before the shutdown. The shutdown makes the blocked accept fail,
        // and the loop leaves on a failure only if it finds the flag set.
        FStop = true;
        ::shutdown(FListen, SHUT_RDWR);
        // Once the accept thread has ended, no connection thread can be added, so the list taken
        // below is complete.
        FAccept.join();
        ::close(FListen);
        std::vector<std::thread> threads;
        {
            // The threads are moved out under the lock but joined without it. Serve takes the same
            // mutex to record a request, so joining while holding it could deadlock.
            std::lock_guard lock(FMu);
            threads.swap(FThreads);
        }
        for (auto &t : threads) t.join();
    }
    ServiceServer(const ServiceServer &) = delete;
    ServiceServer &operator=(const ServiceServer &) = delete;

    std::string Url(const std::string &path = {}) const { return "http://127.0.0.1:" + std::to_string(Port) + path; }
    // Returns a copy made under the lock, so the caller can read it while further requests come
    // in.
    std::vector<ServiceRequest> Requests() const {
        std::lock_guard lock(FMu);
        return FSeen;
    }
    // Requests answered with Hang that the client has since given up.
    int HangsEnded() const { return FHangsEnded.load(); }
    int HangsStarted() const { return FHangsStarted.load(); }

    // A port on 127.0.0.1 on which nothing listens (bound once, then freed).
    static int UnusedPort() {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }

    int Port = 0;

private:
    void AcceptLoop() {
        while (!FStop) {
            int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // A failed accept ends the loop only when the server is stopping; otherwise it is
                // tried again.
                if (FStop) return;
                continue;
            }
            // FSeen shares this mutex, so a new connection can't record its request until its
            // thread is in the list. Finished threads stay there until the destructor joins them.
            std::lock_guard lock(FMu);
            FThreads.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }
    // Waits in steps of 20 ms, so a thread with a silent client notices FStop soon and the
    // destructor isn't held up. True can also mean that the client hung up, which the recv that
    // follows finds out.
    bool Readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!FStop) {
            int r = ::poll(&p, 1, 20);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }
    bool Read(int fd, ServiceRequest &req) {
        std::string data;
        char buf[4096];
        std::size_t headEnd = std::string::npos, need = 0;
        // The size test counts only once the head is complete. With the blank line found at byte
        // 60 and a Content-Length of 10, need is 60 + 4 + 10 = 74 bytes.
        while (headEnd == std::string::npos || data.size() < need) {
            if (!Readable(fd)) return false;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // If the client leaves before the request is complete, it is neither recorded nor
            // answered.
            if (n <= 0) return false;
            data.append(buf, std::size_t(n));
            // The search runs over everything received so far, so an end of head split between two
            // reads is still found.
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                std::size_t pos = data.find("\r\n");
                std::string first = data.substr(0, pos);
                std::size_t sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
                req.Method = first.substr(0, sp1);
                req.Path = first.substr(sp1 + 1, sp2 - sp1 - 1);
                // pos stands on the line break before the next header line. After the last header
                // it equals headEnd, which ends the loop.
                while (pos < headEnd) {
                    std::size_t next = data.find("\r\n", pos + 2);
                    std::string line = data.substr(pos + 2, next - pos - 2);
                    std::size_t colon = line.find(':');
                    if (colon != std::string::npos) {
                        std::string name = line.substr(0, colon);
                        // The cast matters because tolower is undefined for negative values, which
                        // a plain char can hold.
                        for (auto &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
                        std::size_t v = colon + 1;
                        while (v < line.size() && line[v] == ' ') ++v;
                        // If a header comes twice, the later value replaces the earlier one.
                        req.Headers[name] = line.substr(v);
                    }
                    pos = next;
                }
                std::string length = req.Header("content-length");
                need = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
            }
        }
        // Bytes beyond the announced length are left out; without a Content-Length the body is
        // empty.
        req.Body = data.substr(headEnd + 4, need - headEnd - 4);
        return true;
    }
    void Serve(int fd) {
        ServiceRequest req;
        if (!Read(fd, req)) return;
        {
            std::lock_guard lock(FMu);
            // Recorded before the handler runs, so Requests() already shows a request whose reply
            // is held back.
            FSeen.push_back(req);
        }
        ServiceReply r = FHandler(req);
        if (r.Hang) {
            ++FHangsStarted;
            char buf[256];
            // Throws away whatever else the client sends. The loop ends when the client closes,
            // the connection fails or the server stops.
            while (Readable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
            }
            // A wait that ended because the server is stopping doesn't count as a client giving
            // up.
            if (!FStop) ++FHangsEnded;
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(r.Status) + " X\r\nContent-Type: " + r.ContentType +
                          "\r\nContent-Length: " + std::to_string(r.Body.size()) + "\r\nConnection: close\r\n\r\n" +
                          r.Body;
        std::size_t sent = 0;
        while (sent < out.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns writing to a
            // closed connection into an error return instead of a SIGPIPE that would end the test
            // program.
            ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
    }

    Handler FHandler;
    int FListen = -1;
    std::atomic<bool> FStop{false};
    std::atomic<int> FHangsStarted{0}, FHangsEnded{0};
    std::thread FAccept;
    // Guards FThreads and FSeen. It is mutable so that the const Requests() can lock it.
    mutable std::mutex FMu;
    std::vector<std::thread> FThreads;
    std::vector<ServiceRequest> FSeen;
};
