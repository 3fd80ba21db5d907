// pellora-lookup, run as a user would from the program folder.
#include <sys/wait.h>

#include <memory>

#include "tests/unit/enginelibs/FakeServices.h"
#include "tests/unit/enginelibs/Harness.h"

namespace {

// Exit stays -1 when the pipe cannot be opened or the shell does not exit normally.
struct Output {
    int Exit = -1;
    std::string Out;
};

// A program folder of its own, so that settings changed in build/app (by
// running the program there, or by other tests) do not matter here.
const ProgramFolder &Folder() {
    static ProgramFolder folder;  // removed at exit
    // Runs once, after the folder exists; later calls reuse the filled folder, so tests share it
    // and should not change it.
    static const bool filled = [] {
        for (const char *lib : {"DictTranslate", "ExamTranslate", "TextTranslate"}) folder.Install(lib);
        fs::copy_file(kAppDir / "pellora-lookup", folder.Dir / "pellora-lookup");
        fs::copy_file(kAppDir / "files/model.html", folder.Dir / "files/model.html");
        return true;
    }();
    (void)filled;
    return folder;
}

Output Lookup(const std::string &args, const ProgramFolder &folder = Folder()) {
    // Starting from / shows that the program finds its files without help from the working
    // directory. The arguments go to the shell unquoted, so a caller must quote text with spaces
    // itself; stderr is merged so that complaints can be checked too.
    std::string cmd = "cd / && '" + (folder.Dir / "pellora-lookup").string() + "' " + args + " 2>&1";
    Output r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
    int status = pclose(p);
    // pclose gives a wait status, not the exit code: exit 2 arrives as 512 and WEXITSTATUS turns
    // it back into 2.
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(Lookup, PrintsEachEnginesAnswer) {
    Output r = Lookup("dict en-zh apple");
    EXPECT_EQ(r.Exit, 0) << r.Out;
    // One line per entry, headword first; its lines indented below.
    EXPECT_EQ(r.Out.rfind("[ECDICT]\n  apple /'æpl/\n      n. 苹果", 0), 0u) << r.Out;
    // The check above uses rfind from 0, which can match only at the very start; these sections
    // may stand anywhere in the output.
    EXPECT_NE(r.Out.find("[CC-CEDICT]\n  苹果"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("[WordNet]"), std::string::npos);

    r = Lookup("dict zh-en 苹果");
    EXPECT_NE(r.Out.find("píng guǒ\n      apple\n"), std::string::npos) << r.Out;
    r = Lookup("text zh-en 中华人民共和国");
    // Comparing the whole output also proves that no other engine printed a section.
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
    // The template's placeholder must have been replaced by the results.
    EXPECT_EQ(r.Out.find("$TABBODY$"), std::string::npos);
    r = Lookup("--html dict ja-zh 林檎");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_NE(r.Out.find("Sorry!"), std::string::npos);
}

TEST(Lookup, NoResultAndBadArguments) {
    Output r = Lookup("dict ja-zh 林檎");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "no result for \"林檎\"\n");
    // In turn: no arguments, no language pair, no text, an unknown mode, half a pair, an unknown
    // language, and text that is only blanks. These exit with 2, while a valid query without a
    // result exits with 0.
    for (const char *bad : {"", "dict", "dict en-zh", "spell en-zh apple", "dict en apple", "dict en-xx apple",
                            "dict en-zh '   '"}) {
        r = Lookup(bad);
        EXPECT_EQ(r.Exit, 2) << bad;
        EXPECT_NE(r.Out.find("usage: pellora-lookup"), std::string::npos) << bad;
    }
    EXPECT_EQ(Lookup("--help").Exit, 0);
}

// An online engine whose section points at a local service: its translation,
// or the reason it failed; never the key.
TEST(Lookup, PrintsAnOnlineEnginesTranslationOrWhyItFailed) {
    const std::string key = "sk-lookup-0d9c";
    // Declared before the folders because their settings hold its address; it has to run until the
    // last lookup is done.
    ServiceServer server(fake::ChatService{key});
    auto folderWithKey = [&](const std::string &k) {
        // The settings switch one text engine off and the online one on, so the exact comparisons
        // below expect a single section.
        auto f = std::make_unique<ProgramFolder>(
            "[TextTS]\r\n逐词直译=0\r\n大模型翻译=1\r\n[大模型翻译]\r\nBaseUrl=" + server.Url("/v1") +
                "\r\nModel=qwen2.5:7b\r\nApiKey=" + k + "\r\n",
            false);
        for (const char *lib : {"DictTranslate", "ExamTranslate", "TextTranslate"}) f->Install(lib);
        // The page template is not copied, as these runs print plain text only.
        fs::copy_file(kAppDir / "pellora-lookup", f->Dir / "pellora-lookup");
        return f;
    };
    auto good = folderWithKey(key);
    Output r = Lookup("text en-zh \"I went to school by bus yesterday.\"", *good);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "[大模型翻译]\n我昨天坐公共汽车去上学。\n\n");

    auto wrong = folderWithKey("sk-wrong-1234");
    r = Lookup("text en-zh hello", *wrong);
    // An engine that fails does not fail the program: the reason is printed in that engine's
    // section, after the no-result line.
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "no result for \"hello\"\n\n[大模型翻译]\n失败：密钥无效 (401)\n\n");
    // Both keys begin with "sk-", so looking for the prefix also catches a key printed only in
    // part.
    EXPECT_EQ(r.Out.find("sk-"), std::string::npos);
}

}  // namespace
