/*
 * Queries a server over the DICT protocol for definitions and for similar words. DictDefine and
 * DictMatch each open one Connection, send a command per configured database and read the answers
 * in step, so every answer must be consumed before the next command's is expected. Connection
 * moves the bytes and keeps the time limits, while DictResponseReader cuts the bytes into
 * responses. Failures travel as kit::EngineFailure with a message for the user, and a cancel as
 * DictCancelled. The engine class at the end turns definitions into JSON items and matches into
 * suggestions.
 */
#include "enginelibs/dict/DictServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "enginelibs/kit/Utf.h"

namespace pellora::dict {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollSliceMs = 20;  // how often a wait looks at the cancel flag

const char *const kNoConnection = "无法连接 DICT 服务器";
const char *const kTimeout = "DICT 服务器无响应";
const char *const kClosed = "DICT 服务器断开了连接";
const char *const kBadAnswer = "DICT 服务器返回无法识别的内容";
const char *const kTooBig = "DICT 服务器的回答过大";

[[noreturn]] void Fail(const std::string &reason) { throw kit::EngineFailure(reason); }

// Status codes followed by text lines up to a lone dot. The reader relies on this to tell body
// lines from the next status line, so a code missing here would make its body look malformed.
bool HasBody(int code) { return (code >= 110 && code <= 114) || code == 151 || code == 152; }

// A byte that may stand in an unquoted atom.
bool AtomByte(unsigned char c) { return c > 0x20 && c != 0x7f && c != '"' && c != '\'' && c != '\\'; }

// Database names and the strategy go into commands unquoted, so DictServerConfig::Read tests them
// with this; an empty string is no atom.
bool IsAtom(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return AtomByte(static_cast<unsigned char>(c)); });
}

// The server's own words for a reason: printable, short, one line.
std::string ServerWords(const DictResponse &r) {
    std::string words;
    for (char c : r.Line) {
        if (words.size() >= 160) {
            words += "…";
            break;
        }
        words += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    }
    words = std::string(kit::Trim(words));
    return std::to_string(r.Code) + (words.empty() ? "" : " " + words);
}

// The words of a status line: atoms and quoted strings (backslash escapes
// the next character inside quotes).
std::vector<std::string> Words(std::string_view line) {
    // For example, the line "apple pie" wn "WordNet" with its quotes gives three words: apple pie,
    // wn and WordNet.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string w;
        if (line[i] == '"' || line[i] == '\'') {
            const char q = line[i++];
            while (i < line.size() && line[i] != q) {
                // A backslash that is the last character of the line has nothing to escape and is
                // kept as it is.
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                w += line[i++];
            }
            // Steps over the closing quote. If the quote was never closed, i ends up past the end
            // and the outer loop stops.
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
        }
        out.push_back(std::move(w));
    }
    return out;
}

