/*
 * Asks a DICT server for the definitions of the query's word and returns them as label and
 * explanation items. A run reads the settings, opens one connection, checks the banner, then sends
 * a DEFINE per configured database and reads its answer to the end before sending the next. The
 * connection object owns the socket, the receive buffer, one deadline for the conversation and the
 * text of the last error. Its calls return false or nothing on failure, and the engine turns that
 * into an exception, or into no result when the query was cancelled.
 */
#include "enginelibs/dict/DictServerEngine.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "enginelibs/kit/Utf.h"

namespace pellora::dict {
namespace {

using kit::Json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSection = "dictserver";
constexpr auto kTimeout = std::chrono::seconds(10);   // the whole conversation
constexpr std::size_t kMaxAnswerBytes = 4 << 20;      // everything the server says
// Counted over all the databases of a query together, not per database.
constexpr std::size_t kMaxDefinitions = 20;

class Connection {
public:
    // Run leaves by return or by throw at many points; closing here covers them all.
    ~Connection() {
        if (FFd >= 0) ::close(FFd);
    }

    // Connects within the time left; the reason in FError when it cannot.
    bool Open(const std::string &host, const std::string &port, const kit::QueryInput &q) {
        addrinfo hints{}, *res = nullptr;
        // The family stays unspecified, so the lookup may yield both IPv4 and IPv6 addresses; the
        // loop below takes the first that connects.
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res) {
            FError = "cannot find the DICT server " + host;
            return false;
        }
        for (addrinfo *a = res; a && FFd < 0; a = a->ai_next) {
            int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) continue;
            // The socket is non-blocking, so connect normally reports EINPROGRESS and the wait for
            // writability marks the end of the attempt.
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || (errno == EINPROGRESS && WaitFor(fd, POLLOUT, q))) {
                int err = 0;
                socklen_t len = sizeof err;
                // A refused connection also makes the socket writable, so only SO_ERROR tells
                // success from failure.
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
                    FFd = fd;
                    break;
                }
            }
            ::close(fd);
        }
        freeaddrinfo(res);
        if (FFd < 0) FError = "cannot reach the DICT server " + host + ":" + port;
        return FFd >= 0;
    }

    bool Send(const std::string &line, const kit::QueryInput &q) {
        std::string data = line + "\r\n";
        std::size_t sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL makes a connection closed by the server come back as an error here;
            // otherwise SIGPIPE could end the process. A send may take only part of the data,
            // hence the offset.
            ssize_t n = ::send(FFd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += std::size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!WaitFor(FFd, POLLOUT, q)) return false;
            } else {
                FError = "the DICT server closed the connection";
                return false;
            }
        }
        return true;
    }

    // One line without its CR LF; nothing at the end, on time-out, on too
    // much text, or when the query is cancelled.
    std::optional<std::string> Line(const kit::QueryInput &q) {
        while (true) {
            // One read can bring several lines or part of one. Complete lines are served from the
            // buffer first, and the socket is read only when no newline is left after FPos.
            const auto nl = FBuffer.find('\n', FPos);
            if (nl != std::string::npos) {
                std::string line = FBuffer.substr(FPos, nl - FPos);
                FPos = nl + 1;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            // Tested before a read, so the total can pass the limit by at most one buffer of 16384
            // bytes.
            if (FReceived > kMaxAnswerBytes) {
                FError = "the DICT server's answer is too long";
                return std::nullopt;
            }
            // Drops the lines already handed out and keeps the unfinished one, which the next
            // bytes continue.
            FBuffer.erase(0, FPos);
            FPos = 0;
            char buf[16384];
            ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
            if (n > 0) {
                FBuffer.append(buf, std::size_t(n));
                FReceived += std::size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!WaitFor(FFd, POLLIN, q)) return std::nullopt;
            } else {
                // An earlier, more specific reason is kept.
                if (FError.empty()) FError = "the DICT server closed the connection";
                return std::nullopt;
            }
        }
    }

    std::string FError;

private:
    // True means only that poll reported something, which may be an error or a hang-up; the
    // caller's next socket call finds out which. On cancellation it returns false without setting
    // FError.
    bool WaitFor(int fd, short events, const kit::QueryInput &q) {
        while (true) {
            if (q.Cancelled()) return false;
            const auto left = FDeadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                FError = "the DICT server did not answer in time";
                return false;
            }
            // The added millisecond rounds up: with 0.4 ms left the cast gives 0, and poll would
            // return at once and spin. With 3 s left the wait is 100 ms.
            pollfd p{fd, events, 0};
            // Short waits, so that a cancelled query ends soon.
            const int rc = ::poll(&p, 1, int(std::min<long long>(
                                              100, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1)));
            if (rc > 0) return true;
            if (rc < 0 && errno != EINTR) return false;
        }
    }

    int FFd = -1;
    // Runs from construction and is never renewed, so a server that sends slowly but steadily is
    // still cut off.
    Clock::time_point FDeadline = Clock::now() + kTimeout;
    std::string FBuffer;
    std::size_t FPos = 0, FReceived = 0;
};

