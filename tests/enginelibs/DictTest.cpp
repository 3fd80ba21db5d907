// libDictTranslate.so through its four exports.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>
#include <tuple>

#include "tests/enginelibs/Harness.h"

namespace {

constexpr int zh = 2052, en = 1033, ja = 1041;

// The first of the senses an item holds on its one line.
std::string FirstSense(const json &item) {
    if (item["Explain"].empty()) return {};
    const std::string line = item["Explain"][0];
    return line.substr(0, line.find("; "));
}

class Dict : public ::testing::Test {
protected:
    ProgramFolder Folder;
    std::unique_ptr<EngineLib> Lib = std::make_unique<EngineLib>(Folder.Install("DictTranslate"));
};

TEST_F(Dict, EnglishToChineseRanksTheCommonWordFirst) {
    int progress = 0;
    auto docs = RunQuery(*Lib, "apple", en, zh, &progress);
    EXPECT_GE(progress, 1);
    ASSERT_EQ(docs.size(), 3u);  // ECDICT, CC-CEDICT, then WordNet
    EXPECT_EQ(docs[0]["EngineName"], "ECDICT");
    EXPECT_EQ(docs[1]["EngineName"], "CC-CEDICT");
    EXPECT_EQ(docs[2]["EngineName"], "WordNet");
    ASSERT_TRUE(docs[1]["Successed"].get<bool>());
    const auto &items = docs[1]["result"];
    ASSERT_GE(items.size(), 1u);
    EXPECT_LE(items.size(), 20u);
    EXPECT_EQ(items[0]["Cixing"].get<std::string>().rfind("苹果", 0), 0u) << items[0];
    EXPECT_EQ(FirstSense(items[0]), "apple") << items[0];
}

TEST_F(Dict, ChineseToEnglishGivesReadingAndSenses) {
    auto docs = RunQuery(*Lib, "  苹果 ", zh, en);
    const json *c = DocOf(docs, "CC-CEDICT");
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)["Successed"].get<bool>());
    EXPECT_EQ((*c)["result"][0]["Cixing"], "píng guǒ");
    EXPECT_EQ(FirstSense((*c)["result"][0]), "apple");
    // WordNet reads English only.
    const json *w = DocOf(docs, "WordNet");
    ASSERT_TRUE(w);
    EXPECT_FALSE((*w)["Successed"].get<bool>());
}

TEST_F(Dict, WordNetFindsTheBaseOfAnInflectedWord) {
    auto docs = RunQuery(*Lib, "running", en, zh);
    const json *w = DocOf(docs, "WordNet");
    ASSERT_TRUE(w && (*w)["Successed"].get<bool>());
    bool run = false;
    for (const auto &item : (*w)["result"])
        if (item["Cixing"] == "run v.") run = !item["Explain"].empty();
    EXPECT_TRUE(run) << *w;
}

// A part of speech is one line of senses; WordNet's senses are numbered,
// and the part of speech with the most of them comes first.
TEST_F(Dict, OneLinePerPartOfSpeechAndNumberedWordNetSenses) {
    auto docs = RunQuery(*Lib, "run", en, zh);
    const json *ec = DocOf(docs, "ECDICT");
    ASSERT_TRUE(ec && (*ec)["Successed"].get<bool>());
    std::set<std::string> labels;
    for (const auto &item : (*ec)["result"]) {
        ASSERT_LE(item["Explain"].size(), 1u) << item;
        if (item["Explain"].empty()) continue;
        EXPECT_TRUE(labels.insert(item["Cixing"].get<std::string>()).second) << item;
    }
    // The verb line holds its senses, the everyday one first.
    EXPECT_EQ((*ec)["result"][1]["Cixing"], "vi.");
    EXPECT_EQ((*ec)["result"][1]["Explain"][0].get<std::string>().rfind("跑；奔跑；", 0), 0u) << *ec;

    const json *ce = DocOf(docs, "CC-CEDICT");
    ASSERT_TRUE(ce && (*ce)["Successed"].get<bool>());
    for (const auto &item : (*ce)["result"]) EXPECT_EQ(item["Explain"].size(), 1u) << item;
    EXPECT_EQ((*ce)["result"][0]["Explain"][0].get<std::string>().rfind("to run; to run away; ", 0), 0u) << *ce;

    const json *wn = DocOf(docs, "WordNet");
    ASSERT_TRUE(wn && (*wn)["Successed"].get<bool>());
    const auto &groups = (*wn)["result"];
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(groups[0]["Cixing"], "v.");
    EXPECT_EQ(groups[1]["Cixing"], "n.");
    for (const auto &g : groups) {
        const auto &senses = g["Explain"];
        for (std::size_t i = 0; i < senses.size(); ++i)
            EXPECT_EQ(senses[i].get<std::string>().rfind(std::to_string(i + 1) + ". ", 0), 0u) << senses[i];
    }
    EXPECT_EQ(groups[0]["Explain"][0].get<std::string>().rfind("1. move fast by using one's feet", 0), 0u);

    // Chinese -> English: a reading's senses on one line, in CC-CEDICT's order.
    docs = RunQuery(*Lib, "打", zh, en);
    ce = DocOf(docs, "CC-CEDICT");
    ASSERT_TRUE(ce && (*ce)["Successed"].get<bool>());
    const auto &da = (*ce)["result"][0];
    ASSERT_EQ(da["Explain"].size(), 1u);
    EXPECT_EQ(da["Explain"][0].get<std::string>().rfind("to beat; to strike; ", 0), 0u) << da;
}

