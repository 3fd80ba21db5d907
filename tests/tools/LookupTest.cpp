// pellora-lookup, run as a user would from the program folder.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>

#include "tests/enginelibs/FakeServices.h"
#include "tests/enginelibs/Harness.h"
#include "tests/enginelibs/UserDictFixtures.h"

namespace {

struct Output {
    int Exit = -1;
    std::string Out;
};

// The libraries, the program and its page template copied into a folder.
void FillFolder(const ProgramFolder &folder) {
    for (const char *lib : {"DictTranslate", "ExamTranslate", "TextTranslate"}) folder.Install(lib);
    fs::copy_file(kAppDir / "pellora-lookup", folder.Dir / "pellora-lookup");
    fs::copy_file(kAppDir / "files/model.html", folder.Dir / "files/model.html");
    fs::copy_file(kAppDir / "libPelloraOcr.so", folder.Dir / "libPelloraOcr.so");
}

// A program folder of its own, so that settings changed in build/app (by
// running the program there, or by other tests) do not matter here; nor do
// the dictionaries Debian packages installed on the machine.
const ProgramFolder &Folder() {
    static ProgramFolder folder(DefaultSwitches() + "\r\n[dicts]\r\nSystemFolders=0\r\n");  // removed at exit
    static const bool filled = [] {
        FillFolder(folder);
        return true;
    }();
    (void)filled;
    return folder;
}

// The program in `folder` run through the shell, stdout and stderr into a
// pipe. `timeout` ends a run that hangs, with exit code 124.
Output Lookup(const std::string &args, const ProgramFolder &folder = Folder()) {
    std::string cmd = "cd / && timeout 300 '" + (folder.Dir / "pellora-lookup").string() + "' " + args + " 2>&1";
    Output r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
    int status = pclose(p);
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(Lookup, PrintsEachEnginesAnswer) {
    Output r = Lookup("dict en-zh apple");
    EXPECT_EQ(r.Exit, 0) << r.Out;
    // One line per entry, headword first; its lines indented below.
    EXPECT_EQ(r.Out.rfind("[ECDICT]\n  apple /'æpl/\n      n. 苹果", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("[CC-CEDICT]\n  苹果"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("[WordNet]"), std::string::npos);

    r = Lookup("dict zh-en 苹果");
    EXPECT_NE(r.Out.find("píng guǒ\n      apple; "), std::string::npos) << r.Out;
    r = Lookup("text zh-en 中华人民共和国");
    EXPECT_EQ(r.Out, "[逐词直译]\nPeople's Republic of China\n\n");
    r = Lookup("exam en-zh apple");
    EXPECT_NE(r.Out.find("  1. "), std::string::npos) << r.Out;
}

TEST(Lookup, ComposesTheResultPage) {
    Output r = Lookup("--html dict zh-en 苹果");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_NE(r.Out.find("<html"), std::string::npos);
    EXPECT_NE(r.Out.find("píng guǒ"), std::string::npos);
    EXPECT_NE(r.Out.find("CC-CEDICT"), std::string::npos);
    EXPECT_EQ(r.Out.find("$TABBODY$"), std::string::npos);
    r = Lookup("--html dict ja-zh 林檎");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_NE(r.Out.find("Sorry!"), std::string::npos);
}

TEST(Lookup, NoResultAndBadArguments) {
    Output r = Lookup("dict ja-zh 林檎");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "no result for \"林檎\"\n");
    for (const char *bad :
         {"", "dict", "dict en-zh", "spell en-zh apple", "dict en apple", "dict en-xx apple", "dict en-zh '   '"}) {
        r = Lookup(bad);
        EXPECT_EQ(r.Exit, 2) << bad;
        EXPECT_NE(r.Out.find("usage: pellora-lookup"), std::string::npos) << bad;
    }
    EXPECT_EQ(Lookup("--help").Exit, 0);
}

TEST(Lookup, SuggestsTheWordMeant) {
    // Candidates one a line, best first: corrections, completions, matches.
    Output r = Lookup("suggest en-zh recieve");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out.rfind("receive\n", 0), 0u) << r.Out;
    EXPECT_NE(Lookup("suggest en-zh 'colo?r'").Out.find("colour\n"), std::string::npos);
    EXPECT_EQ(Lookup("suggest zh-en pingguo").Out.rfind("苹果\n", 0), 0u);
    EXPECT_EQ(Lookup("suggest en-zh qzxjvkw").Out, "");
    // A dictionary query that finds nothing prints the corrections, and its
    // page shows them as links.
    r = Lookup("dict en-zh recieve");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out.rfind("no result for \"recieve\"\ndid you mean:\n  receive\n", 0), 0u) << r.Out;
    r = Lookup("--html dict en-zh recieve");
    EXPECT_NE(r.Out.find("<a href=\"pellora:dict?q=receive\">receive</a>"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("Sorry!"), std::string::npos);
    r = Lookup("dict en-zh 'colo?r'");
    EXPECT_EQ(r.Out.rfind("no result for \"colo?r\"\nmatching words:\n  colour\n", 0), 0u) << r.Out;
    // Where nothing is near, the bare answer stays.
    EXPECT_EQ(Lookup("dict en-zh qzxjvkw").Out, "no result for \"qzxjvkw\"\n");
}

// An online engine whose section points at a local service: its translation,
// or the reason it failed; never the key.
TEST(Lookup, PrintsAnOnlineEnginesTranslationOrWhyItFailed) {
    const std::string key = "sk-lookup-0d9c";
    LocalHttpServer server(fake::ChatService{key});
    auto folderWithKey = [&](const std::string &k) {
        auto f = std::make_unique<ProgramFolder>("[TextTS]\r\n逐词直译=0\r\n大模型翻译=1\r\n[大模型翻译]\r\nBaseUrl=" +
                                                     server.Url("/v1") + "\r\nModel=qwen2.5:7b\r\nApiKey=" + k + "\r\n",
                                                 false);
        FillFolder(*f);
        return f;
    };
    auto good = folderWithKey(key);
    Output r = Lookup("text en-zh \"I went to school by bus yesterday.\"", *good);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "[大模型翻译]\n我昨天坐公共汽车去上学。\n\n");

    auto wrong = folderWithKey("sk-wrong-1234");
    r = Lookup("text en-zh hello", *wrong);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "no result for \"hello\"\n\n[大模型翻译]\n失败：密钥无效 (401)\n\n");
    EXPECT_EQ(r.Out.find("sk-"), std::string::npos);
}