// One connection to the server, every wait in short slices so that the
// cancel flag ends it at once.
class Connection {
public:
    // Tries the resolved addresses in turn until one connects. The timeout applies to each wait,
    // the deadline to the whole life of the connection: with TimeoutMs 5000 it falls 15 seconds
    // after the start.
    Connection(const DictServerConfig &c, const std::atomic<bool> *cancel)
        : FCancel(cancel), FTimeoutMs(c.TimeoutMs), FReader(c.MaxAnswer),
          // A server that trickles bytes forever still ends within this.
          FDeadline(Clock::now() + std::chrono::milliseconds(3 * std::int64_t(c.TimeoutMs))) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo *found = nullptr;
        if (getaddrinfo(c.Host.c_str(), std::to_string(c.Port).c_str(), &hints, &found) != 0 || !found)
            Fail(kNoConnection);
        const std::unique_ptr<addrinfo, void (*)(addrinfo *)> list(found, freeaddrinfo);
        bool timedOut = false;
        for (addrinfo *a = list.get(); a && FFd < 0; a = a->ai_next) {
            // Owned here until connected: a cancel during the wait closes it.
            std::unique_ptr<int, void (*)(int *)> fd(
                new int(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol)),
                [](int *p) {
                    if (*p >= 0) ::close(*p);
                    delete p;
                });
            if (*fd < 0) continue;
            // The socket is non-blocking, so connect normally reports EINPROGRESS and Await then
            // waits until the socket is writable.
            if (::connect(*fd, a->ai_addr, a->ai_addrlen) == 0 || (errno == EINPROGRESS && Await(*fd, POLLOUT))) {
                // Writable only means that the attempt is over; SO_ERROR tells whether it
                // succeeded.
                int err = 0;
                socklen_t len = sizeof err;
                if (getsockopt(*fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
                    // Leaves -1 behind so that the deleter does not close the descriptor that FFd
                    // now owns.
                    FFd = std::exchange(*fd, -1);
                    break;
                }
            } else if (errno == ETIMEDOUT) {
                // Remembered across addresses: if none connects, one that ran out of time decides
                // the message.
                timedOut = true;
            }
        }
        if (FFd < 0) Fail(timedOut ? kTimeout : kNoConnection);
    }
    ~Connection() {
        if (FFd >= 0) ::close(FFd);
    }
    // The destructor closes FFd, so a copy would close the same descriptor twice.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void Send(const std::string &line) {
        std::size_t sent = 0;
        while (sent < line.size()) {
            // May take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed peer
            // into an error return instead of a SIGPIPE, which by default ends the process.
            ssize_t n = ::send(FFd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += std::size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // Await leaves the cause in errno, which picks between the two messages.
                if (!Await(FFd, POLLOUT)) Fail(errno == ETIMEDOUT ? kTimeout : kClosed);
            } else {
                Fail(kClosed);
            }
        }
    }

    DictResponse Read() {
        for (;;) {
            // Finished responses are handed out before the reader's error state is looked at, so
            // answers that arrived whole ahead of a bad line are still delivered. One recv may
            // bring several; the rest wait in the reader for later calls.
            if (auto r = FReader.Next()) return std::move(*r);
            if (FReader.Overflowed()) Fail(kTooBig);
            if (FReader.Malformed()) Fail(kBadAnswer);
            if (!Await(FFd, POLLIN)) Fail(errno == ETIMEDOUT ? kTimeout : kClosed);
            char buf[16384];
            ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
            if (n == 0) Fail(kClosed);
            if (n < 0) {
                // The socket had nothing to give after all, so go back to waiting.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                Fail(kClosed);
            }
            FReader.Feed(std::string_view(buf, std::size_t(n)));
        }
    }

    // Says goodbye without waiting for the server's answer.
    void Quit() noexcept {
        // sizeof counts the terminating NUL, which must not be sent.
        static const char kQuit[] = "QUIT\r\n";
        (void)::send(FFd, kQuit, sizeof kQuit - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

private:
    // Waits for the socket; false with errno ETIMEDOUT when the wait ran
    // out, or another errno on a failure. Throws DictCancelled on cancel.
    bool Await(int fd, short events) {
        // Starts afresh with each call, so a server that keeps sending is limited by FDeadline
        // alone.
        const auto idle = Clock::now() + std::chrono::milliseconds(FTimeoutMs);
        for (;;) {
            // Tested before the first poll too, so a flag that is already set ends the wait
            // without any delay.
            if (FCancel && FCancel->load(std::memory_order_relaxed)) throw DictCancelled{};
            const auto now = Clock::now();
            if (now >= idle || now >= FDeadline) {
                errno = ETIMEDOUT;
                return false;
            }
            pollfd p{fd, events, 0};
            // A result of 0 means only that the slice is over; the loop then checks the flag and
            // the clocks again.
            int r = ::poll(&p, 1, kPollSliceMs);
            if (r < 0 && errno != EINTR) return false;
            if (r > 0) {
                // Tested before the error bits, so that data received before the peer hung up can
                // still be read.
                if (p.revents & events) return true;
                if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    errno = ECONNRESET;
                    return false;
                }
            }
        }
    }

    int FFd = -1;
    // Not owned and may be null, which means no cancelling; otherwise the flag must outlive the
    // connection.
    const std::atomic<bool> *FCancel;
    int FTimeoutMs;
    // One reader serves the whole connection, so MaxAnswer limits the bytes of all its answers
    // together.
    DictResponseReader FReader;
    Clock::time_point FDeadline;
};

