// The user's dictionaries: the StarDict and dictd readers on files written
// here, the folded index, damaged and hostile files, and the dictionaries
// answering through the real dictionary library in a program folder.
#include <sys/stat.h>

#include <map>
#include <set>

#include "enginelibs/userdict/Catalog.h"
#include "enginelibs/userdict/DataFile.h"
#include "enginelibs/userdict/Fold.h"
#include "enginelibs/userdict/Markup.h"
#include "tests/enginelibs/Harness.h"
#include "tests/enginelibs/UserDictFixtures.h"

namespace {

namespace ud = pellora::userdict;
using namespace userdict_fixtures;

// Every headword the reader lists, with the text of its article.
std::multimap<std::string, ud::Article> ReadAll(ud::Reader &r, std::string *warning = nullptr) {
    // Headwords are copied out of their string_views and the articles read after the listing has
    // ended, so Read is not called from inside the ForEachHeadword callback.
    std::vector<std::pair<std::string, std::uint64_t>> heads;
    std::string w;
    r.ForEachHeadword(
        [&](std::string_view h, std::uint64_t ref) {
            heads.emplace_back(std::string(h), ref);
            return true;
        },
        &w);
    if (warning) *warning = w;
    std::multimap<std::string, ud::Article> out;
    for (const auto &[h, ref] : heads) {
        std::string e;
        // An article that cannot be read is left out and its reason dropped. The size of the
        // result therefore counts readable articles, which is what the damaged-file cases compare
        // with Readable.
        if (auto a = r.Read(ref, &e)) out.emplace(h, *a);
    }
    return out;
}

// Positions matter here: synonyms in the tests name their entry by index, 0 for cat and 1 for Dog.
// The number of entries matters too, since the huge word count case searches the .ifo for
// "wordcount=4".
const std::vector<SdEntry> kAnimals = {
    {"cat", "a small domesticated feline"},
    {"Dog", "a domesticated canine\nman's best friend"},
    {"élan", "vigour and style"},
    {"zebra", std::string(9000, 'z')},  // spans dictzip chunks
};

TEST(UserDictStarDict, ReadsEveryVariantOfTheFiles) {
    struct Case {
        const char *What;
        SdOptions Options;
    };
    std::vector<Case> cases = {{"plain", {}}, {"dictzip", {}}, {"gzip'd .idx", {}}, {"3.0 with 64-bit offsets", {}}};
    cases[1].Options.DictZip = true;
    cases[2].Options.IdxGz = true;
    cases[3].Options.Version = "3.0.0";
    // 64-bit offsets are combined with version 3.0.0 and a dictzip text, so this case exercises
    // the wider .idx records and chunked reading together.
    cases[3].Options.Offsets64 = true;
    cases[3].Options.DictZip = true;
    for (auto &c : cases) {
        SCOPED_TRACE(c.What);
        TempDir t;
        // Each synonym pairs an extra headword with the position of the entry it leads to. The
        // reader then lists 4 + 2 = 6 headwords, while Info().Entries stays at 4 because synonyms
        // are not counted as entries.
        c.Options.Synonyms = {{"kitty", 0}, {"hound", 1}};
        const fs::path ifo = WriteStarDict(t.Dir, "animals", kAnimals, c.Options);
        std::string error;
        auto r = ud::OpenStarDict(ifo, &error);
        ASSERT_TRUE(r) << error;
        EXPECT_EQ(r->Info().Name, "Fixture");
        EXPECT_EQ(r->Info().Format, "StarDict");
        EXPECT_EQ(r->Info().Entries, 4u);
        std::string warning;
        auto all = ReadAll(*r, &warning);
        EXPECT_EQ(warning, "");
        ASSERT_EQ(all.size(), 6u);
        EXPECT_EQ(all.find("cat")->second.Body, "a small domesticated feline");
        EXPECT_EQ(all.find("Dog")->second.Body, "a domesticated canine\nman's best friend");
        EXPECT_EQ(all.find("élan")->second.Body, "vigour and style");
        EXPECT_EQ(all.find("zebra")->second.Body, std::string(9000, 'z'));
        EXPECT_EQ(all.find("kitty")->second.Body, "a small domesticated feline");
        EXPECT_EQ(all.find("hound")->second.Body, all.find("Dog")->second.Body);
    }
}

TEST(UserDictStarDict, ComposesEachArticleType) {
    TempDir t;
    // Builds an article whose fields carry their own type: one type letter, the text, then a NUL
    // that ends the field. Two parts such as 't' and 'm' simply follow each other.
    auto typed = [](std::initializer_list<std::pair<char, std::string>> parts) {
        std::string d;
        for (const auto &[type, text] : parts) {
            d += type;
            d += text;
            d += '\0';
        }
        return d;
    };
    SdOptions o;
    // With no common type sequence in the .ifo, the reader has to take the types from the article
    // data, which is why the entries below go through typed.
    o.SameTypes = "";
    const fs::path ifo = WriteStarDict(
        t.Dir, "types",
        {{"word", typed({{'t', "wɜːd"}, {'m', "a unit of language"}})},
         {"html", typed({{'h', "<b>bold</b> &amp; <i>plain</i><script>alert(1)</script>"}})},
         {"xdxf", typed({{'x', "<k>xdxf</k>\n<tr>ɪks</tr> see <kref>word</kref>"}})},
         {"picture", typed({{'r', "img:pic.png"}, {'m', "a picture"}})}},
        o);
    WriteBytes(t.Dir / "res" / "pic.png", "PNGDATA");
    // A real file one level above res. The lookup of ../secret further down must give nullopt
    // although the file exists, so the result cannot be put down to a missing file.
    WriteBytes(t.Dir / "secret", "secret");
    std::string error;
    auto r = ud::OpenStarDict(ifo, &error);
    ASSERT_TRUE(r) << error;
    auto all = ReadAll(*r);
    ASSERT_EQ(all.size(), 4u);
    // The 't' field comes out in square brackets on a line of its own and the 'm' field follows
    // it. With nothing but these plain fields the article stays of kind Text.
    EXPECT_EQ(all.find("word")->second.Body, "[wɜːd]\na unit of language");
    EXPECT_EQ(all.find("word")->second.Kind, ud::BodyKind::Text);
    const auto &html = all.find("html")->second;
    EXPECT_EQ(html.Kind, ud::BodyKind::Html);
    EXPECT_EQ(ud::HtmlToText(html.Body), "bold & plain");  // the script's text is never shown
    const auto &x = all.find("xdxf")->second;
    EXPECT_EQ(x.Kind, ud::BodyKind::Html);
    // A kref in XDXF has to become a link with the bword scheme, so the article is Html even
    // though its source is not HTML. The body is streamed on failure to show what was composed
    // instead.
    EXPECT_NE(x.Body.find("<a href=\"bword://word\">word</a>"), std::string::npos) << x.Body;
    EXPECT_EQ(ud::HtmlToText(x.Body), "xdxf\n[ɪks] see word");
    EXPECT_EQ(all.find("picture")->second.Body, "[img: pic.png]\na picture");
    EXPECT_EQ(r->Resource("pic.png"), std::optional<std::string>("PNGDATA"));
    EXPECT_EQ(r->Resource("../secret"), std::nullopt);
    EXPECT_EQ(r->Resource("/etc/passwd"), std::nullopt);
}

TEST(UserDictDictd, ReadsIndexHeadersAndArticles) {
    for (bool dz : {false, true}) {
        SCOPED_TRACE(dz ? "dictzip" : "plain");
        TempDir t;
        const fs::path index = WriteDictd(t.Dir, "eng-deu", "Test English-German",
                                          {{"house", "house\nHaus\n"}, {"mouse", "mouse\nMaus\n"}}, dz);
        std::string error;
        auto r = ud::OpenDictd(index, &error);
        ASSERT_TRUE(r) << error;
        EXPECT_EQ(r->Info().Name, "Test English-German");
        EXPECT_EQ(r->Info().SourceLang, "en");
        EXPECT_EQ(r->Info().TargetLang, "de");
        auto all = ReadAll(*r);
        ASSERT_EQ(all.size(), 2u);  // the database's own entries are no headwords
        // The stored article ends in a newline, which the reader drops, but its first line
        // repeating the headword stays part of the body.
        EXPECT_EQ(all.find("house")->second.Body, "house\nHaus");
        EXPECT_EQ(all.find("mouse")->second.Body, "mouse\nMaus");
    }
}

TEST(UserDictIndex, FindsCaseInsensitivelyThenWithoutDiacritics) {
    TempDir t;
    const fs::path ifo = WriteStarDict(t.Dir, "fold",
                                       {{"Polish", "of Poland"},
                                        {"polish", "to shine"},
                                        {"résumé", "a summary"},
                                        {"resume", "to begin again"},
                                        {"Straße", "street"},
                                        {"Ελλάδα", "Greece"},
                                        {"ёлка", "fir tree"},
                                        {"naïve", "innocent"}});
    std::string error;
    auto r = ud::OpenStarDict(ifo, &error);
    ASSERT_TRUE(r) << error;
    std::string warning;
    // The index is built into a cache path whose folder the test has not made. The stamp taken
    // from the .ifo is stored with it and decides later whether Open accepts the cached file.
    auto index = ud::Index::Build(*r, (t.Dir / "cache" / "fold.uidx").string(), ud::StampOf(ifo), nullptr, &error,
                                  &warning);
    ASSERT_TRUE(index) << error;
    struct Case {
        const char *Query;
        std::set<std::string> Headwords;
    };
    // Lookup has two stages. Letters are compared without regard to case first, and the comparison
    // without diacritics is used when that finds nothing. So "resume" gives one headword, while
    // "resumé" matches neither spelling by its letters and gives both.
    const Case cases[] = {
        {"polish", {"Polish", "polish"}},  // case alone never decides between them
        {"POLISH", {"Polish", "polish"}},
        {"RÉSUMÉ", {"résumé"}},            // the same letters win over the same base letters
        {"resume", {"resume"}},
        {"resumé", {"résumé", "resume"}},  // no same letters: every one with the same base letters
        {"straße", {"Straße"}},
        {"ελλαδα", {"Ελλάδα"}},
        {"ЕЛКА", {"ёлка"}},
        {"naive", {"naïve"}},
        {"nothing", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        std::set<std::string> got;
        // Results are gathered in a set, so the comparison does not depend on the order in which
        // Find returns its matches.
        for (const auto &h : index->Find(c.Query)) got.insert(std::string(h.Headword));
        EXPECT_EQ(got, c.Headwords) << c.Query;
    }
    // Opened again from the cache while the files are as they were; not after a change.
    EXPECT_TRUE(ud::Index::Open((t.Dir / "cache" / "fold.uidx").string(), ud::StampOf(ifo)));
    // Written under the same name, so the index path and the .ifo path stay as they were and the
    // new stamp is what makes Open turn the cached index down.
    WriteStarDict(t.Dir, "fold", {{"changed", "now"}});
    EXPECT_FALSE(ud::Index::Open((t.Dir / "cache" / "fold.uidx").string(), ud::StampOf(ifo)));
}

// A valid dictionary broken in one way: it is refused with a reason, or it
// answers what it can; reading it never crashes, hangs or fills memory.
TEST(UserDictBadFiles, AreRefusedOrAnswerWhatTheyCan) {
    // Refusal and Readable belong to different outcomes: a case with a Refusal stops at the failed
    // open, so its Readable of 0 is not looked at.
    struct Case {
        const char *What;
        std::function<void(const fs::path &dir)> Break;
        const char *Refusal;  // part of Open's reason; null when the file opens
        std::size_t Readable;  // articles still read when it opens
    };
    // Reads the whole file, lets f change the bytes or the length, and writes it back. The case
    // lambdas capture this helper by reference, so it has to stay in scope until the last Break
    // has run.
    auto edit = [](const fs::path &p, const std::function<void(std::string &)> &f) {
        std::string b = ReadBytes(p);
        f(b);
        WriteBytes(p, b);
    };
    // Every Break works on the files written from kAnimals: a.ifo, a.idx and a.dict.dz. Cutting 3
    // bytes from the .idx spoils its last record and leaves 3 of 4 articles; an .idx without a NUL
    // holds no complete headword and leaves 0.
    const std::vector<Case> cases = {
        {"wrong first line", [&](const fs::path &d) { edit(d / "a.ifo", [](std::string &b) { b[0] = 'X'; }); },
         "not a StarDict", 0},
        {"unknown version",
         [&](const fs::path &d) {
             // The version must be present as 2.4.2 in the fixture's .ifo. Were it not found,
             // replace would be called with npos and throw std::out_of_range before the reader is
             // tested.
             edit(d / "a.ifo", [](std::string &b) { b.replace(b.find("2.4.2"), 5, "9.9.9"); });
         },
         "version 9.9.9", 0},
        {"no .dict", [](const fs::path &d) { fs::remove(d / "a.dict.dz"); }, ".dict", 0},
        {"not gzip", [&](const fs::path &d) { edit(d / "a.dict.dz", [](std::string &b) { b[0] = 0; }); }, "gzip", 0},
        {"chunk table past the end",
         [&](const fs::path &d) { edit(d / "a.dict.dz", [](std::string &b) { b.resize(b.size() / 2); }); },
         "chunk table", 0},
        {"gzip without chunk table",
         [&](const fs::path &d) {
             // This is valid gzip data, but without the extra header field that dictzip uses for
             // random access, so the refusal has to come from the missing table and not from the
             // compression.
             WriteBytes(d / "a.dict.dz", Gzip("abc"));
         },
         "chunk table", 0},
        {"damaged chunk",
         [&](const fs::path &d) {
             edit(d / "a.dict.dz", [](std::string &b) {
                 // The first 40 bytes and the 8-byte gzip trailer are kept and what lies between
                 // is overwritten. The file still opens, and the damage shows when an article is
                 // read: none of the four can be.
                 for (std::size_t i = 40; i < b.size() - 8; ++i) b[i] = char(0xFF);
             });
         },
         nullptr, 0},
        {"truncated .idx",
         [&](const fs::path &d) { edit(d / "a.idx", [](std::string &b) { b.resize(b.size() - 3); }); }, nullptr, 3},
        {"offset outside the text",
         [&](const fs::path &d) {
             edit(d / "a.idx", [](std::string &b) {
                 // Adding 4 skips the three letters and the NUL, so p is the top byte of the
                 // 32-bit big-endian offset. With 0x7F there the offset is at least 2130706432,
                 // far past a text of some 9000 bytes, and cat is the one article lost.
                 const auto p = b.find("cat") + 4;
                 b[p] = char(0x7F);
             });
         },
         nullptr, 3},
        {"huge word count",
         [&](const fs::path &d) {
             // The 11 characters replaced are exactly "wordcount=4". The four real entries must
             // still be read, so the announced count cannot be what ends the listing or sizes its
             // storage.
             edit(d / "a.ifo", [](std::string &b) { b.replace(b.find("wordcount=4"), 11, "wordcount=99999999999999"); });
         },
         nullptr, 4},
        {"no NUL in .idx",
         [&](const fs::path &d) { WriteBytes(d / "a.idx", std::string(100000, 'a')); }, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        TempDir t;
        SdOptions o;
        o.DictZip = true;
        WriteStarDict(t.Dir, "a", kAnimals, o);
        // The damage is done after a complete dictionary is on disk and before it is opened, so
        // each case differs from a working dictionary by its own change.
        c.Break(t.Dir);
        std::string error;
        auto r = ud::OpenStarDict(t.Dir / "a.ifo", &error);
        if (c.Refusal) {
            EXPECT_FALSE(r);
            EXPECT_NE(error.find(c.Refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(r) << error;
        std::string warning;
        EXPECT_EQ(ReadAll(*r, &warning).size(), c.Readable);
    }
}

TEST(UserDictBadFiles, AChunkThatInflatesToMoreIsCutAtItsLength) {
    // A chunk table that says 64-byte chunks over a chunk holding 10 MB of
    // zeros: reading inflates no more than the chunk length.
    TempDir t;
    std::string zip = DictZip(std::string(10 << 20, '\0'), 60000);
    // The chunk length follows the 12 bytes of gzip header and extra length, the 4-byte subfield
    // header and the 2-byte version. It is little-endian, so 64 and 0 make 64.
    zip[12 + 4 + 2] = 64;  // chunk length, low byte
    zip[12 + 4 + 3] = 0;
    WriteBytes(t.Dir / "bomb.dict.dz", zip);
    std::string error;
    auto f = ud::DataFile::Open((t.Dir / "bomb.dict.dz").string(), &error);
    ASSERT_TRUE(f) << error;
    // The size follows the patched table, not the 10485760 zeros that were packed. Those make 175
    // chunks of up to 60000 bytes, and 175 times 64 is 11200, within the 12800 allowed here.
    EXPECT_LE(f->Size(), 64u * 200);
    auto piece = f->Read(0, 64, &error);
    ASSERT_TRUE(piece) << error;
    EXPECT_EQ(*piece, std::string(64, '\0'));
}

// ---- through the dictionary library ----

// Debian's dictionary folders (which may hold dictionaries on a test
// machine) are left out: only the test's own dictionaries answer.
std::string WithDicts(const std::string &dicts) {
    // The argument is appended inside the [dicts] section, so it must consist of key lines that
    // end in CRLF. An empty string leaves just the SystemFolders switch.
    return DefaultSwitches() + "\r\n[dicts]\r\nSystemFolders=0\r\n" + dicts;
}

// Builds the indexes of the folder's dictionaries, as a command-line lookup
// does before it asks (the library builds them in the background, and a
// dictionary still being indexed answers nothing), then queries.
std::vector<json> QueryWhenIndexed(EngineLib &lib, const ProgramFolder &folder, const std::string &text,
                                   int src = 1033, int tar = 2052) {
    // This catalog is separate from the one in the library; the two meet in the index files on
    // disk. It is made anew for every call, so dictionaries written or changed since the last
    // query are picked up.
    ud::Catalog c(ud::DictFolders(folder.Dir.string(), "", false), ud::IndexFolder(folder.Dir.string()));
    for (const auto &d : c.Dictionaries()) EXPECT_TRUE(d->BuildIndex(nullptr)) << d->Info().Name;
    return RunQuery(lib, text, src, tar);
}

TEST(UserDictLibrary, DictionariesInTheProgramFolderAnswerAsEnginesOfTheirOwn) {
    ProgramFolder folder(WithDicts(""));
    SdOptions o;
    o.Name = "Animals";
    o.DictZip = true;
    // The synonym points at entry 1, Dog, so a query for it must return that article under the
    // synonym's own headword.
    o.Synonyms = {{"doggy", 1}};
    WriteStarDict(folder.Dir / "files" / "dicts" / "sub", "animals", kAnimals, o);
    WriteDictd(folder.Dir / "files" / "dicts", "eng-deu", "Test English-German", {{"cat", "cat\nKatze\n"}});
    EngineLib lib(folder.Install("DictTranslate"));

    // The first query does not wait for the indexes: the built-in engines
    // answer, a dictionary still being indexed answers nothing (it has not
    // failed).
    auto docs = RunQuery(lib, "cat", 1033, 2052);
    ASSERT_FALSE(docs.empty());
    EXPECT_EQ(docs.front().value("EngineName", ""), "ECDICT");
    for (const auto &doc : docs) EXPECT_FALSE(doc.contains("Error")) << doc.dump();

    docs = QueryWhenIndexed(lib, folder, "DOGGY");
    const json *d = DocOf(docs, "Animals");
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->value("Successed", false)) << d->dump();
    // Cixing holds the headword as the dictionary spells it, "doggy", neither the query "DOGGY"
    // nor the entry's main headword "Dog". The two lines of the body become two strings in
    // Explain.
    EXPECT_EQ((*d)["result"], json::parse(R"([{"Cixing":"doggy","Explain":["a domesticated canine","man's best friend"]}])"));

    docs = QueryWhenIndexed(lib, folder, "cat");
    // The user's dictionaries come after every built-in engine, in the order
    // found (by path: files/dicts/eng-deu.index before files/dicts/sub/).
    std::vector<std::string> names;
    for (const auto &doc : docs) names.push_back(doc.value("EngineName", ""));
    // Must be an ASSERT: the next check subtracts 2 from an unsigned size, which would wrap around
    // with fewer than two documents.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "Test English-German");
    EXPECT_EQ(names.back(), "Animals");
    const json *de = DocOf(docs, "Test English-German");
    ASSERT_TRUE(de);
    EXPECT_EQ(de->at("result").at(0).at("Explain"), json::parse(R"(["cat","Katze"])"));
    // The index is kept in the portable folder's cache.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Dir / "files" / "cache" / "dicts"), fs::directory_iterator()),
              2);

    // Switched off, limited to other directions, put in another order: by
    // keys of their own; the built-in switches are untouched.
    folder.WriteConfig(WithDicts("Animals=0\r\n"));
    lib.UpdateConfig();
    docs = QueryWhenIndexed(lib, folder, "cat");
    EXPECT_FALSE(DocOf(docs, "Animals"));
    EXPECT_TRUE(DocOf(docs, "Test English-German"));
    folder.WriteConfig(WithDicts("Animals.Langs=ja-zh;zh-en\r\nOrder=Animals;Test English-German\r\n"));
    lib.UpdateConfig();
    docs = QueryWhenIndexed(lib, folder, "cat");
    // A direction outside Langs still yields a document, but an unsuccessful one, whereas a
    // switched-off dictionary yields none. The default of true makes a missing Successed key fail
    // the check.
    EXPECT_FALSE(DocOf(docs, "Animals")->value("Successed", true));
    docs = QueryWhenIndexed(lib, folder, "cat", 2052, 1033);
    EXPECT_TRUE(DocOf(docs, "Animals")->value("Successed", false));
    // Order names Animals first, which reverses the order by path seen above: the dictd dictionary
    // now comes last.
    EXPECT_EQ(docs.back().value("EngineName", ""), "Test English-German");
    EXPECT_EQ(docs[docs.size() - 2].value("EngineName", ""), "Animals");
}

TEST(UserDictLibrary, InflectedEnglishFormsFindTheirBaseWord) {
    // The dictionary written below holds neither went, mice nor going, so the base words have to
    // come from ECDICT's data. Where that index has not been built the test is skipped rather than
    // failed.
    if (!fs::exists(kAppDir / "files" / "dict" / "ecdict.idx")) GTEST_SKIP() << "no ECDICT index built";
    ProgramFolder folder(WithDicts(""));
    SdOptions o;
    o.Name = "Verbs";
    WriteStarDict(folder.Dir / "files" / "dicts", "verbs", {{"go", "to move"}, {"mouse", "a small rodent"}}, o);
    EngineLib lib(folder.Install("DictTranslate"));
    // The first pair is spelled out so that the element type of the list can be deduced; the
    // others can then be plain braces.
    for (const auto &[form, base] : {std::pair{"went", "go"}, {"mice", "mouse"}, {"going", "go"}}) {
        auto docs = QueryWhenIndexed(lib, folder, form);
        const json *d = DocOf(docs, "Verbs");
        ASSERT_TRUE(d && d->value("Successed", false)) << form;
        // The result is headed by the base word that was found, not by the form asked for: "went"
        // comes back as "go".
        EXPECT_EQ((*d)["result"][0]["Cixing"], base) << form;
    }
}

TEST(UserDictLibrary, ADictionaryChangedOnDiskIsIndexedAgain) {
    ProgramFolder folder(WithDicts(""));
    SdOptions o;
    o.Name = "Changing";
    const fs::path dir = folder.Dir / "files" / "dicts";
    WriteStarDict(dir, "c", {{"first", "one"}}, o);
    EngineLib lib(folder.Install("DictTranslate"));
    auto docs = QueryWhenIndexed(lib, folder, "second");
    ASSERT_TRUE(DocOf(docs, "Changing"));
    // The dictionary is indexed and answers, but without the word. This shows that the later
    // success comes from the rewritten files.
    EXPECT_FALSE(DocOf(docs, "Changing")->value("Successed", true));
    WriteStarDict(dir, "c", {{"first", "one"}, {"second", "two"}}, o);
    lib.UpdateConfig();  // e.g. the settings dialog closed; a new start does the same
    docs = QueryWhenIndexed(lib, folder, "second");
    const json *changed = DocOf(docs, "Changing");
    ASSERT_TRUE(changed && changed->value("Successed", false));
    EXPECT_EQ(changed->at("result").at(0).at("Explain").at(0), "two");
}

TEST(UserDictLibrary, HtmlArticlesCarryTheirBodyBesideTheText) {
    ProgramFolder folder(WithDicts(""));
    SdOptions o;
    o.Name = "Rich";
    o.SameTypes = "h";
    WriteStarDict(folder.Dir / "files" / "dicts", "rich", {{"word", "<p><b>word</b></p><p>a unit</p>"}}, o);
    EngineLib lib(folder.Install("DictTranslate"));
    auto docs = QueryWhenIndexed(lib, folder, "word");
    const json *d = DocOf(docs, "Rich");
    ASSERT_TRUE(d && d->value("Successed", false));
    // Each paragraph becomes a line of its own in Explain with the tags removed, while Html keeps
    // the article's markup as it was written.
    EXPECT_EQ((*d)["result"][0]["Explain"], json::parse(R"(["word","a unit"])"));
    EXPECT_EQ((*d)["result"][0]["Html"], "<p><b>word</b></p><p>a unit</p>");
}

TEST(UserDictCatalog, ListsWhatItFoundAndWhyAFileWasRefused) {
    TempDir t;
    WriteStarDict(t.Dir / "a" / "b", "good", kAnimals);
    WriteBytes(t.Dir / "bad.ifo", "not a dictionary");
    WriteBytes(t.Dir / "x.mdx", "");
    fs::create_directory_symlink(t.Dir, t.Dir / "a" / "loop");  // a loop of folders is walked once
    // The second folder lies inside the first, and the link in it leads back to the first. The
    // dictionary can thus be reached by several paths, yet must be listed once, under the path
    // without the link.
    ud::Catalog c({t.Dir.string(), (t.Dir / "a").string()}, (t.Dir / "cache").string());
    ASSERT_EQ(c.Dictionaries().size(), 1u);
    EXPECT_EQ(c.Dictionaries()[0]->Info().Path, (t.Dir / "a" / "b" / "good.ifo").string());
    std::map<std::string, std::string> refused;
    for (const auto &r : c.Refused()) refused[fs::path(r.Path).filename()] = r.Reason;
    ASSERT_EQ(refused.size(), 2u);
    // For a file that was not refused, operator[] would add an empty reason, which fails this
    // check and the next one.
    EXPECT_NE(refused["bad.ifo"].find("not a StarDict .ifo file"), std::string::npos);
    EXPECT_NE(refused["x.mdx"], "");
    EXPECT_TRUE(c.Dictionaries()[0]->BuildIndex(nullptr));
    // The count is asked for after BuildIndex has succeeded. It is 4 because this dictionary is
    // written without synonyms.
    EXPECT_EQ(c.Dictionaries()[0]->IndexedHeadwords(), 4u);
}

}  // namespace