// A stalled index (a FIFO nobody writes, as on a hung network mount) keeps
// the engine's thread waiting for ever. The time-out is reported and the
// program ends at once with 1, not waiting for that thread.
TEST(Lookup, EndsAtOnceAfterTheTimeOut) {
    ProgramFolder folder(DefaultSwitches(), /*withDict=*/false);
    FillFolder(folder);
    fs::create_directories(folder.Dir / "files/dict");
    for (const char *index : {"cedict.idx", "wordnet.idx"})
        ASSERT_EQ(mkfifo((folder.Dir / "files/dict" / index).c_str(), 0600), 0);
    const Output r = Lookup("--timeout 1 dict en-zh apple", folder);
    EXPECT_EQ(r.Exit, 1) << r.Out;
    EXPECT_EQ(r.Out, "pellora-lookup: the engines did not finish in time\n");

    for (const char *bad :
         {"--timeout 0 dict en-zh apple", "--timeout x dict en-zh apple", "--timeout", "--colour dict en-zh apple"}) {
        const Output u = Lookup(bad);
        EXPECT_EQ(u.Exit, 2) << bad;
        EXPECT_NE(u.Out.find("usage: pellora-lookup"), std::string::npos) << bad;
    }
}

// The program on a pseudo-terminal: everything it printed (the terminal
// turns each "\n" into "\r\n").
Output LookupOnTerminal(const std::vector<std::string> &args) {
    Output r;
    const std::string exe = (Folder().Dir / "pellora-lookup").string();
    std::vector<char *> argv{const_cast<char *>(exe.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return r;
    if (pid == 0) {
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            r.Out.append(buf, std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the program has closed the terminal
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Control characters in what is printed (here the query, echoed in the
// no-result line and in a complaint about the mode) reach a terminal as
// visible pictures, never as escape sequences; a pipe gets the bytes as they
// are.
TEST(Lookup, ControlCharactersNeverReachATerminal) {
    const std::string title = "\x1b]0;pwned\x07";
    // ESC, BEL, DEL, SOH and the one-character CSI U+009B.
    Output r = LookupOnTerminal({"dict", "ja-zh",
                                 title + "林檎\x7f\x01\xc2\x9b"
                                         "2J"});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "no result for \"␛]0;pwned␇林檎␡␁�2J\"\r\n");

    r = LookupOnTerminal({title + "dict", "ja-zh", "x"});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.Out.rfind("pellora-lookup: unknown mode \"␛]0;pwned␇dict\"\r\n", 0), 0u) << r.Out;
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);

    r = Lookup("dict ja-zh '" + title + "林檎'");
    EXPECT_EQ(r.Out, "no result for \"" + title + "林檎\"\n");
}

// Text read from a picture file (drawn here with ImageMagick); what cannot
// be read is said, with exit 1, and a wrong language is a usage error.
TEST(Lookup, OcrPrintsTheTextOfAPicture) {
    const ProgramFolder &folder = Folder();
    const std::string picture = (folder.Dir / "words.png").string();
    ASSERT_EQ(std::system(("convert -size 360x60 xc:white -font DejaVu-Sans -pointsize 22 -fill black "
                           "-annotate +12+38 'Read this line, please' '" + picture + "'").c_str()),
              0);
    Output r = Lookup("ocr en '" + picture + "'");
    EXPECT_EQ(r.Exit, 0) << r.Out;
    EXPECT_EQ(r.Out, "Read this line, please\n");

    r = Lookup("ocr fr '" + picture + "'");
    EXPECT_EQ(r.Exit, 2) << r.Out;
    EXPECT_NE(r.Out.find("unknown OCR language \"fr\""), std::string::npos) << r.Out;
    r = Lookup("ocr en '" + (folder.Dir / "files/model.html").string() + "'");
    EXPECT_EQ(r.Exit, 1) << r.Out;
    EXPECT_NE(r.Out.find("no picture"), std::string::npos) << r.Out;
}

// The user's dictionaries: listed with their headwords (indexed on the
// way), each refused file once with its reason; then answering `dict`
// queries like any engine.
TEST(Lookup, ListsTheUsersDictionariesAndAnswersFromThem) {
    ProgramFolder folder(DefaultSwitches() + "\r\n[dicts]\r\nSystemFolders=0\r\n");
    FillFolder(folder);
    const fs::path dicts = folder.Dir / "files" / "dicts";
    fs::create_directories(dicts / "sub");
    // A StarDict dictionary of two entries, written byte by byte.
    std::string idx, dict;
    for (const auto &[word, text] : {std::pair<std::string, std::string>{"kočka", "cat"}, {"pes", "dog"}}) {
        idx += word + '\0';
        for (std::uint32_t v : {std::uint32_t(dict.size()), std::uint32_t(text.size())})
            for (int s = 24; s >= 0; s -= 8) idx += char((v >> s) & 0xFF);
        dict += text;
    }
    ProgramFolder::WriteFile(dicts / "sub" / "cs.ifo", "StarDict's dict ifo file\nversion=2.4.2\nbookname=Czech Test\n"
                                                      "wordcount=2\nidxfilesize=" + std::to_string(idx.size()) +
                                                      "\nsametypesequence=m\n");
    ProgramFolder::WriteFile(dicts / "sub" / "cs.idx", idx);
    ProgramFolder::WriteFile(dicts / "sub" / "cs.dict", dict);
    ProgramFolder::WriteFile(dicts / "broken.ifo", "StarDict's dict ifo file\nversion=1.0\n");
    // The first query builds the index it needs (and says so), later ones
    // find it ready.
    Output r = Lookup("dict en-zh KOCKA", folder);
    EXPECT_EQ(r.Exit, 0) << r.Out;
    EXPECT_EQ(r.Out.rfind("pellora-lookup: indexing Czech Test (once)\n", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("[Czech Test]\n  kočka\n      cat"), std::string::npos) << r.Out;
    r = Lookup("dict en-zh pes", folder);
    EXPECT_EQ(r.Out.find("indexing"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("[Czech Test]\n  pes\n      dog"), std::string::npos) << r.Out;
    r = Lookup("--dicts", folder);
    EXPECT_EQ(r.Exit, 0) << r.Out;
    EXPECT_EQ(r.Out, "Czech Test\tStarDict\t2 headwords\t" + (dicts / "sub" / "cs.ifo").string() + "\nrefused\t" +
                         (dicts / "broken.ifo").string() + ": StarDict version 1.0 is not supported\n");
}

// The user's dictionaries join the candidates once their index is built:
// completions and patterns of `suggest`, and the matching words of a
// dictionary query that finds nothing.
TEST(Lookup, SuggestsTheUsersOwnWordsOnceIndexed) {
    ProgramFolder folder(DefaultSwitches() + "\r\n[dicts]\r\nSystemFolders=0\r\n");
    FillFolder(folder);
    const fs::path dicts = folder.Dir / "files" / "dicts";
    fs::create_directories(dicts);
    userdict_fixtures::SdOptions o;
    o.Name = "Made Up";
    userdict_fixtures::WriteStarDict(dicts, "made-up",
                                     {{"zorblax", "a made-up word"}, {"Zorbling", "a young zorblax"}}, o);
    // Not indexed yet: nothing from it, and no index is built for a suggestion.
    EXPECT_EQ(Lookup("suggest en-zh 'zorbl*'", folder).Out, "");
    const fs::path cache = folder.Dir / "files" / "cache";
    EXPECT_TRUE(!fs::exists(cache) || fs::is_empty(cache / "dicts"));
    ASSERT_EQ(Lookup("--dicts", folder).Exit, 0);

    Output r = Lookup("suggest en-zh zorbl", folder);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out.rfind("zorblax\nZorbling\n", 0), 0u) << r.Out;
    EXPECT_EQ(Lookup("suggest en-zh 'ZORBL?X'", folder).Out, "zorblax\n");
    r = Lookup("dict en-zh 'zorbl*'", folder);
    EXPECT_EQ(r.Out.rfind("no result for \"zorbl*\"\nmatching words:\n  zorblax\n  Zorbling\n", 0), 0u) << r.Out;
    // Our own words still come first.
    EXPECT_EQ(Lookup("suggest zh-en pingguo", folder).Out.rfind("苹果\n", 0), 0u);

    // Switched off: it offers nothing.
    folder.WriteConfig(DefaultSwitches() + "\r\n[dicts]\r\nSystemFolders=0\r\nMade Up=0\r\n");
    EXPECT_EQ(Lookup("suggest en-zh 'zorbl*'", folder).Out, "");
    EXPECT_EQ(Lookup("dict en-zh 'zorbl*'", folder).Out, "no result for \"zorbl*\"\n");
}

}  // namespace
