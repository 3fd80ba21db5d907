// Our StarDict and dictd readers beside readers we did not write: Debian's
// sdcv on Debian's StarDict packages, and Debian's dictd server (asked with
// its `dict` client on 127.0.0.1) on a FreeDict package. Each headword's
// articles must read the same, compared as text (tags dropped, blanks
// folded). scripts/setup installs the packages.
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <sstream>

#include "enginelibs/userdict/Catalog.h"
#include "enginelibs/userdict/Markup.h"
#include "tests/enginelibs/Harness.h"
#include "tests/enginelibs/UserDictFixtures.h"

namespace {

namespace ud = pellora::userdict;

using userdict_fixtures::TempDir;

bool Have(const char *program) { return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0; }

std::string ShellQuote(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Shell(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Text as a reader shows it: tags dropped, entities decoded, every run of
// blanks and line breaks one blank.
std::string Normal(const std::string &text) {
    std::string t = ud::HtmlToText(text), out;
    for (char c : t) {
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

struct Opened {
    std::unique_ptr<ud::Reader> Reader;
    std::shared_ptr<const ud::Index> Index;
    std::vector<std::string> Headwords;  // each once, in file order
};

Opened Open(std::unique_ptr<ud::Reader> r, const fs::path &cache) {
    Opened o;
    std::string error, warning;
    o.Index = ud::Index::Build(*r, (cache / "i.uidx").string(), ud::StampOf(r->Info().Path), nullptr, &error, &warning);
    EXPECT_TRUE(o.Index) << error;
    EXPECT_EQ(warning, "");
    std::set<std::string> seen;
    r->ForEachHeadword(
        [&](std::string_view h, std::uint64_t) {
            if (seen.insert(std::string(h)).second) o.Headwords.emplace_back(h);
            return true;
        },
        &warning);
    o.Reader = std::move(r);
    return o;
}

// Our articles of one headword, as normalised text, sorted.
std::vector<std::string> OurArticles(Opened &o, const std::string &word, bool sameWordOnly) {
    std::vector<std::string> texts;
    if (!o.Index) return texts;
    for (const auto &hit : o.Index->Find(word)) {
        if (sameWordOnly && hit.Headword != word) continue;
        std::string error;
        auto a = o.Reader->Read(hit.Ref, &error);
        EXPECT_TRUE(a) << word << ": " << error;
        if (a) texts.push_back(Normal(a->Body));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Every `step`-th headword, so that a large dictionary stays quick to compare.
std::vector<std::string> Sample(const std::vector<std::string> &all, std::size_t most) {
    std::vector<std::string> out;
    const std::size_t step = std::max<std::size_t>(1, all.size() / most);
    for (std::size_t i = 0; i < all.size(); i += step) out.push_back(all[i]);
    return out;
}

void CompareWithSdcv(const std::string &ifoName, std::size_t most) {
    const fs::path ifo = fs::path("/usr/share/stardict/dic") / ifoName;
    if (!fs::exists(ifo) || !Have("sdcv")) GTEST_SKIP() << ifo << " or sdcv is not installed (scripts/setup)";
    TempDir t;
    std::string error;
    auto reader = ud::OpenStarDict(ifo.string(), &error);
    ASSERT_TRUE(reader) << error;
    const std::string name = reader->Info().Name;
    Opened o = Open(std::move(reader), t.Dir);
    ASSERT_FALSE(o.Headwords.empty());
    // sdcv reads a word starting with '-' as an option (and keeps a "--" as
    // a word when such words follow it): those few are left out.
    std::vector<std::string> plain;
    for (const auto &w : o.Headwords)
        if (w[0] != '-') plain.push_back(w);
    const auto words = Sample(plain, most);
    // The dictionary alone in a folder of its own, so that sdcv reads it only.
    const fs::path data = t.Dir / "dic";
    fs::create_directories(data);
    for (const auto &e : fs::directory_iterator(ifo.parent_path()))
        if (e.path().stem().string().rfind(ifo.stem().string(), 0) == 0 &&
            e.path().filename().string().find(ifo.stem().string() + ".") == 0)
            fs::create_symlink(e.path(), data / e.path().filename());
    std::size_t compared = 0, differ = 0;
    std::string firstDifference;
    // sdcv takes the words as arguments; one JSON line answers each.
    for (std::size_t from = 0; from < words.size(); from += 2000) {
        std::string cmd = "sdcv -n -j -e -x -0 -1 -2 " + ShellQuote(data.string());
        const std::size_t to = std::min(words.size(), from + 2000);
        for (std::size_t i = from; i < to; ++i) cmd += " " + ShellQuote(words[i]);
        std::istringstream lines(Shell(cmd + " 2>/dev/null"));
        std::string line;
        for (std::size_t i = from; i < to; ++i) {
            ASSERT_TRUE(std::getline(lines, line)) << "sdcv gave no answer for " << words[i];
            std::vector<std::string> theirs;
            for (const auto &hit : json::parse(line))
                if (hit.value("word", "") == words[i]) theirs.push_back(Normal(hit.value("definition", "")));
            std::sort(theirs.begin(), theirs.end());
            const auto ours = OurArticles(o, words[i], true);
            ++compared;
            if (ours != theirs && differ++ < 5)
                firstDifference += words[i] + "\n ours:   " + (ours.empty() ? "(none)" : ours[0]) +
                                   "\n theirs: " + (theirs.empty() ? "(none)" : theirs[0]) + "\n";
        }
    }
    EXPECT_EQ(differ, 0u) << name << ": " << differ << " of " << compared << " headwords differ; the first:\n"
                          << firstDifference;
    EXPECT_GE(compared, std::min<std::size_t>(most, o.Headwords.size()) / 2);
}

TEST(UserDictOutside, StarDictCzechReadsAsSdcvReadsIt) { CompareWithSdcv("czech-cizi.ifo", 20000); }
TEST(UserDictOutside, StarDictLittreReadsAsSdcvReadsIt) { CompareWithSdcv("XMLittre.ifo", 4000); }

// Debian's dictd on 127.0.0.1 serving one database, ended with the test.
class DictServer {
public:
    DictServer(const fs::path &dir, const fs::path &index, const fs::path &dict) {
        fs::permissions(dir, fs::perms::all);  // dictd leaves root for a user of its own
        const fs::path conf = dir / "dictd.conf";
        std::ofstream(conf) << "global { }\ndatabase test { data \"" << dict.string() << "\" index \"" << index.string()
                            << "\" }\n";
        for (int attempt = 0; attempt < 20 && Port == 0; ++attempt) {
            const int port = 20000 + int((::getpid() * 7 + attempt * 131) % 20000);
            Pid = fork();
            if (Pid == 0) {
                const std::string p = std::to_string(port);
                ::freopen("/dev/null", "w", stdout);
                ::freopen("/dev/null", "w", stderr);
                execlp("dictd", "dictd", "-c", conf.c_str(), "-p", p.c_str(), "--listen-to", "127.0.0.1", "-d",
                       "nodetach", "--locale", "C.UTF-8", static_cast<char *>(nullptr));
                _exit(127);
            }
            // Ready when the client gets an answer; gone when the port was taken.
            for (int i = 0; i < 100; ++i) {
                if (Shell("dict -h 127.0.0.1 -p " + std::to_string(port) + " -D 2>/dev/null").find("test") !=
                    std::string::npos) {
                    Port = port;
                    break;
                }
                int status = 0;
                if (waitpid(Pid, &status, WNOHANG) == Pid) {
                    Pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (Port == 0 && Pid > 0) Stop();
        }
    }
    ~DictServer() { Stop(); }
    void Stop() {
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
        Pid = -1;
    }
    int Port = 0;

private:
    pid_t Pid = -1;
};

// Debian's FreeDict English-German database, served by dictd as "test".
const fs::path kFreeDictIndex = "/usr/share/dictd/freedict-eng-deu.index";
const fs::path kFreeDictData = "/usr/share/dictd/freedict-eng-deu.dict.dz";
#define SERVE_FREEDICT(t, server)                                                                    \
    if (!fs::exists(kFreeDictIndex) || !Have("dictd") || !Have("dict"))                              \
        GTEST_SKIP() << "dictd, dict or dict-freedict-eng-deu is not installed (scripts/setup)";     \
    TempDir t;                                                                                       \
    DictServer server(t.Dir, kFreeDictIndex, kFreeDictData);                                         \
    ASSERT_NE(server.Port, 0) << "dictd did not start"

TEST(UserDictOutside, DictdReadsAsTheDictServerAnswers) {
    SERVE_FREEDICT(t, server);
    const fs::path index = kFreeDictIndex;
    std::string error;
    auto reader = ud::OpenDictd(index.string(), &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->Info().Name, "English - German Ding/FreeDict dictionary ver. 1.9-fd1");
    Opened o = Open(std::move(reader), t.Dir);
    // dictd compares words by their letters and digits alone; words of
    // letters only are found the same way by both.
    std::vector<std::string> plain;
    for (const auto &w : o.Headwords)
        if (std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'a' && c <= 'z'); })) plain.push_back(w);
    const auto words = Sample(plain, 400);
    std::size_t compared = 0, differ = 0;
    std::string firstDifference;
    for (std::size_t from = 0; from < words.size(); from += 200) {
        const std::size_t to = std::min(words.size(), from + 200);
        // -f: each definition under a line "host TAB port TAB database TAB name";
        // line-buffered so that "No definitions found" (on stderr) stays in order.
        std::string cmd = "stdbuf -oL dict -f -h 127.0.0.1 -p " + std::to_string(server.Port) + " -d test";
        for (std::size_t i = from; i < to; ++i) cmd += " " + ShellQuote(words[i]);
        std::istringstream lines(Shell(cmd + " 2>&1"));
        std::vector<std::vector<std::string>> answers;
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find("definitions found") != std::string::npos || line.find("definition found") != std::string::npos) {
                answers.emplace_back();
            } else if (line.rfind("127.0.0.1\t", 0) == 0) {
                if (!answers.empty()) answers.back().emplace_back();
            } else if (!answers.empty() && !answers.back().empty()) {
                answers.back().back() += line + "\n";
            }
        }
        ASSERT_EQ(answers.size(), to - from) << "the dict client's answers do not line up with the words";
        for (std::size_t i = from; i < to; ++i) {
            std::vector<std::string> theirs;
            for (const auto &a : answers[i - from]) theirs.push_back(Normal(a));
            std::sort(theirs.begin(), theirs.end());
            const auto ours = OurArticles(o, words[i], false);
            ++compared;
            if (ours != theirs && !differ++)
                firstDifference = words[i] + "\n ours:   " + (ours.empty() ? "(none)" : ours[0]) +
                                  "\n theirs: " + (theirs.empty() ? "(none)" : theirs[0]);
        }
    }
    EXPECT_EQ(differ, 0u) << differ << " of " << compared << " headwords differ; the first:\n" << firstDifference;
    EXPECT_GE(compared, 350u);
}

// The DICT engine of the dictionary library asks the local dictd and shows
// what the `dict` client shows.
TEST(UserDictOutside, TheDictEngineAnswersAsTheDictClient) {
    SERVE_FREEDICT(t, server);
    const std::string settings = "[dicts]\r\nSystemFolders=0\r\n[dictserver]\r\nHost=127.0.0.1\r\nPort=";
    ProgramFolder folder("[DictTS]\r\nECDICT=0\r\n" + settings + std::to_string(server.Port) + "\r\nDatabases=test\r\n");
    EngineLib lib(folder.Install("DictTranslate"));
    for (const char *word : {"house", "Mouse", "give up"}) {
        auto docs = RunQuery(lib, word, 1033, 2052);
        ASSERT_EQ(docs.size(), 1u) << word;
        EXPECT_EQ(docs[0].value("EngineName", ""), "DICT");
        ASSERT_TRUE(docs[0].value("Successed", false)) << docs[0].dump();
        std::vector<std::string> ours, theirs;
        for (const auto &item : docs[0]["result"]) {
            EXPECT_EQ(item.value("Cixing", ""), "English - German Ding/FreeDict dictionary ver. 1.9-fd1");
            std::string text;
            for (const auto &line : item["Explain"]) text += line.get<std::string>() + "\n";
            ours.push_back(Normal(text));
        }
        std::istringstream lines(Shell("dict -f -h 127.0.0.1 -p " + std::to_string(server.Port) + " -d test " +
                                     ShellQuote(word) + " 2>/dev/null"));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("127.0.0.1\t", 0) == 0) theirs.emplace_back();
            else if (!theirs.empty()) theirs.back() += line + "\n";
        }
        for (auto &text : theirs) text = Normal(text);
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_FALSE(theirs.empty()) << word;
        EXPECT_EQ(ours, theirs) << word;
    }
    // A word the server lacks is no answer; a server that is gone is a failure with its reason.
    auto docs = RunQuery(lib, "zzzqqq", 1033, 2052);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(docs[0].value("Successed", true));
    server.Stop();
    docs = RunQuery(lib, "house", 1033, 2052);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(docs[0].value("Successed", true));
    // ("cannot reach", or "closed the connection" while a child of dictd
    // that served an earlier client still holds its listening socket)
    EXPECT_NE(docs[0].value("Error", "").find("DICT 服务器"), std::string::npos) << docs[0].dump();
}

}  // namespace
