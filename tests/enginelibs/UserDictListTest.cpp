// The dictionary library's list of the user's dictionaries for the settings
// dialog (its extra export), over dictionaries and bad files written here.
#include <dlfcn.h>

#include <fstream>
#include <map>

#include "enginelibs/dict/UserDictList.h"
#include "tests/enginelibs/Harness.h"
#include "tests/enginelibs/UserDictFixtures.h"
#include "tests/support/LocalHttpServer.h"

namespace {

using namespace userdict_fixtures;

// Gathers what the export reports during one call. On is static so that it can be passed as a
// plain function pointer, and the context pointer brings it back to its object. The text is parsed
// at once, so no pointer to it is kept after the callback returns.
struct Reports {
    std::vector<json> All;
    int StopAfter = -1;  // the report after which the caller says stop
    static int32_t On(const char *text, void *context) {
        auto *self = static_cast<Reports *>(context);
        self->All.push_back(json::parse(text));
        // Nonzero means go on. With StopAfter at -1 that is the answer each time; with 1 the first
        // report already gets 0, as 1 < 1 is false.
        return self->StopAfter < 0 || int(self->All.size()) < self->StopAfter;
    }
};

// Runs one request through the library's C export, without a cancel word. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value; if the export is missing, the
// test fails and gets an empty Reports, so callers check All before using front or back.
Reports Ask(const EngineLib &lib, const json &request, int stopAfter = -1) {
    auto proc = reinterpret_cast<TUserDictsProc>(dlsym(lib.Handle, kUserDictsExport));
    EXPECT_NE(proc, nullptr);
    Reports r;
    r.StopAfter = stopAfter;
    if (proc) EXPECT_EQ(proc(request.dump().c_str(), &Reports::On, &r, nullptr), 0);
    return r;
}

// Two dictionaries of one name would fall together here, so the size checks on the result also
// prove that the names differ.
std::map<std::string, json> ByName(const json &report) {
    std::map<std::string, json> out;
    for (const auto &d : report["Dictionaries"]) out[d["Name"]] = d;
    return out;
}

TEST(UserDictList, ListsFormatsEntriesFoldersAndRefusedFilesWhileIndexing) {
    // System folders are turned off here and in the request, so that dictionaries installed on the
    // machine cannot change the exact counts below.
    ProgramFolder folder("[dicts]\r\nSystemFolders=0\r\n");
    const fs::path dicts = folder.Dir / "files" / "dicts";
    SdOptions o;
    o.Name = "Animals";
    WriteStarDict(dicts / "sub", "animals", {{"cat", "a cat"}, {"dog", "a dog"}, {"eel", "an eel"}}, o);
    WriteDictd(dicts, "eng-deu", "Test English-German", {{"cat", "cat\nKatze\n"}, {"dog", "dog\nHund\n"}});
    o.Name = "Animals";  // a second of one name: its own engine name and key
    TempDir extra;
    WriteStarDict(extra.Dir, "more", {{"fox", "a fox"}}, o);
    ProgramFolder::WriteFile(dicts / "broken.ifo", "not a dictionary");
    ProgramFolder::WriteFile(extra.Dir / "empty.mdx", "");
    EngineLib lib(folder.Install("DictTranslate"));

    const json request = {{"Action", "list"}, {"Paths", extra.Dir.string()}, {"SystemFolders", false}};
    Reports r = Ask(lib, request);
    ASSERT_GE(r.All.size(), 2u);
    // At once: everything found, nothing indexed yet.
    const json &first = r.All.front();
    EXPECT_FALSE(first["Done"].get<bool>());
    // Three good dictionaries from two roots; the two bad files are not among them, even in this
    // first report.
    EXPECT_EQ(first["Dictionaries"].size(), 3u);
    for (const auto &d : first["Dictionaries"]) EXPECT_EQ(d["State"], "waiting") << d.dump();
    // The folder given in Paths comes after the program's own.
    EXPECT_EQ(first["Folders"].back(), extra.Dir.string());
    // Each dictionary shows as being indexed before it is ready.
    bool sawIndexing = false;
    for (const auto &rep : r.All)
        for (const auto &d : rep["Dictionaries"]) sawIndexing = sawIndexing || d["State"] == "indexing";
    EXPECT_TRUE(sawIndexing);

    const json &last = r.All.back();
    ASSERT_TRUE(last["Done"].get<bool>());
    auto found = ByName(last);
    ASSERT_EQ(found.size(), 3u) << last.dump();
    struct Want {
        const char *Name, *Key, *Format;
        int Entries;
        fs::path Folder;
    };
    // The dictd index holds four lines, but the two 00-database- entries are not headwords, so 2
    // is expected. Folder is the one that holds the files, thus dicts/sub and not the root that
    // was searched.
    for (const Want &w : {Want{"Animals", "Animals", "StarDict", 3, dicts / "sub"},
                          Want{"Animals (2)", "Animals (2)", "StarDict", 1, extra.Dir},
                          Want{"Test English-German", "Test English-German", "dictd", 2, dicts}}) {
        SCOPED_TRACE(w.Name);
        ASSERT_TRUE(found.count(w.Name));
        const json &d = found[w.Name];
        EXPECT_EQ(d["Key"], w.Key);
        EXPECT_EQ(d["Format"], w.Format);
        EXPECT_EQ(d["Entries"], w.Entries);
        EXPECT_EQ(d["Folder"], w.Folder.string());
        EXPECT_EQ(d["State"], "ready");
    }
    // Keyed by file name alone, which is enough because the two bad files are named differently
    // though they lie in different folders.
    std::map<std::string, std::string> refused;
    for (const auto &f : last["Refused"]) refused[fs::path(f["Path"].get<std::string>()).filename()] = f["Reason"];
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused["broken.ifo"].find("not a StarDict .ifo file"), std::string::npos);
    EXPECT_FALSE(refused["empty.mdx"].empty());