// Connects and greets: the banner (220), then CLIENT (whatever it answers).
std::unique_ptr<Connection> Open(const DictServerConfig &c, const std::atomic<bool> *cancel) {
    auto conn = std::make_unique<Connection>(c, cancel);
    // The server speaks first, so the banner is read before anything is sent.
    DictResponse banner = conn->Read();
    if (banner.Code != 220) {
        if (banner.Code >= 400 && banner.Code < 600) Fail("DICT 服务器拒绝了连接：" + ServerWords(banner));
        Fail(kBadAnswer);
    }
    conn->Send("CLIENT Pellora\r\n");
    // This answer must be read even though its text is not used, or it would be taken for the
    // answer to the first DEFINE or MATCH. A 4xx or 5xx code still ends the connection attempt.
    DictResponse hello = conn->Read();
    if (hello.Code >= 400 && hello.Code < 600) Fail("DICT 服务器拒绝了连接：" + ServerWords(hello));
    return conn;
}

// A failure answer to a command: its reason with the server's words.
[[noreturn]] void FailWith(const DictResponse &r, const std::string &database) {
    if (r.Code == 550) Fail("DICT 服务器没有数据库 " + database + "（" + ServerWords(r) + "）");
    if (r.Code == 551) Fail("DICT 服务器不支持该匹配策略（" + ServerWords(r) + "）");
    if (r.Code >= 400 && r.Code < 600) Fail("DICT 服务器：" + ServerWords(r));
    // Reached by a code that is no error but does not fit here, such as a 250 where 150 was due.
    Fail(kBadAnswer);
}

// Callers run this before Open, so a word that cannot be sent fails without a connection being
// made.
std::string WordOrFail(const std::string &word) {
    auto q = DictQuoted(word);
    if (!q) Fail("DICT 服务器无法查询含控制字符的文字");
    return *q;
}

}  // namespace

// Takes bytes cut at any point and passes on whole lines: "220 he" followed by "llo\r\n" yields
// the one line "220 hello". Once the reader has stopped, further input is refused.
bool DictResponseReader::Feed(std::string_view bytes) {
    if (Stopped()) return false;
    // Written as a subtraction so that nothing can overflow; FTotal never exceeds FMax because a
    // piece that would take it there is rejected whole.
    if (bytes.size() > FMax - FTotal) {
        FOverflowed = true;
        return false;
    }
    FTotal += bytes.size();
    std::size_t start = 0;
    for (std::size_t nl; (nl = bytes.find('\n', start)) != std::string_view::npos && !FMalformed; start = nl + 1) {
        std::string_view piece = bytes.substr(start, nl - start);
        // An earlier call left the beginning of this line, so the two parts are joined first. The
        // CR is looked for after joining because it may have come with the earlier part.
        if (!FPending.empty()) {
            FPending.append(piece);
            std::string line = std::move(FPending);
            FPending.clear();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Line(line);
        } else {
            if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            Line(piece);
        }
    }
    if (FMalformed) return false;
    // Keeps the unfinished last line for the next call.
    if (start < bytes.size()) FPending.append(bytes.substr(start));
    return true;
}

// Has two states: while FOpen is set a line belongs to that response's body, otherwise it must be
// a status line.
void DictResponseReader::Line(std::string_view raw) {
    // A CR inside a line ends nothing: it is dropped, as the one before LF is.
    std::string cleaned;
    if (raw.find('\r') != std::string_view::npos) {
        std::remove_copy(raw.begin(), raw.end(), std::back_inserter(cleaned), '\r');
        raw = cleaned;
    }
    std::string_view line = raw;
    if (FOpen) {
        // A lone dot closes the body and makes the response available to Next.
        if (line == ".") {
            FDone.push_back(std::move(*FOpen));
            FOpen.reset();
            return;
        }
        // Undoes the protocol's dot doubling: a text line ".rc" arrives as "..rc", which keeps it
        // apart from the closing dot.
        if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
        // The newline goes between lines, so the body does not end with one.
        if (FOpen->HasBody && !FOpen->Body.empty()) FOpen->Body += '\n';
        FOpen->Body.append(line);
        FOpen->HasBody = true;
        return;
    }
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // A status line is three digits, the first from 1 to 5, then either nothing or a blank.
    // Anything else stops the reader for good, since it can no longer tell where a response
    // begins.
    if (line.size() < 3 || !digit(line[0]) || !digit(line[1]) || !digit(line[2]) || line[0] < '1' || line[0] > '5' ||
        (line.size() > 3 && line[3] != ' ')) {
        FMalformed = true;
        return;
    }
    DictResponse r;
    r.Code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // "150 3 found" gives code 150 and the text "3 found". The length test matters because
    // substr(4) on a bare "250" would throw.
    r.Line = std::string(line.size() > 4 ? line.substr(4) : std::string_view());
    if (HasBody(r.Code)) {
        FOpen = std::move(r);  // HasBody is set by the first body line
        FOpen->HasBody = false;
    } else {
        FDone.push_back(std::move(r));
    }
}