// The three-digit code that starts a response, or 0 when there is none. No code the callers
// compare with is 0, so such a line ends in their error branches.
int Status(const std::string &line) {
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])))
        return 0;
    return std::stoi(line.substr(0, 3));
}

// A word or database name as one quoted DICT atom: no line break can reach
// the server, and a quote or backslash stays part of the word.
std::string Quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\0') continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The database's name in "151 "word" db "Name"": the last quoted part.
std::string DatabaseName(const std::string &line) {
    // For 151 "run" wn "WordNet" the last quote closes the name and the one before it opens it,
    // giving WordNet. A quote at position 0 has none before it, and close - 1 would wrap around.
    const auto close = line.rfind('"');
    if (close == std::string::npos || close == 0) return {};
    const auto open = line.rfind('"', close - 1);
    return open == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

// Holds no state between queries: each run opens a connection of its own.
class DictServerEngine : public kit::Engine {
public:
    std::string Name() const override { return "DICT"; }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        const std::string host(kit::Trim(s.Get(kSection, "Host")));
        if (host.empty() || q.Text.empty()) return std::nullopt;
        std::string port(kit::Trim(s.Get(kSection, "Port", "2628")));
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) port = "2628";
        std::vector<std::string> databases;
        const std::string list = s.Get(kSection, "Databases", "*");
        std::size_t start = 0;
        // "wn; gcide;" gives wn and gcide: the pass with start equal to the size sees an empty
        // name, which is dropped, and then moves start past the end.
        while (start <= list.size()) {
            std::size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            std::string db(kit::Trim(std::string_view(list).substr(start, end - start)));
            if (!db.empty()) databases.push_back(db);
            start = end + 1;
        }
        if (databases.empty()) databases.push_back("*");

        Connection c;
        // Cancellation is tested first, so a query the user gave up ends without an error message.
        auto fail = [&]() -> std::optional<Json> {
            if (q.Cancelled()) return std::nullopt;
            throw kit::EngineFailure(c.FError.empty() ? "the DICT server answered in a way we do not read" : c.FError);
        };
        if (!c.Open(host, port, q)) return fail();
        auto banner = c.Line(q);
        if (!banner) return fail();
        if (Status(*banner) != 220) {
            c.FError = "the DICT server refused the connection: " + banner->substr(0, 200);
            return fail();
        }
        Json items = Json::array();
        for (const auto &db : databases) {
            // "*" and "!" go out bare because they are DICT's special database names; other names
            // are quoted like the word.
            if (!c.Send("DEFINE " + (db == "*" || db == "!" ? db : Quoted(db)) + " " + Quoted(q.Text), q)) return fail();
            auto status = c.Line(q);
            if (!status) return fail();
            const int code = Status(*status);
            if (code == 552 || code == 550) continue;  // no match; no such database
            if (code != 150) {
                c.FError = "the DICT server said: " + status->substr(0, 200);
                return fail();
            }
            // After 150 comes a 151 line and a text for each definition, until 250 closes the
            // answer. Stopping earlier would leave lines that the next DEFINE would take for its
            // own status.
            while (true) {
                auto line = c.Line(q);
                if (!line) return fail();
                const int code2 = Status(*line);
                if (code2 == 250) break;
                if (code2 != 151) {
                    c.FError = "the DICT server said: " + line->substr(0, 200);
                    return fail();
                }
                Json explain = Json::array();
                while (true) {
                    auto text = c.Line(q);
                    if (!text) return fail();
                    // Compared before the dot-stuffing is undone; afterwards a text line sent as
                    // ".." would look like the end mark.
                    if (*text == ".") break;
                    std::string_view t = *text;
                    if (t.rfind("..", 0) == 0) t.remove_prefix(1);  // dot-stuffing
                    t = kit::Trim(t);
                    // Lines beyond 400 are still read but not kept, so the reader stays in step
                    // with the server. The same holds for definitions beyond the limit below.
                    if (!t.empty() && explain.size() < 400) explain.push_back(std::string(t));
                }
                if (items.size() < kMaxDefinitions) items.push_back({{"Cixing", DatabaseName(*line)}, {"Explain", explain}});
            }
        }
        // The result is ignored on purpose: the definitions are already in hand, and a failed
        // goodbye must not lose them.
        c.Send("QUIT", q);
        if (items.empty()) return std::nullopt;
        return items;
    }
};

}  // namespace

// The same trimmed test as in Run, so a host of blanks counts as none in both places.
bool DictServerConfigured(const kit::Settings &s) { return !kit::Trim(s.Get(kSection, "Host")).empty(); }

std::shared_ptr<kit::Engine> MakeDictServerEngine() { return std::make_shared<DictServerEngine>(); }

}  // namespace pellora::dict