    // Asked again, the kept indexes answer at once: one report, all ready.
    r = Ask(lib, request);
    ASSERT_EQ(r.All.size(), 1u);
    for (const auto &d : r.All[0]["Dictionaries"]) EXPECT_EQ(d["State"], "ready");
    EXPECT_TRUE(r.All[0]["Done"].get<bool>());

    // Without the extra folder, only the program folder's.
    r = Ask(lib, {{"Action", "list"}, {"SystemFolders", false}, {"Index", false}});
    // With Index false a single report is all there is. The two left are the StarDict set in
    // dicts/sub and the dictd database.
    ASSERT_EQ(r.All.size(), 1u);
    EXPECT_EQ(r.All[0]["Dictionaries"].size(), 2u);
}

// A file that opens but whose list of headwords cannot be read: listed,
// its index failed, and why; one read in part says what it could not read.
TEST(UserDictList, AnIndexThatFailsOrIsPartialSaysWhy) {
    ProgramFolder folder("[dicts]\r\nSystemFolders=0\r\n");
    const fs::path dicts = folder.Dir / "files" / "dicts";
    SdOptions o;
    o.Name = "NoWords";
    WriteStarDict(dicts, "a", {{"cat", "a cat"}, {"dog", "a dog"}}, o);
    // 100000 letters without a zero byte: no headword ever ends, so not one entry can be read. The
    // .ifo is left as written, which is why the dictionary is still recognised and listed.
    ProgramFolder::WriteFile(dicts / "a.idx", std::string(100000, 'a'));
    o.Name = "Partial";
    WriteStarDict(dicts, "b", {{"cat", "a cat"}, {"dog", "a dog"}}, o);
    std::string idx;
    {
        std::ifstream in(dicts / "b.idx", std::ios::binary);
        idx.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Each entry takes 12 bytes, a three-letter word, its zero byte and two 32-bit numbers.
    // Cutting 24 bytes to 21 leaves "cat" whole and breaks off the size of "dog", hence the single
    // entry expected below.
    ProgramFolder::WriteFile(dicts / "b.idx", idx.substr(0, idx.size() - 3));
    EngineLib lib(folder.Install("DictTranslate"));
    Reports r = Ask(lib, {{"Action", "list"}, {"SystemFolders", false}});
    ASSERT_FALSE(r.All.empty());
    ASSERT_TRUE(r.All.back()["Done"].get<bool>());
    auto found = ByName(r.All.back());
    ASSERT_EQ(found.size(), 2u) << r.All.back().dump();
    EXPECT_EQ(found["NoWords"]["State"], "failed");
    EXPECT_NE(found["NoWords"]["Problem"].get<std::string>().find(".idx"), std::string::npos) << found["NoWords"].dump();
    EXPECT_FALSE(found["Partial"]["Problem"].get<std::string>().empty()) << found["Partial"].dump();
    // A partly read index is still usable: the state is ready, with Problem filled in beside it.
    EXPECT_EQ(found["Partial"]["State"], "ready");
    EXPECT_EQ(found["Partial"]["Entries"], 1);
}

TEST(UserDictList, TheCallerStopsTheIndexingAndBadRequestsAreRefused) {
    ProgramFolder folder("[dicts]\r\nSystemFolders=0\r\n");
    for (const char *stem : {"a", "b", "c"}) {
        SdOptions o;
        o.Name = stem;
        WriteStarDict(folder.Dir / "files" / "dicts", stem, {{"x", "y"}}, o);
    }
    EngineLib lib(folder.Install("DictTranslate"));
    // Three dictionaries wait to be indexed, so further reports would follow if the 0 returned for
    // the first one were ignored.
    Reports r = Ask(lib, {{"Action", "list"}, {"SystemFolders", false}}, 1);
    EXPECT_EQ(r.All.size(), 1u);

    auto proc = reinterpret_cast<TUserDictsProc>(dlsym(lib.Handle, kUserDictsExport));
    ASSERT_NE(proc, nullptr);
    // Shared by the refused calls and the cancelled one. It must still be empty after the former,
    // or the count of one report below would not hold.
    Reports none;
    // In turn: no text, valid JSON that is not an object, an action the export does not know, and
    // broken JSON. Each returns -1 without calling back.
    for (const char *bad : {"", "[]", "{\"Action\":\"format\"}", "{not json"})
        EXPECT_EQ(proc(bad, &Reports::On, &none, nullptr), -1) << bad;
    EXPECT_TRUE(none.All.empty());
    // A cancel word set before the call: nothing is indexed.
    const int32_t cancel = 1;
    // Called directly because Ask passes no cancel word. Being cancelled is not an error: the call
    // returns 0 and still reports once what it found.
    EXPECT_EQ(proc(R"({"Action":"list","SystemFolders":false})", &Reports::On, &none, &cancel), 0);
    ASSERT_EQ(none.All.size(), 1u);
    for (const auto &d : none.All[0]["Dictionaries"]) EXPECT_EQ(d["State"], "waiting");
}

TEST(UserDictList, TheDictServerTrialNamesWhatWentWrong) {
    ProgramFolder folder("[dicts]\r\nSystemFolders=0\r\n");
    EngineLib lib(folder.Install("DictTranslate"));
    // Port is passed as text, as the cases show, and 99999 lies above the highest TCP port, 65535.
    // Reason is only a part of the message to look for, so the rest of the wording may change.
    struct Case {
        json Request;
        const char *Reason;
    } cases[] = {
        {{{"Action", "dictserver"}, {"Host", ""}}, "未设置"},
        {{{"Action", "dictserver"}, {"Host", "127.0.0.1"}, {"Port", "99999"}}, "端口"},
        {{{"Action", "dictserver"}, {"Host", "127.0.0.1"}, {"Port", std::to_string(LocalHttpServer::UnusedPort())}},
         "无法连接"},
        // A line break in a setting cannot add a setting of its own.
        {{{"Action", "dictserver"}, {"Host", "127.0.0.1\nPort=1"}}, "地址无效"},
    };
    for (const auto &c : cases) {
        Reports r = Ask(lib, c.Request);
        ASSERT_EQ(r.All.size(), 1u) << c.Request.dump();
        EXPECT_FALSE(r.All[0]["Ok"].get<bool>());
        // value() with a default turns a missing Error into an empty string, so the check fails
        // with the report printed instead of throwing.
        EXPECT_NE(r.All[0].value("Error", "").find(c.Reason), std::string::npos) << r.All[0].dump();
    }
}

}  // namespace