std::optional<DictResponse> DictResponseReader::Next() {
    if (FDone.empty()) return std::nullopt;
    DictResponse r = std::move(FDone.front());
    FDone.pop_front();
    // A body closed at once by its dot had no line to set the flag, so it is set here by the code.
    if (HasBody(r.Code)) r.HasBody = true;
    return r;
}

// Gives the word in the form a command can carry, or nothing if it is empty or holds a control
// character; a line break would end the command early. A plain atom stays bare, which includes
// words in bytes above 0x7f. Otherwise it is quoted: 5" disk becomes "5\" disk".
std::optional<std::string> DictQuoted(std::string_view word) {
    if (word.empty()) return std::nullopt;
    for (char c : word)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (IsAtom(word)) return std::string(word);
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Only Host is required. Other settings left blank keep the defaults, while a value that is
// present but invalid throws rather than being ignored.
DictServerConfig DictServerConfig::Read(const kit::Settings &s) {
    DictServerConfig c;
    c.Host = std::string(kit::Trim(s.Get(kDictServerSection, "Host")));
    if (c.Host.empty()) Fail("未设置 DICT 服务器地址");
    if (!IsAtom(c.Host)) Fail("DICT 服务器地址无效");
    const std::string port(kit::Trim(s.Get(kDictServerSection, "Port")));
    if (!port.empty()) {
        char *end = nullptr;
        long p = std::strtol(port.c_str(), &end, 10);
        // *end catches trailing text such as "2628x". strtol clamps a number too big for long, so
        // the range test refuses that as well.
        if (*end || p < 1 || p > 65535) Fail("DICT 服务器端口无效");
        c.Port = int(p);
    }
    const std::string timeout(kit::Trim(s.Get(kDictServerSection, "Timeout")));
    if (!timeout.empty()) {
        char *end = nullptr;
        double t = std::strtod(timeout.c_str(), &end);
        // Put as a negation so that "nan", which strtod accepts, is refused too.
        if (*end || !(t >= 0.1 && t <= 120)) Fail("DICT 服务器超时设置无效");
        c.TimeoutMs = int(t * 1000);
    }
    std::vector<std::string> dbs;
    const std::string list = s.Get(kDictServerSection, "Databases");
    std::size_t start = 0;
    // Splits at semicolons, dropping blanks and repeats but keeping the order: "wn; ;gcide;wn"
    // gives wn and gcide. The last piece ends at list.size(), and start then passes it to end the
    // loop.
    while (start <= list.size()) {
        std::size_t semi = list.find(';', start);
        if (semi == std::string::npos) semi = list.size();
        std::string db(kit::Trim(std::string_view(list).substr(start, semi - start)));
        if (!db.empty()) {
            if (!IsAtom(db)) Fail("DICT 数据库名称无效：" + db.substr(0, 40));
            if (std::find(dbs.begin(), dbs.end(), db) == dbs.end()) dbs.push_back(db);
        }
        start = semi + 1;
    }
    if (!dbs.empty()) c.Databases = std::move(dbs);
    const std::string strategy(kit::Trim(s.Get(kDictServerSection, "Strategy", "lev")));
    c.Strategy = strategy.empty() ? "lev" : strategy;
    if (!IsAtom(c.Strategy)) Fail("DICT 匹配策略无效");
    return c;
}

std::vector<DictDefinition> DictDefine(const DictServerConfig &c, const std::string &word,
                                       const std::atomic<bool> *cancel) {
    // Definitions come back in the order of c.Databases. An error from a later database throws and
    // gives up those already collected.
    const std::string arg = WordOrFail(word);
    auto conn = Open(c, cancel);
    std::vector<DictDefinition> defs;
    for (const auto &db : c.Databases) {
        conn->Send("DEFINE " + db + " " + arg + "\r\n");
        DictResponse r = conn->Read();
        // 552 means no match in this database, which is no failure.
        if (r.Code == 552) continue;
        if (r.Code != 150) FailWith(r, db);
        // After 150 comes one 151 response per definition and then 250. The loop goes by the codes
        // and ignores the count announced in the 150 line.
        for (;;) {
            r = conn->Read();
            if (r.Code == 250) break;
            if (r.Code != 151) FailWith(r, db);
            // The 151 line holds the headword, the database name and its title; a missing name
            // falls back to the one asked for.
            auto w = Words(r.Line);
            DictDefinition d;
            if (w.size() > 0) d.Word = w[0];
            d.Database = w.size() > 1 ? w[1] : db;
            if (w.size() > 2) d.Description = w[2];
            d.Text = std::move(r.Body);
            defs.push_back(std::move(d));
        }
    }
    conn->Quit();
    return defs;
}

std::vector<std::string> DictMatch(const DictServerConfig &c, const std::string &word,
                                   const std::atomic<bool> *cancel, std::size_t most) {
    const std::string arg = WordOrFail(word);
    auto conn = Open(c, cancel);
    std::vector<std::string> words;
    for (const auto &db : c.Databases) {
        conn->Send("MATCH " + db + " " + c.Strategy + " " + arg + "\r\n");
        DictResponse r = conn->Read();
        if (r.Code == 552) continue;
        if (r.Code != 152) FailWith(r, db);
        std::size_t start = 0;
        const std::string &body = r.Body;
        while (start < body.size()) {
            std::size_t nl = body.find('\n', start);
            if (nl == std::string::npos) nl = body.size();
            auto w = Words(std::string_view(body).substr(start, nl - start));
            // Each line is a database name and a word. The query itself and words already found in
            // another database are left out, and once `most` is reached the rest is skipped.
            if (w.size() >= 2 && !w[1].empty() && w[1] != word &&
                std::find(words.begin(), words.end(), w[1]) == words.end() && words.size() < most)
                words.push_back(w[1]);
            start = nl + 1;
        }
        // The closing 250 must be taken off before the next MATCH. It overwrites r, and with it
        // the text body refers to, so it can only follow the loop.
        r = conn->Read();
        if (r.Code != 250) FailWith(r, db);
    }
    conn->Quit();
    return words;
}

kit::Json DictItems(const std::vector<DictDefinition> &defs) {
    kit::Json items = kit::Json::array();
    for (const auto &d : defs) {
        kit::Json lines = kit::Json::array();
        std::size_t start = 0;
        const std::string &text = d.Text;
        while (start <= text.size()) {
            std::size_t nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            std::string line = text.substr(start, nl - start);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
            // Blank lines are kept only between lines of text: "\napple\n\nfruit\n" becomes
            // "apple", "" and "fruit".
            if (!line.empty() || (!lines.empty() && nl < text.size())) lines.push_back(std::move(line));
            start = nl + 1;
        }
        while (!lines.empty() && lines.back().get_ref<const std::string &>().empty()) lines.erase(lines.size() - 1);
        // A definition without any text gives no item, so Run may find nothing even though the
        // server answered.
        if (lines.empty()) continue;
        // The database's own title where the server gives one, else its name.
        items.push_back({{"Cixing", d.Description.empty() ? d.Database : d.Description}, {"Explain", std::move(lines)}});
    }
    return items;
}

namespace {

class DictServerEngine : public kit::Engine {
public:
    std::string Name() const override { return kDictServerEngine; }

    // Returns nothing for an empty query or when no definition has text. A kit::EngineFailure from
    // the settings or the server passes through to the caller.
    std::optional<kit::Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (q.Text.empty()) return std::nullopt;
        const auto c = DictServerConfig::Read(s);
        try {
            auto items = DictItems(DictDefine(c, q.Text, q.CancelFlag));
            if (items.empty()) return std::nullopt;
            return items;
        } catch (const DictCancelled &) {
            throw std::runtime_error("cancelled");  // the query is gone; no document follows
        }
    }

    std::vector<std::string> NearestWords(const kit::QueryInput &q, const kit::Settings &s) override {
        if (q.Text.empty() || q.Cancelled()) return {};
        try {
            return DictMatch(DictServerConfig::Read(s), q.Text, q.CancelFlag);
        } catch (...) {
            return {};  // suggestions are a courtesy: their failure is not the query's
        }
    }
};

}  // namespace

std::unique_ptr<kit::Engine> MakeDictServerEngine() { return std::make_unique<DictServerEngine>(); }

// Tests only that a host is given and that Enabled is not "0"; whether the settings are valid
// shows when DictServerConfig::Read runs.
bool DictServerConfigured(const kit::Settings &s) {
    return !kit::Trim(s.Get(kDictServerSection, "Host")).empty() && kit::Trim(s.Get(kDictServerSection, "Enabled", "1")) != "0";
}

}  // namespace pellora::dict
