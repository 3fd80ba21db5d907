// A small HTTP/1.1 server for tests, listening on 127.0.0.1 only (a free
// port chosen by the system). Each connection is served on a thread of its
// own and closed after one response. It can serve bodies and statuses,
// records every request byte for byte, can send a body slowly or hold it
// until the test lets it go on, and can accept a request and never answer.
// Replies come from a table of paths, or from a handler that sees every
// request (a stand-in for a service's API).
//
//   LocalHttpServer server;
//   server.Serve("/a.txt", Reply::Ok("hello").Header("Content-Type", "text/plain"));
//   server.Serve("/missing", Reply::Status(404, "Not Found"));
//   ... download server.Url("/a.txt") ...
//   server.Requests();         // raw bytes of each request received so far
//   server.ParsedRequests();   // the same as method, target, headers and body
//
//   LocalHttpServer service([](const LocalHttpServer::Request &r) {
//       return Reply::Json(R"({"echo":true})");
//   });
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LocalHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string reason = "OK";
        std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length and Connection
        std::string body;
        // Sends the body in pieces of chunkSize bytes with chunkDelay between them.
        std::size_t chunkSize = 0;
        std::chrono::milliseconds chunkDelay{0};
        // Called on the server's thread after the first half of the body has
        // gone out; the rest follows when it returns.
        std::function<void()> midBody;
        // Reads the request and then neither answers nor closes until the
        // client gives up or the server stops.
        bool silent = false;
        // Sends only the first cutAt bytes of the body (its full length
        // announced), then hangs up, or with stallAtCut stays connected and
        // silent until the client gives up: a connection lost mid-answer.
        std::size_t cutAt = std::string::npos;
        bool stallAtCut = false;

        // Builders, so that tests read as one line per reply.
        static Reply Ok(std::string body) {
            Reply r;
            r.body = std::move(body);
            return r;
        }
        static Reply Status(int status, std::string reason, std::string body = std::string()) {
            Reply r;
            r.status = status;
            r.reason = std::move(reason);
            r.body = std::move(body);
            return r;
        }
        // A JSON body, as web services answer.
        static Reply Json(std::string body, int status = 200) {
            return Status(status, status == 200 ? "OK" : "Status", std::move(body))
                .Header("Content-Type", "application/json");
        }
        static Reply Silent() {
            Reply r;
            r.silent = true;
            return r;
        }
        Reply &&Header(std::string name, std::string value) && {
            headers.emplace_back(std::move(name), std::move(value));
            return std::move(*this);
        }
        Reply &&Slowly(std::size_t size, std::chrono::milliseconds delay) && {
            chunkSize = size;
            chunkDelay = delay;
            return std::move(*this);
        }
        Reply &&BreakAfter(std::size_t bytes) && {
            cutAt = bytes;
            return std::move(*this);
        }
        Reply &&StallAfter(std::size_t bytes) && {
            cutAt = bytes;
            stallAtCut = true;
            return std::move(*this);
        }
        Reply &&AtHalfWay(std::function<void()> hook) && {
            midBody = std::move(hook);
            return std::move(*this);
        }
    };

    // A request as received: "GET", "/path?query", headers (names in lower
    // case) and the body.
    struct Request {
        std::string Method, Target, Body;
        std::map<std::string, std::string> Headers;
        // The value of a header, name matched without case; "" when absent.
        std::string Header(std::string name) const {
            for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            auto it = Headers.find(name);
            return it == Headers.end() ? std::string() : it->second;
        }
    };
    using Handler = std::function<Reply(const Request &)>;

    // Answers from the table filled by Serve.
    LocalHttpServer() : LocalHttpServer(Handler()) {}

    // Answers every request with handler, called on the connection's thread.
    explicit LocalHttpServer(Handler handler) : FHandler(std::move(handler)) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FListen < 0) throw std::runtime_error("socket");
        int one = 1;
        ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || ::listen(FListen, 16) < 0) {
            ::close(FListen);
            throw std::runtime_error("bind/listen on 127.0.0.1");
        }
        socklen_t len = sizeof addr;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FAcceptThread = std::thread([this] { AcceptLoop(); });
    }

    ~LocalHttpServer() { Stop(); }
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    void Stop() {
        if (FStopping.exchange(true)) return;
        FStopCv.notify_all();
        ::shutdown(FListen, SHUT_RDWR);
        if (FAcceptThread.joinable()) FAcceptThread.join();
        ::close(FListen);
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(FMutex);
            threads.swap(FConnections);
        }
        for (std::thread &t : threads) t.join();
    }

    std::uint16_t Port() const { return FPort; }
    std::string Url(const std::string &path = std::string()) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + path;
    }

    // Paths not served get 404 Not Found.
    void Serve(const std::string &path, Reply reply) {
        std::lock_guard lock(FMutex);
        FReplies[path] = std::move(reply);
    }

    std::vector<std::string> Requests() const {
        std::lock_guard lock(FMutex);
        return FRequests;
    }

    std::vector<Request> ParsedRequests() const {
        std::vector<Request> parsed;
        for (const std::string &raw : Requests()) parsed.push_back(Parse(raw));
        return parsed;
    }

    // Silent replies begun, and those whose client has since hung up.
    int SilentStarted() const { return FSilentStarted.load(); }
    int SilentEnded() const { return FSilentEnded.load(); }

    // Splits a recorded request into method, target, headers and body.
    static Request Parse(const std::string &raw) {
        const auto [head, body] = SplitRequest(raw);
        Request request;
        request.Body = body;
        const std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const std::size_t sp1 = first.find(' ');
        const std::size_t sp2 = first.find(' ', sp1 == std::string::npos ? sp1 : sp1 + 1);
        request.Method = first.substr(0, sp1);
        if (sp1 != std::string::npos)
            request.Target = first.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
        std::size_t pos = lineEnd;
        while (pos != std::string::npos && pos + 2 < head.size()) {
            const std::size_t next = head.find("\r\n", pos + 2);
            const std::string line =
                head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
                std::size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                request.Headers[name] = line.substr(v);
            }
            pos = next;
        }
        return request;
    }

    // A port on 127.0.0.1 on which nothing listens (bound once, then freed).
    static std::uint16_t UnusedPort() {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
        ::close(s);
        return ntohs(addr.sin_port);
    }

    // Splits a recorded request into its head (up to the blank line) and body.
    static std::pair<std::string, std::string> SplitRequest(const std::string &raw) {
        const std::size_t end = raw.find("\r\n\r\n");
        if (end == std::string::npos) return {raw, std::string()};
        return {raw.substr(0, end + 2), raw.substr(end + 4)};
    }

    // The value of a header in a request head, name matched without case; "" when absent.
    static std::string HeaderValue(const std::string &head, const std::string &name) {
        std::size_t pos = head.find("\r\n");
        while (pos != std::string::npos && pos + 2 < head.size()) {
            const std::size_t next = head.find("\r\n", pos + 2);
            const std::string line =
                head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos && SameNoCase(line.substr(0, colon), name)) {
                std::size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                return line.substr(v);
            }
            pos = next;
        }
        return std::string();
    }

