// The DICT server engine against Debian's real dictd on 127.0.0.1 (started
// here with a configuration of its own over an installed FreeDict database)
// and against a stand-in server that says what each case needs: refusals,
// garbage, silence, a body without end, a huge body, a cancel mid-answer.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "enginelibs/dict/DictServer.h"
#include "enginelibs/dict/UserDictList.h"
#include "tests/enginelibs/Harness.h"
#include "tests/support/LocalHttpServer.h"

using namespace pellora;
using dict::DictServerConfig;

namespace {

// A server on 127.0.0.1 that runs `script` on each connection and records
// the lines the client sent.
class StandIn {
public:
    using Script = std::function<void(StandIn &self, int fd)>;
    // Port is usable as soon as the constructor returns: the socket already listens, so a client
    // that connects before the thread reaches accept waits in the backlog.
    explicit StandIn(Script script) : FScript(std::move(script)) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Zeroed, so sin_port is 0 and the kernel picks a free port; getsockname below reads back
        // which one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(FListen, 4);
        socklen_t len = sizeof a;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len);
        Port = ntohs(a.sin_port);
        // Started in the constructor's body, when the members declared after FThread (Mu, Heard)
        // exist too. Connections are served one after another on this single thread.
        FThread = std::thread([this] {
            for (;;) {
                int fd = ::accept(FListen, nullptr, nullptr);
                // accept fails once the destructor shuts the listening socket down, which is how
                // the loop ends. A connection that slips in after Stop is closed without running
                // the script.
                if (fd < 0 || Stop) {
                    if (fd >= 0) ::close(fd);
                    return;
                }
                ++Connections;
                // Runs on the server thread. When the script returns, the socket is closed, so a
                // script that wants the client to see an open but idle connection has to keep
                // waiting itself.
                FScript(*this, fd);
                ::close(fd);
            }
        });
    }
    ~StandIn() {
        // Set before the shutdown so that scripts looping on Stop return. The shutdown then wakes
        // a blocked accept, which close alone would not do on Linux.
        Stop = true;
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        // Has to come before the members go away, since the thread uses them. A script blocked in
        // Hear returns when its client closes the connection, so the client must be done by now.
        FThread.join();
    }
    // MSG_NOSIGNAL turns writing to a client that hung up into an error instead of a SIGPIPE that
    // would kill the test process. The result is dropped because many scripts expect the client to
    // leave early.
    static void Say(int fd, const std::string &text) { (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // Reads one command line (without CRLF); "" when the client went away.
    std::string Hear(int fd) {
        // Read byte by byte so that nothing beyond the LF is consumed: the next call starts
        // exactly at the next command.
        std::string line;
        char c;
        while (::recv(fd, &c, 1, 0) == 1) {
            if (c == '\n') break;
            // Drops a CR anywhere in the line, not just before the LF, so Lines() cannot show a
            // stray one.
            if (c != '\r') line += c;
        }
        std::lock_guard lock(Mu);
        // Recorded even when the client went away, so a final "" or a cut line can follow the real
        // commands. Tests therefore check for at least so many lines, not for an exact count.
        Heard.push_back(line);
        return line;
    }
    // Greets and answers CLIENT.
    void Greet(int fd) {
        // Consumes one client line, so after Greet the first entry of Heard is the CLIENT line and
        // the script's next Hear gets the actual command.
        Say(fd, "220 stand-in <auth> <1@x>\r\n");
        Hear(fd);
        Say(fd, "250 ok\r\n");
    }
    // Returns a copy made under the lock, because the server thread may still be adding lines.
    std::vector<std::string> Lines() {
        std::lock_guard lock(Mu);
        return Heard;
    }

    // Written before the thread starts and not changed afterwards, so it needs no lock.
    std::uint16_t Port = 0;
    std::atomic<bool> Stop{false};
    std::atomic<int> Connections{0};

private:
    Script FScript;
    int FListen = -1;
    std::thread FThread;
    std::mutex Mu;
    // Guarded by Mu. Lines of successive connections pile up here; nothing clears them.
    std::vector<std::string> Heard;
};

DictServerConfig ConfigFor(std::uint16_t port, double timeoutSeconds = 5) {
    DictServerConfig c;
    c.Host = "127.0.0.1";
    c.Port = port;
    // Fractions of a second survive: 0.3 becomes 300 ms, 120 becomes 120000 ms. Databases and
    // Strategy keep their defaults.
    c.TimeoutMs = int(timeoutSeconds * 1000);
    return c;
}

// The reason the session failed with; "" when it did not fail.
std::string FailureOf(const std::function<void()> &f) {
    // Just EngineFailure becomes a reason; an exception of an unrelated type passes through and
    // fails the calling test.
    try {
        f();
    } catch (const kit::EngineFailure &e) {
        return e.what();
    }
    return "";
}

// Debian's dictd over the installed English-German FreeDict database, on a
// free port, with a configuration of its own.
class RealDictd {
public:
    RealDictd() {
        const char *data = "/usr/share/dictd/freedict-eng-deu.dict.dz", *index = "/usr/share/dictd/freedict-eng-deu.index";
        // Leaves Ready false, Pid at -1 and Dir empty, which the destructor copes with; the tests
        // then skip themselves.
        if (!fs::exists("/usr/sbin/dictd") || !fs::exists(data) || !fs::exists(index)) return;
        // mkdtemp replaces the X's in place, so it needs a writable array rather than a string
        // literal.
        char tmpl[] = "/tmp/pellora-dictd-XXXXXX";
        Dir = mkdtemp(tmpl);
        // mkdtemp makes the directory for its owner alone; a daemon running as another user could
        // not read its configuration there.
        fs::permissions(Dir, fs::perms::all);
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before dictd starts.
        std::ofstream(Dir / "dictd.conf") << "database fd-eng-deu {\n  data \"" << data << "\"\n  index \"" << index
                                          << "\"\n}\n";
        Port = LocalHttpServer::UnusedPort();
        // Built before the fork: the child should not allocate memory, since another thread of the
        // test process might have held the allocator's lock.
        const std::string conf = (Dir / "dictd.conf").string(), port = std::to_string(Port);
        Pid = fork();
        if (Pid == 0) {
            // Its log (on standard error) stays out of the test's output.
            if (int null = ::open("/dev/null", O_WRONLY); null >= 0) dup2(null, 2);
            // "nodetach" keeps dictd in the foreground, so Pid is the daemon itself and the
            // destructor's signal reaches it.
            execl("/usr/sbin/dictd", "dictd", "-c", conf.c_str(), "--port", port.c_str(), "--listen-to", "127.0.0.1",
                  "-d", "nodetach", "--pid-file", "/dev/null", static_cast<char *>(nullptr));
            // Reached when exec fails. _exit skips the exit handlers and buffered output that the
            // child inherited from the test process.
            _exit(127);
        }
        // Ready when it greets.
        for (int i = 0; i < 500 && !Ready; ++i) {
            // A new socket for each try, since one whose connect failed cannot be reused portably.
            int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(Port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                char buf[4] = {};
                // MSG_WAITALL waits for three bytes even if they arrive apart; the fourth byte of
                // buf stays 0 and ends the string.
                Ready = ::recv(s, buf, 3, MSG_WAITALL) == 3 && std::string(buf) == "220";
            }
            ::close(s);
            // With refused connections, 500 tries of 10 ms give dictd about five seconds to come
            // up before Ready is left false.
            if (!Ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~RealDictd() {
        // The guard matters: kill with -1 would signal every process the user is allowed to
        // signal.
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            // Reaps the child and makes sure dictd has ended before its directory is removed.
            waitpid(Pid, nullptr, 0);
        }
        // The overload with an error code does not throw on a failed removal, as suits a
        // destructor.
        std::error_code ec;
        if (!Dir.empty()) fs::remove_all(Dir, ec);
    }
    fs::path Dir;
    std::uint16_t Port = 0;
    pid_t Pid = -1;
    bool Ready = false;
};

TEST(DictServer, RealDictdDefinesMatchesAndRefuses) {
    RealDictd d;
    if (!d.Ready) GTEST_SKIP() << "dictd or dict-freedict-eng-deu not installed (scripts/setup)";
    auto c = ConfigFor(d.Port);

    auto defs = dict::DictDefine(c, "cat", nullptr);
    // The counts and texts in this test come from the installed database, so another release of it
    // may need new numbers.
    ASSERT_EQ(defs.size(), 4u);
    EXPECT_EQ(defs[0].Database, "fd-eng-deu");
    EXPECT_EQ(defs[0].Word, "cat");
    auto items = dict::DictItems(defs);
    ASSERT_EQ(items.size(), 4u);
    // Labelled with the database's title.
    EXPECT_EQ(items[0]["Cixing"], "English - German Ding/FreeDict dictionary ver. 1.9-fd1");
    // The text's lines, as the dictionary laid them out.
    EXPECT_EQ(items[0]["Explain"][0], "cat /kˈat/");
    EXPECT_EQ(items[0]["Explain"][1], "Katze <fem> [zool.]");
    EXPECT_EQ(items[0]["Explain"][2], "      \"long-hair cat\"  - Langhaarkatze");

    // A headword with a blank goes quoted; "!" and a named database answer too.
    for (const char *dbs : {"*", "!", "fd-eng-deu"}) {
        // In the protocol "*" asks every database and "!" stops at the first that matches. With
        // one database configured, the three spellings must give the same single definition.
        c.Databases = {dbs};
        auto babe = dict::DictDefine(c, "a babe", nullptr);
        ASSERT_EQ(babe.size(), 1u) << dbs;
        EXPECT_EQ(babe[0].Text.substr(0, 6), "a babe");
    }
    c.Databases = {"*"};

    // Not found: no definition, and the strategy's nearest words.
    EXPECT_TRUE(dict::DictDefine(c, "catt", nullptr).empty());
    // "cat" is one deletion away from "catt", so the default Levenshtein strategy has to offer it.
    auto near = dict::DictMatch(c, "catt", nullptr);
    EXPECT_NE(std::find(near.begin(), near.end(), "cat"), near.end());
    EXPECT_LE(near.size(), 8u);

    // A quote in the word stays inside the argument: the server still answers.
    EXPECT_TRUE(dict::DictDefine(c, "a \"b", nullptr).empty());

    // A database the server does not have, alone or in a list.
    c.Databases = {"nodb"};
    EXPECT_NE(FailureOf([&] { dict::DictDefine(c, "cat", nullptr); }).find("nodb"), std::string::npos);
    // One unknown name spoils the lookup even though fd-eng-deu has "cat": a failure is expected,
    // not a partial answer.
    c.Databases = {"fd-eng-deu", "nodb"};
    EXPECT_NE(FailureOf([&] { dict::DictDefine(c, "cat", nullptr); }).find("550"), std::string::npos);
}

TEST(DictServer, TheEngineThroughTheDictionaryLibrary) {
    RealDictd d;
    if (!d.Ready) GTEST_SKIP() << "dictd or dict-freedict-eng-deu not installed (scripts/setup)";
    // Switches the local dictionaries off and ends inside [dictserver], so whatever is appended
    // lands in that section.
    const std::string off = "[DictTS]\r\nECDICT=0\r\nCC-CEDICT=0\r\nWordNet=0\r\n[dictserver]\r\n";
    const std::string at = "Host=127.0.0.1\r\nPort=" + std::to_string(d.Port) + "\r\n";
    // Off while no server is named, and when switched off with its settings kept.
    for (const std::string &settings : {off + "Port=" + std::to_string(d.Port) + "\r\n", off + at + "Enabled=0\r\n"}) {
        ProgramFolder folder(settings);
        EngineLib lib(folder.Install("DictTranslate"));
        // Switched off means no DICT document at all, not a failed one.
        EXPECT_EQ(DocOf(RunQuery(lib, "cat", 1033, 2052), "DICT"), nullptr) << settings;
    }
    ProgramFolder folder(off + at);
    EngineLib lib(folder.Install("DictTranslate"));
    auto docs = RunQuery(lib, "cat", 1033, 2052);
    const json *doc = DocOf(docs, "DICT");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE((*doc)["Successed"].get<bool>());
    EXPECT_EQ((*doc)["result"].size(), 4u);
    EXPECT_EQ((*doc)["result"][0]["Cixing"], "English - German Ding/FreeDict dictionary ver. 1.9-fd1");

    // Nothing found: a failed document that carries the server's nearest words.
    docs = RunQuery(lib, "catt", 1033, 2052);
    // Fetched again because docs was just replaced and the old pointer belongs to the previous
    // answer.
    doc = DocOf(docs, "DICT");
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE((*doc)["Successed"].get<bool>());
    // Must stop the test here: indexing a const json with a missing key is undefined.
    ASSERT_TRUE(doc->contains("Suggest")) << doc->dump();
    const auto &words = (*doc)["Suggest"]["Words"];
    EXPECT_NE(std::find(words.begin(), words.end(), "cat"), words.end());

    // A refused connection is a failed document with its reason.
    folder.WriteConfig("[DictTS]\r\nECDICT=0\r\nCC-CEDICT=0\r\nWordNet=0\r\n[dictserver]\r\nHost=127.0.0.1\r\n"
                       "Port=" + std::to_string(LocalHttpServer::UnusedPort()) + "\r\n");
    // Rewriting the file is not enough; the library keeps its old settings until told to read them
    // again.
    lib.UpdateConfig();
    docs = RunQuery(lib, "cat", 1033, 2052);
    doc = DocOf(docs, "DICT");
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE((*doc)["Successed"].get<bool>());
    EXPECT_EQ((*doc).value("Error", ""), "无法连接 DICT 服务器");
}

// The settings dialog's test button asks through the library's extra export.
TEST(DictServer, TheTrialThroughTheLibrarysExportAnswersWithTheServersDatabases) {
    RealDictd d;
    if (!d.Ready) GTEST_SKIP() << "dictd or dict-freedict-eng-deu not installed (scripts/setup)";
    ProgramFolder folder;
    EngineLib lib(folder.Install("DictTranslate"));
    auto proc = reinterpret_cast<TUserDictsProc>(dlsym(lib.Handle, kUserDictsExport));
    ASSERT_NE(proc, nullptr);
    std::vector<json> reports;
    // Sends one request and returns its report. The callback is a plain function pointer and
    // cannot capture, so the vector travels as the context argument.
    auto ask = [&](const json &request) {
        reports.clear();
        EXPECT_EQ(proc(request.dump().c_str(),
                       [](const char *text, void *ctx) {
                           static_cast<std::vector<json> *>(ctx)->push_back(json::parse(text));
                           return int32_t(1);
                       },
                       &reports, nullptr),
                  0);
        // Zero reports or several give a null json, on which value() throws, so the test fails
        // there.
        return reports.size() == 1 ? reports[0] : json();
    };
    const std::string port = std::to_string(d.Port);
    json r = ask({{"Action", "dictserver"}, {"Host", "127.0.0.1"}, {"Port", port}, {"Word", "cat"}});
    ASSERT_TRUE(r.value("Ok", false)) << r.dump();
    EXPECT_EQ(r["Definitions"], 4);
    EXPECT_EQ(r["Databases"], json({"fd-eng-deu"}));
    EXPECT_EQ(r["First"].get<std::string>().substr(0, 3), "cat");
    r = ask({{"Action", "dictserver"}, {"Host", "127.0.0.1"}, {"Port", port}, {"Databases", "nodb"}});
    // The default is true so that a report without "Ok" fails the check as well.
    EXPECT_FALSE(r.value("Ok", true));
    EXPECT_NE(r.value("Error", "").find("nodb"), std::string::npos) << r.dump();
}

TEST(DictServer, FailuresOfAStandInServer) {
    // Declared before the cases because one script holds it by reference while its server runs.
    const std::string big(64 * 1024, 'x');
    struct Case {
        const char *What;
        StandIn::Script Script;
        const char *Reason;  // part of the reason; "" for no definition and no failure
    };
    const std::vector<Case> cases = {
        {"no match", [](StandIn &s, int fd) { s.Greet(fd); s.Hear(fd); s.Say(fd, "552 no match\r\n"); s.Hear(fd); }, ""},
        {"invalid database",
         [](StandIn &s, int fd) { s.Greet(fd); s.Hear(fd); s.Say(fd, "550 invalid database, use SHOW DB\r\n"); },
         "没有数据库 *（550 invalid database, use SHOW DB）"},
        {"access denied", [](StandIn &s, int fd) { s.Say(fd, "530 access denied\r\n"); }, "530 access denied"},
        {"other 5xx", [](StandIn &s, int fd) { s.Greet(fd); s.Hear(fd); s.Say(fd, "501 syntax error, illegal parameters\r\n"); },
         "501 syntax error"},
        {"garbage banner", [](StandIn &s, int fd) { s.Say(fd, "HTTP/1.1 400 Bad Request\r\n\r\n"); }, "无法识别"},
        {"garbage in the answer",
         [](StandIn &s, int fd) {
             s.Greet(fd);
             s.Hear(fd);
             // The definition itself is complete; the nonsense stands where the next status line
             // belongs. One good definition must not hide the broken remainder.
             s.Say(fd, "150 1 definitions\r\n151 \"cat\" db \"D\"\r\ntext\r\n.\r\nnonsense\r\n");
             s.Hear(fd);
         },
         "无法识别"},
        {"silence", [](StandIn &s, int fd) { s.Hear(fd); }, "无响应"},
        {"closed at once", [](StandIn &, int) {}, "断开"},
        {"a body without end",
         [](StandIn &s, int fd) {
             s.Greet(fd);
             s.Hear(fd);
             s.Say(fd, "150 1 definitions\r\n151 \"cat\" db \"D\"\r\n");
             // A line every 50 ms against a time-out of 300 ms: no single read waits long, so the
             // failure expected here needs a limit on the answer as a whole.
             while (!s.Stop && ::send(fd, "more\r\n", 6, MSG_NOSIGNAL) == 6)
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
         },
         "无响应"},
        {"a huge body",
         [&big](StandIn &s, int fd) {
             s.Greet(fd);
             s.Hear(fd);
             s.Say(fd, "150 1 definitions\r\n151 \"cat\" db \"D\"\r\n");
             // Up to 100 lines of 64 KiB, about 6.5 MB, so the size limit must strike before that.
             // Once the client has hung up, the remaining sends fail quickly.
             for (int i = 0; i < 100 && !s.Stop; ++i) s.Say(fd, big + "\r\n");
         },
         "过大"},
    };
    for (const auto &c : cases) {
        // A fresh server for each case, joined at the end of the loop body, so no script overlaps
        // the next one.
        StandIn server(c.Script);
        std::string reason;
        std::vector<dict::DictDefinition> defs;
        // The short time-out keeps the cases that wait for it quick.
        reason = FailureOf([&] { defs = dict::DictDefine(ConfigFor(server.Port, 0.3), "cat", nullptr); });
        EXPECT_NE(reason.find(c.Reason), std::string::npos) << c.What << ": " << reason;
        // find("") succeeds on any string, so the check above proves nothing for an empty Reason;
        // this one demands that there was neither a failure nor a definition.
        if (!*c.Reason) EXPECT_TRUE(reason.empty() && defs.empty()) << c.What;
        server.Stop = true;
    }
}

TEST(DictServer, BodiesQuotingAndNoInjectedLines) {
    StandIn server([](StandIn &s, int fd) {
        s.Greet(fd);
        s.Hear(fd);
        // Dot-stuffed lines, a lone LF, a line of blanks, two definitions.
        s.Say(fd, "150 2 definitions retrieved\r\n151 \"ice \\\"cream\\\"\" gcide \"The \\\"Collaborative\\\" Dict\"\r\n"
                  "..hidden dot\r\n. \nline  \r\n\r\n   indented\r\n.\r\n151 \"x\" wn \"WordNet\"\r\nsecond\r\n.\r\n250 ok\r\n");
        s.Hear(fd);
    });
    auto defs = dict::DictDefine(ConfigFor(server.Port), "ice \"cream\"", nullptr);
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[0].Word, "ice \"cream\"");
    EXPECT_EQ(defs[0].Database, "gcide");
    EXPECT_EQ(defs[0].Description, "The \"Collaborative\" Dict");
    // The stuffed dot is removed. ". " is text, not the end of the body, because a blank follows
    // the dot. Trailing blanks and the empty line stay in Text.
    EXPECT_EQ(defs[0].Text, ".hidden dot\n. \nline  \n\n   indented");
    auto items = dict::DictItems(defs);
    // Split into lines, the text loses its trailing blanks ("line  " becomes "line", ". " becomes
    // ".") but keeps the indentation and the empty line.
    EXPECT_EQ(items[0]["Explain"], json({".hidden dot", ".", "line", "", "   indented"}));
    EXPECT_EQ(items[0]["Cixing"], "The \"Collaborative\" Dict");
    EXPECT_EQ(items[1]["Cixing"], "WordNet");
    auto heard = server.Lines();
    // What the client sends after DEFINE is left open.
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0], "CLIENT Pellora");
    // The blank forces quotes around the word, and each quote inside it gets a backslash, so the
    // server sees one argument.
    EXPECT_EQ(heard[1], "DEFINE * \"ice \\\"cream\\\"\"");

    // Words that would add a line of their own never reach the server.
    const int before = server.Connections;
    for (const char *word : {"cat\r\nQUIT", "cat\nSHOW DB", "a\rb", "tab\tword", ""})
        EXPECT_FALSE(FailureOf([&] { dict::DictDefine(ConfigFor(server.Port), word, nullptr); }).empty()) << word;
    // An unchanged count means the words were turned down before a connection was made, not merely
    // before the command was sent.
    EXPECT_EQ(server.Connections, before);
    EXPECT_EQ(dict::DictQuoted("plain"), "plain");
    // An apostrophe also opens a quoted string in the protocol, so it forces quotes even without a
    // blank; the Chinese word below goes bare.
    EXPECT_EQ(dict::DictQuoted("it's"), "\"it's\"");
    EXPECT_EQ(dict::DictQuoted("back\\slash"), "\"back\\\\slash\"");
    EXPECT_EQ(dict::DictQuoted("中文"), "中文");
}