TEST_F(Dict, UnservedDirectionsAndUnknownWordsAnswerFailed) {
    struct Case {
        std::string Text;
        int Src, Tar;
    } cases[] = {{"apple", ja, zh}, {"林檎", ja, en}, {"zzzqqqx", en, zh}, {"", en, zh}, {"苹果", en, zh}};
    for (const auto &c : cases) {
        auto docs = RunQuery(*Lib, c.Text, c.Src, c.Tar);
        ASSERT_EQ(docs.size(), 3u) << c.Text;
        for (const auto &d : docs) {
            EXPECT_FALSE(d["Successed"].get<bool>()) << c.Text << " " << d;
            EXPECT_TRUE(d["result"].is_array());
        }
    }
}

TEST(DictSettings, SwitchesAreReadAtLoadAndOnUpdateConfig) {
    ProgramFolder folder("\xEF\xBB\xBF[dictts]\r\ncc-cedict=1\r\nWordNet=0\r\n");
    EngineLib lib(folder.Install("DictTranslate"));
    auto docs = RunQuery(lib, "apple", en, zh);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["EngineName"], "CC-CEDICT");

    // Only exactly "1" switches an engine on.
    folder.WriteConfig("[DictTS]\nCC-CEDICT=yes\nWordNet=1\n");
    docs = RunQuery(lib, "apple", en, zh);
    EXPECT_EQ(docs.size(), 1u);  // still the old settings
    lib.UpdateConfig();
    docs = RunQuery(lib, "apple", en, zh);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["EngineName"], "WordNet");

    // Everything off: one failed document, so the page does not wait for ever.
    folder.WriteConfig("[DictTS]\nCC-CEDICT=0\n");
    lib.UpdateConfig();
    docs = RunQuery(lib, "apple", en, zh);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(docs[0]["Successed"].get<bool>());
}

TEST(DictData, MissingOrDamagedIndexesAnswerFailed) {
    ProgramFolder folder(DefaultSwitches(), false);
    EngineLib lib(folder.Install("DictTranslate"));
    fs::create_directories(folder.Dir / "files/dict");
    ProgramFolder::WriteFile(folder.Dir / "files/dict/cedict.idx", "PLRIDX01 but not really an index");
    for (int i = 0; i < 2; ++i) {
        auto docs = RunQuery(lib, "apple", en, zh);
        ASSERT_EQ(docs.size(), 3u);
        for (const auto &d : docs) EXPECT_FALSE(d["Successed"].get<bool>()) << d;
    }
    // Once the data is there, UpdateConfig makes the library look again.
    fs::remove(folder.Dir / "files/dict/cedict.idx");
    fs::copy_file(kAppDir / "files/dict/cedict.idx", folder.Dir / "files/dict/cedict.idx");
    lib.UpdateConfig();
    auto docs = RunQuery(lib, "apple", en, zh);
    EXPECT_TRUE(DocOf(docs, "CC-CEDICT")->at("Successed").get<bool>());
}

// A byte damaged inside the index: the first answers may come before its
// checksum is verified, but once it is, the engine answers failed.
TEST(DictData, AnIndexFoundDamagedAnswersFailedFromThenOn) {
    ProgramFolder folder(DefaultSwitches(), false);
    EngineLib lib(folder.Install("DictTranslate"));
    fs::create_directories(folder.Dir / "files/dict");
    std::ifstream in(kAppDir / "files/dict/cedict.idx", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    bytes[bytes.size() / 2] ^= 0x40;
    ProgramFolder::WriteFile(folder.Dir / "files/dict/cedict.idx", bytes);
    // The verifier reads the file a few seconds after it is opened and only
    // in time nobody else wants, so on a busy machine the verdict can take
    // long: the wait is generous.
    bool failed = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!failed && std::chrono::steady_clock::now() < until) {
        auto docs = RunQuery(lib, "苹果", zh, en);
        const json *c = DocOf(docs, "CC-CEDICT");
        ASSERT_TRUE(c);
        failed = !(*c)["Successed"].get<bool>();
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(failed);
}

// How many mappings of files called `name` the process holds.
int MappingsOf(const std::string &name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line))
        if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
            line[line.size() - name.size() - 1] == '/')
            ++n;
    return n;
}

TEST(DictData, TheThreeLibrariesShareOneMappingOfEachIndex) {
    ProgramFolder folder;
    {
        EngineLib dict(folder.Install("DictTranslate")), exam(folder.Install("ExamTranslate")),
            text(folder.Install("TextTranslate"));
        for (EngineLib *lib : {&dict, &exam, &text}) {
            for (auto [q, src, tar] : {std::tuple{"apple", en, zh}, {"running", en, zh}, {"苹果", zh, en}}) {
                bool answered = false;
                for (const auto &d : RunQuery(*lib, q, src, tar)) answered |= d["Successed"].get<bool>();
                EXPECT_TRUE(answered) << q;
            }
        }
        EXPECT_EQ(MappingsOf("ecdict.idx"), 1);
        EXPECT_EQ(MappingsOf("cedict.idx"), 1);
        EXPECT_EQ(MappingsOf("wordnet.idx"), 1);
    }
    // Unloaded, the libraries leave nothing mapped behind.
    EXPECT_EQ(MappingsOf("ecdict.idx"), 0);
    EXPECT_EQ(MappingsOf("cedict.idx"), 0);
}

TEST(DictLibrary, ExportsOnlyTheFourFunctions) {
    std::string cmd = "nm -D --defined-only " + (kAppDir / "libDictTranslate.so").string();
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::vector<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        names.push_back(s.substr(s.rfind(' ') + 1));
    }
    pclose(p);
    std::sort(names.begin(), names.end());
    // The four, and two optional ones: the settings dialog's list of the user's
    // dictionaries and the window's source of their pictures, sounds and styles.
    EXPECT_EQ(names, (std::vector<std::string>{"Cancel", "Completed", "PelloraDictResource", "PelloraUserDicts", "Translate",
                                               "UpdateConfig"}));
}

}  // namespace
