// The user's dictionaries in the suggestion service: completion and
// patterns over a dictionary's index, the language its headwords are taken
// to be in, and the dictionaries of a program folder answering through the
// real suggestion module, libPelloraSuggest.so.
#include <dlfcn.h>

#include <chrono>
#include <set>
#include <thread>

#include "enginelibs/kit/Typo.h"
#include "enginelibs/userdict/Catalog.h"
#include "enginelibs/userdict/UserDictSuggest.h"
#include "suggest/SuggestModuleApi.h"
#include "tests/enginelibs/Harness.h"
#include "tests/enginelibs/UserDictFixtures.h"

namespace {

namespace ud = pellora::userdict;
using namespace userdict_fixtures;
constexpr int zh = 2052, en = 1033, ja = 1041, ko = 1042;

// Headwords no index we ship holds.
const std::vector<SdEntry> kMadeUp = {
    {"zorblax", "a made-up word"},
    {"Zorbling", "a young zorblax"},
    {"zorbité", "the mineral zorblaxes are made of"},
    {"zorblax", "a second article under one headword"},
    {"quuxifier", "a made-up tool"},
};

std::shared_ptr<const ud::Index> BuildIndex(const fs::path &ifo, const fs::path &cache, ud::DictInfo *info = nullptr) {
    std::string error, warning;
    auto r = ud::OpenStarDict(ifo, &error);
    if (!r) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    if (info) *info = r->Info();
    auto index = ud::Index::Build(*r, cache.string(), ud::StampOf(ifo), nullptr, &error, &warning);
    EXPECT_TRUE(index) << error;
    return index;
}

std::vector<std::string> Strings(const std::vector<std::string_view> &v) { return {v.begin(), v.end()}; }

TEST(UserDictSuggest, TheIndexCompletesAndMatchesFoldedHeadwordsEachOnce) {
    TempDir t;
    auto index = BuildIndex(WriteStarDict(t.Dir, "made-up", kMadeUp), t.Dir / "cache" / "made-up.uidx");
    ASSERT_TRUE(index);
    struct Case {
        const char *Text;
        std::vector<std::string> Completions;  // in the index's (folded) order
        std::vector<std::string> Matches;
    };
    const Case cases[] = {
        {"zorb", {"zorbité", "zorblax", "Zorbling"}, {}},
        {"ZORBL", {"zorblax", "Zorbling"}, {}},
        {"zorbite", {"zorbité"}, {}},  // without the accent too
        {"zorbx", {}, {}},
        {"", {}, {}},
        {"zorbl*", {}, {"zorblax", "Zorbling"}},
        {"?orbl?x", {}, {"zorblax"}},  // no literal beginning: the whole index is looked at
        {"*ifier", {}, {"quuxifier"}},
        {"Z*É", {}, {"zorbité"}},
        {"zorb?", {}, {}},
    };
    for (const auto &c : cases) {
        if (pellora::kit::HasWildcard(c.Text))
            EXPECT_EQ(Strings(index->Match(c.Text, 10, 1000)), c.Matches) << c.Text;
        else
            EXPECT_EQ(Strings(index->Complete(c.Text, 10)), c.Completions) << c.Text;
    }
    EXPECT_EQ(index->Complete("zorb", 2).size(), 2u);
    EXPECT_EQ(index->Match("*", 2, 1000).size(), 2u);
    // The scan stops after so many entries, found or not.
    EXPECT_EQ(Strings(index->Match("*ling", 10, 1000)), std::vector<std::string>{"Zorbling"});
    EXPECT_TRUE(index->Match("*ling", 10, 3).empty());
}

TEST(UserDictSuggest, TheLanguageIsTheNamedOneElseTheHeadwordsScript) {
    TempDir t;
    struct Case {
        const char *Stem;
        std::vector<SdEntry> Entries;
        std::string Lang;  // the .ifo's lang=
        std::int32_t Expected;
    };
    const Case cases[] = {
        {"latin", {{"zorblax", "x"}, {"Zorbling", "x"}}, "", en},
        {"han", {{"猫", "x"}, {"大熊猫", "x"}}, "", zh},
        // Kanji alone are common in Japanese headwords: the kana ones tell.
        {"kana", {{"猫", "x"}, {"犬", "x"}, {"雪", "x"}, {"ねこ", "x"}}, "", ja},
        {"hangul", {{"고양이", "x"}, {"개", "x"}}, "", ko},
        {"cyrillic", {{"ёлка", "x"}, {"кот", "x"}}, "", 0},
        {"named", {{"猫", "x"}}, "ja-en", ja},
        {"german", {{"Katze", "x"}}, "de-en", 0},  // a language nobody queries in
    };
    for (const auto &c : cases) {
        SdOptions o;
        if (!c.Lang.empty()) o.ExtraIfo = "lang=" + c.Lang + "\n";
        ud::DictInfo info;
        auto index = BuildIndex(WriteStarDict(t.Dir, c.Stem, c.Entries, o), t.Dir / "cache" / c.Stem, &info);
        ASSERT_TRUE(index) << c.Stem;
        EXPECT_EQ(ud::HeadwordLang(info, *index), c.Expected) << c.Stem;
    }
}

// The suggestion module as the window opens it, asked about program folders
// of the tests' own.
class SuggestModule {
public:
    SuggestModule() {
        FHandle = dlopen((kAppDir / suggestmodule::FileName).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!FHandle) throw std::runtime_error(dlerror());
        FSuggest = reinterpret_cast<PelloraSuggestFn>(dlsym(FHandle, suggestmodule::SuggestExport));
        FFree = reinterpret_cast<PelloraSuggestFreeFn>(dlsym(FHandle, suggestmodule::FreeExport));
        if (!FSuggest || !FFree) throw std::runtime_error("export missing");
    }
    // The module stays mapped: the suggesters it made live as long as the process.
    std::vector<std::string> Ask(const ProgramFolder &folder, std::int32_t lang, const std::string &text) const {
        std::vector<std::string> out;
        char *words = FSuggest((folder.Dir / "files" / "dict").c_str(), lang, text.c_str(), 10);
        if (!words) return out;
        std::string all = words;
        FFree(words);
        for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(all.substr(start, end - start));
        return out;
    }

private:
    void *FHandle = nullptr;
    PelloraSuggestFn FSuggest = nullptr;
    PelloraSuggestFreeFn FFree = nullptr;
};

const SuggestModule &Module() {
    static SuggestModule m;
    return m;
}

// A program folder with the made-up dictionary in files/dicts/, indexed
// unless `indexed` is false, and `dicts` in the settings' [dicts] section.
std::unique_ptr<ProgramFolder> FolderWithMadeUpWords(const std::string &dicts, bool indexed = true) {
    auto folder = std::make_unique<ProgramFolder>(DefaultSwitches() + "\r\n[dicts]\r\nSystemFolders=0\r\n" + dicts);
    fs::create_directories(folder->Dir / "files" / "dicts");
    SdOptions o;
    o.Name = "Made Up";
    WriteStarDict(folder->Dir / "files" / "dicts", "made-up", kMadeUp, o);
    if (indexed) {
        ud::Catalog c(ud::DictFolders(folder->Dir.string(), "", false), ud::IndexFolder(folder->Dir.string()));
        for (const auto &d : c.Dictionaries()) EXPECT_TRUE(d->BuildIndex(nullptr));
    }
    return folder;
}

TEST(UserDictSuggest, TheModuleCompletesAndMatchesTheUsersWords) {
    const auto folder = FolderWithMadeUpWords("");
    // Completions first (corrections of the text as typed may follow them).
    const auto zorb = Module().Ask(*folder, en, "zorb");
    ASSERT_GE(zorb.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(zorb.begin(), zorb.begin() + 3),
              (std::vector<std::string>{"zorbité", "zorblax", "Zorbling"}));
    EXPECT_EQ(Module().Ask(*folder, en, "zorbl?x"), std::vector<std::string>{"zorblax"});
    const auto quux = Module().Ask(*folder, en, "quuxif");
    ASSERT_FALSE(quux.empty());
    EXPECT_EQ(quux[0], "quuxifier");
    // Our own words are still there.
    const auto apple = Module().Ask(*folder, en, "appl");
    EXPECT_NE(std::find(apple.begin(), apple.end(), "apple"), apple.end());
    // Only the language of the dictionary's headwords.
    EXPECT_TRUE(Module().Ask(*folder, zh, "zorbl*").empty());
}

TEST(UserDictSuggest, ADictionarySwitchedOffOrLimitedToOtherDirectionsOffersNothing) {
    struct Case {
        const char *Dicts;
        bool Offers;
    };
    const Case cases[] = {
        {"Made Up=0\r\n", false},
        {"Made Up=1\r\n", true},
        {"Made Up.Langs=de-en;zh-en\r\n", false},
        {"Made Up.Langs=de-en; EN-de\r\n", true},  // whichever language it is looked up into
    };
    for (const auto &c : cases) {
        const auto folder = FolderWithMadeUpWords(c.Dicts);
        // (A pattern, so that no correction of the text as typed answers.)
        EXPECT_EQ(Module().Ask(*folder, en, "zorbl*").empty(), !c.Offers) << c.Dicts;
        EXPECT_EQ(Module().Ask(*folder, en, "zorbl?x").empty(), !c.Offers) << c.Dicts;
        EXPECT_FALSE(Module().Ask(*folder, en, "appl").empty());
    }
}

TEST(UserDictSuggest, ADictionaryNotYetIndexedOffersNothingUntilItIs) {
    const auto folder = FolderWithMadeUpWords("", /*indexed=*/false);
    const fs::path cache = ud::IndexFolder(folder->Dir.string());
    EXPECT_TRUE(Module().Ask(*folder, en, "zorbl*").empty());
    // No index was built for it.
    EXPECT_TRUE(!fs::exists(cache) || fs::is_empty(cache));
    // Once the dictionary engines have indexed it, a later question finds its
    // words (the module looks again every few seconds).
    ud::Catalog c(ud::DictFolders(folder->Dir.string(), "", false), cache.string());
    for (const auto &d : c.Dictionaries()) ASSERT_TRUE(d->BuildIndex(nullptr));
    std::vector<std::string> got;
    for (int i = 0; i < 100 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        got = Module().Ask(*folder, en, "zorbl?*");
    }
    EXPECT_EQ(got, (std::vector<std::string>{"zorblax", "Zorbling"}));
}

}  // namespace