TEST(DictServer, CancelMidAnswerStopsAtOnce) {
    // Declared before the server, whose thread writes to it, so that it outlives that thread.
    std::atomic<bool> sent{false};
    StandIn server([&](StandIn &s, int fd) {
        s.Greet(fd);
        s.Hear(fd);
        s.Say(fd, "150 1 definitions\r\n151 \"cat\" db \"D\"\r\nhalf of it\r\n");
        sent = true;
        while (!s.Stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::atomic<bool> cancel{false};
    // Waits for sent, so the cancel comes after half of the body has gone out and not during the
    // greeting.
    std::thread canceller([&] {
        while (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel = true;
    });
    // The time-out is far away: only the cancel can end this.
    EXPECT_THROW(dict::DictDefine(ConfigFor(server.Port, 120), "cat", &cancel), dict::DictCancelled);
    // Joined before cancel and sent, which the thread refers to, go out of scope.
    canceller.join();
    server.Stop = true;
}

TEST(DictServer, CancelThroughTheLibraryLeavesASilentServerAtOnce) {
    StandIn server([](StandIn &s, int fd) {
        s.Greet(fd);
        s.Hear(fd);  // the DEFINE, never answered
        while (!s.Stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ProgramFolder folder("[DictTS]\r\nECDICT=0\r\nCC-CEDICT=0\r\nWordNet=0\r\n[dictserver]\r\n"
                         "Host=127.0.0.1\r\nPort=" + std::to_string(server.Port) + "\r\nTimeout=120\r\n");
    EngineLib lib(folder.Install("DictTranslate"));
    Collector c;
    // Returns while the query is still running. The loop below waits for two recorded lines,
    // CLIENT and DEFINE, so the cancel meets a client waiting for its answer.
    lib.Translate(u"cat", 1033, 2052, &Collector::OnProgress, &c, &Collector::OnResult, &c);
    while (server.Lines().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(lib.Completed() & 0xFF);
    lib.Cancel();
    // Checked without any wait: by the time Cancel returns, the work must be over, although the
    // time-out is 120 seconds.
    EXPECT_TRUE(lib.Completed() & 0xFF);
    std::lock_guard lock(c.Mu);
    // A cancelled query delivers no DICT document, not even a failed one.
    EXPECT_EQ(DocOf(c.Docs, "DICT"), nullptr);
    server.Stop = true;
}

TEST(DictServer, SettingsAreChecked) {
    auto read = [](const std::string &ini) {
        kit::Settings s;
        // Parsed from a string, so no file is involved; the section header is supplied here and
        // each case adds just its keys.
        s.Ini = kit::IniFile::Parse("[dictserver]\r\n" + ini);
        return DictServerConfig::Read(s);
    };
    // No server named: nothing to ask.
    EXPECT_FALSE(FailureOf([&] { read(""); }).empty());
    auto c = read("Host=localhost\r\n");
    EXPECT_EQ(c.Host, "localhost");
    // 2628 is the port registered for DICT.
    EXPECT_EQ(c.Port, 2628);
    EXPECT_EQ(c.Databases, std::vector<std::string>{"*"});
    EXPECT_EQ(c.Strategy, "lev");
    c = read("Host=dict.org\r\nPort=2629\r\nDatabases= gcide ; wn;;gcide\r\nStrategy=prefix\r\n");
    EXPECT_EQ(c.Host, "dict.org");
    EXPECT_EQ(c.Port, 2629);
    // The list is split at ";", names are trimmed, the empty entry and the second gcide are
    // dropped, and the order is kept.
    EXPECT_EQ(c.Databases, (std::vector<std::string>{"gcide", "wn"}));
    EXPECT_EQ(c.Strategy, "prefix");
    for (const char *bad : {"Port=0", "Port=70000", "Port=26x", "Host=a b", "Databases=wn;a\"b", "Databases=x y",
                            "Strategy=le v", "Timeout=0"})
        EXPECT_FALSE(FailureOf([&] { read(std::string(bad) + "\r\n"); }).empty()) << bad;
}

TEST(DictServer, ResponsesDoNotDependOnHowTheBytesArrive) {
    const std::string stream =
        "220 hi\r\n250 ok\r\n150 1\r\n151 \"a\" d \"D\"\r\n..x\r\ny\n.\r\n250 ok\r\n152 2\r\nd \"a\"\r\nd \"b\"\r\n.\r\n250 ok\r\n";
    dict::DictResponseReader whole;
    ASSERT_TRUE(whole.Feed(stream));
    std::vector<dict::DictResponse> expected;
    while (auto r = whole.Next()) expected.push_back(*r);
    // Codes 220, 250, 150, 151, 250, 152, 250. The 151 and 152 take their bodies with them, so
    // body lines do not count as responses.
    ASSERT_EQ(expected.size(), 7u);
    // "..x" loses its stuffed dot, the lone LF after "y" ends a line like CRLF does, and the last
    // line break is not part of the body.
    EXPECT_EQ(expected[3].Body, ".x\ny");
    // Pieces of one to seven bytes put cuts inside codes, between CR and LF, and around the dot
    // that ends a body.
    for (std::size_t step = 1; step < 8; ++step) {
        dict::DictResponseReader cut;
        for (std::size_t i = 0; i < stream.size(); i += step) ASSERT_TRUE(cut.Feed(stream.substr(i, step)));
        std::size_t n = 0;
        while (auto r = cut.Next()) {
            // Keeps the index below valid if the cut stream yields extra responses; the count
            // after the loop catches missing ones.
            ASSERT_LT(n, expected.size());
            EXPECT_EQ(r->Code, expected[n].Code);
            EXPECT_EQ(r->Line, expected[n].Line);
            EXPECT_EQ(r->Body, expected[n].Body);
            ++n;
        }
        EXPECT_EQ(n, expected.size()) << step;
    }
    // A CR that ends no line is dropped, in a status line as in a body.
    dict::DictResponseReader stray;
    ASSERT_TRUE(stray.Feed("530 access\r denied\r\n151 x\r\na\rb\r\n.\r\n"));
    EXPECT_EQ(stray.Next()->Line, "access denied");
    EXPECT_EQ(stray.Next()->Body, "ab");
    // A limit of 16 bytes, far below the stream's length. Feed reports failure, and Overflowed
    // tells it apart from malformed input.
    dict::DictResponseReader small(16);
    EXPECT_FALSE(small.Feed(stream));
    EXPECT_TRUE(small.Overflowed());
    // In turn: two digits, no blank after the code, a first digit out of range, and no digits at
    // all. Each gets its own reader, so one failure cannot cause the next.
    for (const char *bad : {"22 short\r\n", "220x\r\n", "620 out of range\r\n", "abc\r\n"}) {
        dict::DictResponseReader r;
        EXPECT_FALSE(r.Feed(bad)) << bad;
        EXPECT_TRUE(r.Malformed()) << bad;
    }
}

}  // namespace