private:
    static bool SameNoCase(const std::string &a, const std::string &b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }

    void AcceptLoop() {
        while (!FStopping) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (FStopping) return;
                continue;
            }
            std::lock_guard lock(FMutex);
            FConnections.emplace_back([this, fd] {
                Handle(fd);
                ::close(fd);
            });
        }
    }

    // Waits up to 50 ms for the socket to become readable; false on stop.
    bool WaitReadable(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!FStopping) {
            const int r = ::poll(&p, 1, 50);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }

    bool ReadRequest(int fd, std::string &raw) {
        std::size_t headEnd = std::string::npos;
        std::size_t need = 0;
        char buf[4096];
        while (headEnd == std::string::npos || raw.size() < need) {
            if (!WaitReadable(fd)) return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            raw.append(buf, std::size_t(n));
            if (headEnd == std::string::npos) {
                headEnd = raw.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    const std::string length = HeaderValue(raw.substr(0, headEnd + 2), "Content-Length");
                    need = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
                }
            }
        }
        return true;
    }

    static bool SendAll(int fd, const char *data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }

    void Handle(int fd) {
        std::string raw;
        const bool complete = ReadRequest(fd, raw);
        {
            std::lock_guard lock(FMutex);
            if (!raw.empty()) FRequests.push_back(raw);
        }
        if (!complete) return;
        const Request request = Parse(raw);
        Reply reply;
        if (FHandler) {
            reply = FHandler(request);
        } else {
            std::lock_guard lock(FMutex);
            auto it = FReplies.find(request.Target);
            if (it != FReplies.end())
                reply = it->second;
            else
                reply = Reply::Status(404, "Not Found", "not found");
        }
        if (reply.silent) {
            // Stay connected and say nothing until the client hangs up or we stop.
            ++FSilentStarted;
            char buf[256];
            while (WaitReadable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
            }
            if (!FStopping) ++FSilentEnded;
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto &[name, value] : reply.headers) head += name + ": " + value + "\r\n";
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (!SendAll(fd, head.data(), head.size())) return;
        const std::string body = reply.body.substr(0, std::min(reply.cutAt, reply.body.size()));
        const std::size_t half = body.size() / 2;
        const std::size_t chunk = reply.chunkSize ? reply.chunkSize : body.size() + 1;
        std::size_t sent = 0;
        bool midDone = !reply.midBody;
        while (sent < body.size() && !FStopping) {
            std::size_t n = std::min(chunk, body.size() - sent);
            if (!midDone) n = std::min(n, half - sent);
            if (n > 0 && !SendAll(fd, body.data() + sent, n)) return;
            sent += n;
            if (!midDone && sent >= half) {
                midDone = true;
                reply.midBody();
            }
            if (sent < body.size() && reply.chunkDelay.count() > 0) {
                std::unique_lock lock(FMutex);
                FStopCv.wait_for(lock, reply.chunkDelay, [this] { return FStopping.load(); });
            }
        }
        if (reply.stallAtCut && reply.cutAt < reply.body.size()) {
            char buf[256];
            while (WaitReadable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
            }
            return;
        }
        ::shutdown(fd, SHUT_WR);
        // Let the client read to the end before the socket closes.
        char buf[256];
        while (WaitReadable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
        }
    }

    const Handler FHandler;
    int FListen = -1;
    std::uint16_t FPort = 0;
    std::atomic<int> FSilentStarted{0}, FSilentEnded{0};
    std::atomic<bool> FStopping{false};
    std::thread FAcceptThread;
    mutable std::mutex FMutex;
    std::condition_variable FStopCv;
    std::map<std::string, Reply> FReplies;
    std::vector<std::string> FRequests;
    std::vector<std::thread> FConnections;
};
