// A small HTTP/1.1 server on 127.0.0.1 for the online engines' tests: one
// thread, one request per connection, answers from a handler.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Filled by Read from the connection, kept for Requests and passed to the handler. Of the headers,
// only the length is used, and none are kept.
struct HttpRequestSeen {
    std::string Method, Target, Body;
};
struct HttpReply {
    // Not explicit, so a handler can simply return a status, or a status and a body in braces.
    HttpReply(int status = 200, std::string body = {}) : Status(status), Body(std::move(body)) {}
    int Status;
    std::string Body;
    std::string ContentType = "application/json";
    std::string Location;  // for redirects
};

// The handler runs on the server's own thread, one request after another. What it captures must
// outlive the server and needs its own guard if the test touches it meanwhile.
class LocalHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequestSeen &)>;

    explicit LocalHttpServer(Handler h) : FHandler(std::move(h)) {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, which getsockname reads back below.
        a.sin_port = 0;
        if (bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(FListen, 16) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t len = sizeof a;
        getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len);
        Port = ntohs(a.sin_port);
        // Started last, when the socket listens and Port is set.
        FThread = std::thread([this] { Serve(); });
    }
    ~LocalHttpServer() {
        // The order matters: Serve sees the flag after at most one 50 ms wait when idle, the join
        // waits for it, and only then is the socket closed that it was polling.
        FStop = true;
        FThread.join();
        close(FListen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port); }
    std::vector<HttpRequestSeen> Requests() {
        // A copy made under the lock, since the server thread may be adding a request at that
        // moment.
        std::lock_guard lock(FMu);
        return FSeen;
    }
    // A port on which nothing listens.
    static int ClosedPort() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
        // The socket was bound to get a free number but never listened, so a connection to that
        // port is refused as long as no one else takes it.
        close(s);
        return ntohs(a.sin_port);
    }

    int Port = 0;

private:
    void Serve() {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            // The short timeout brings the loop back to FStop even when no one connects.
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(FListen, nullptr, nullptr);
            if (c < 0) continue;
            HttpRequestSeen req;
            if (Read(c, req)) {
                {
                    std::lock_guard lock(FMu);
                    // Recorded before the answer is sent, so a client that has its answer will
                    // find its request in Requests.
                    FSeen.push_back(req);
                }
                HttpReply r = FHandler(req);
                std::string out = "HTTP/1.1 " + std::to_string(r.Status) + " X\r\nContent-Type: " + r.ContentType +
                                  (r.Location.empty() ? "" : "\r\nLocation: " + r.Location) +
                                  "\r\nContent-Length: " + std::to_string(r.Body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + r.Body;
                std::size_t sent = 0;
                while (sent < out.size()) {
                    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
                    // client that hung up into an error instead of a signal that would end the
                    // test program.
                    ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += std::size_t(n);
                }
            }
            close(c);
        }
    }
    static bool Read(int c, HttpRequestSeen &req) {
        std::string data;
        char buf[4096];
        std::size_t headerEnd = std::string::npos;
        std::size_t want = 0;
        for (;;) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return false;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, std::size_t(n));
            // The search runs over everything received so far, so a blank line split between two
            // reads is still found; the head is parsed once.
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                std::string head = data.substr(0, headerEnd);
                // In "POST /v1 HTTP/1.1" the spaces are at 4 and 8, so the target is the 3
                // characters from 5 on.
                auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
                req.Method = head.substr(0, sp1);
                req.Target = head.substr(sp1 + 1, sp2 - sp1 - 1);
                std::string lower = head;
                for (auto &ch : lower) ch = char(tolower(ch));
                auto cl = lower.find("content-length:");
                // The lower-case copy has the same positions as the original, and 15 is the length
                // of "content-length:". Without that header, want stays 0 and the body is empty.
                if (cl != std::string::npos) want = std::stoul(head.substr(cl + 15));
            }
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + want) {
                req.Body = data.substr(headerEnd + 4, want);
                return true;
            }
        }
    }

    Handler FHandler;
    int FListen = -1;
    std::atomic<bool> FStop{false};
    std::thread FThread;
    std::mutex FMu;
    std::vector<HttpRequestSeen> FSeen;
};
