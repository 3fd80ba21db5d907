// Rich articles of the user's dictionaries through the real dictionary
// library: the document carries sanitised HTML whose files and links are
// addresses of the program's own scheme, and the library's resource export
// serves those files, and nothing outside the dictionary.
#include <dlfcn.h>

#include <regex>

#include "enginelibs/userdict/Catalog.h"
#include "tests/enginelibs/Harness.h"
#include "tests/enginelibs/UserDictFixtures.h"
#include "tests/support/MdictWriter.h"

namespace {

namespace ud = pellora::userdict;
using namespace userdict_fixtures;
using pellora::test::MdictSpec;
using pellora::test::WriteMdict;

using TResourceProc = int (*)(const char *, const char *, size_t, void (*)(void *, const char *, size_t), void *);

// The tests' settings turn system folders off, so the articles asked for come from dictionaries
// the test itself writes under its program folder.
std::string WithDicts() {
    return DefaultSwitches() + "\r\n[dicts]\r\nSystemFolders=0\r\n";
}

// Builds the index of each dictionary through a catalog of the test's own, then asks the library
// once, English to Chinese. The folder has to be the one the library was installed from, since
// both the dictionaries and the index folder are derived from its path.
std::vector<json> QueryWhenIndexed(EngineLib &lib, const ProgramFolder &folder, const std::string &text) {
    ud::Catalog c(ud::DictFolders(folder.Dir.string(), "", false), ud::IndexFolder(folder.Dir.string()));
    for (const auto &d : c.Dictionaries()) EXPECT_TRUE(d->BuildIndex(nullptr)) << d->Info().Name;
    return RunQuery(lib, text, 1033, 2052);
}

// The bytes the export serves for a key and path, or nothing.
std::optional<std::string> Served(const EngineLib &lib, const std::string &key, const std::string &path,
                                  size_t limit = 1 << 20) {
    // The export is found by name at run time, so nothing checks TResourceProc against the
    // library's real signature; the two must be kept alike by hand.
    auto fn = reinterpret_cast<TResourceProc>(dlsym(lib.Handle, "PelloraDictResource"));
    EXPECT_TRUE(fn) << "no resource export";
    if (!fn) return std::nullopt;
    std::string out;
    int calls = 0;
    // A lambda passes as a plain function pointer only when it captures nothing, so what it writes
    // to travels through the void pointer instead.
    struct Sink {
        std::string *Out;
        int *Calls;
    } sink{&out, &calls};
    const int ok = fn(key.c_str(), path.c_str(), limit,
                      [](void *c, const char *data, size_t size) {
                          auto *s = static_cast<Sink *>(c);
                          s->Out->append(data, size);
                          ++*s->Calls;
                      },
                      &sink);
    // A served file has to arrive in exactly one call, and a refused one must not call back at
    // all, so bytes handed over before a refusal fail here.
    EXPECT_EQ(calls, ok ? 1 : 0);
    // A refusal is nullopt, which keeps it apart from a file served with no bytes.
    if (!ok) return std::nullopt;
    return out;
}

// The dictionary key the addresses of an article name.
std::string KeyIn(const std::string &html) {
    std::smatch m;
    if (!std::regex_search(html, m, std::regex("pellora-dict://(d[0-9a-f]{16})/"))) return {};
    return m[1];
}

// The length is given because the literal holds NUL bytes: 8 of signature, 4 of chunk length and 4
// of "IHDR" make 16. Without it the string would end after the first 8. With the filler the
// picture is 316 bytes, compared as bytes and not decoded.
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(300, '\x07');

// An MDict dictionary with an .mdd (a picture, a sound, a style sheet that
// reaches for the network) and a sheet beside the .mdx, plus a secret file
// one folder up that no address may reach.
void WriteRichMdict(const fs::path &dicts) {
    MdictSpec mdx;
    mdx.Attributes["Title"] = "Rich MDict";
    mdx.Entries = {
        {"apple",
         "<link rel=\"stylesheet\" type=\"text/css\" href=\"rich.css\">"
         "<div class=\"a\"><img src=\"img/apple.png\" onerror=\"alert(1)\"><script>alert(2)</script>"
         "<a href=\"javascript:alert(3)\">x</a> <a href=\"entry://Pear Tree\">pear</a> "
         "<a href=\"sound://snd/apple.wav\">play</a><img src=\"http://127.0.0.1:9/x.png\">"
         "<span style=\"background:url(img/bg%20one.png)\">s</span><a href=\"entry://#sense2\">2</a>"
         "<a href=\"bword://caf%C3%A9\">café</a><img src=\"../../secret.txt\"></div>"
         "<a href=\"entry://plum#sense2\">plum</a>"}};
    fs::create_directories(dicts);
    WriteBytes(dicts / "rich.mdx", WriteMdict(mdx));
    MdictSpec mdd;
    mdd.Resources = true;
    // Names in the .mdd begin with a backslash and use backslashes throughout, so the address
    // img/apple.png has to be matched to \img\apple.png.
    mdd.Entries = {{"\\img\\apple.png", kPicture},
                   {"\\snd\\apple.wav", "RIFF....WAVE"},
                   {"\\rich.css", "@import 'http://127.0.0.1:9/z.css';\n.a { background: url(http://127.0.0.1:9/y.png) }\n"
                                  ".b { background: url(img/bg.png) }\n"}};
    WriteBytes(dicts / "rich.mdd", WriteMdict(mdd));
    // This address starts with // and names no scheme, so a filter that looked only for "http:"
    // would let it through.
    WriteBytes(dicts / "beside.css", ".c { color: red; background: url(//127.0.0.1:9/w.png) }");
    // With dicts at files/dicts this is files/secret.txt, the very file that ../secret.txt names
    // from the dictionary's folder, so a refusal is not just a missing file.
    WriteBytes(dicts.parent_path() / "secret.txt", "not for pages");
}

TEST(UserDictRich, ADocumentCarriesSanitisedHtmlWithTheProgramsAddresses) {
    ProgramFolder folder(WithDicts());
    const fs::path dicts = folder.Dir / "files" / "dicts";
    WriteRichMdict(dicts);
    EngineLib lib(folder.Install("DictTranslate"));
    const auto docs = QueryWhenIndexed(lib, folder, "apple");
    const json *d = DocOf(docs, "Rich MDict");
    ASSERT_TRUE(d && d->value("Successed", false));
    const std::string html = (*d)["result"][0]["Html"];
    const std::string key = KeyIn(html);
    ASSERT_FALSE(key.empty()) << html;
    const std::string files = "pellora-dict://" + key + "/";
    // Addresses are encoded once: bg%20one.png stays as it is and does not become bg%2520one.png,
    // while the blank in "Pear Tree" turns into %20. A link with only a fragment stays within the
    // page; plum#sense2 becomes a lookup of plum, without its fragment.
    for (const std::string &kept : std::vector<std::string>{
             "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + files + "rich.css\">",
             "<img src=\"" + files + "img/apple.png\">",
             "<a href=\"pellora-dict://entry/Pear%20Tree\">pear</a>",
             "<a href=\"" + files + "snd/apple.wav\">play</a>",
             files + "img/bg%20one.png",
             "<a href=\"#sense2\">2</a>",
             "<a href=\"pellora-dict://entry/caf%C3%A9\">",
             "<a href=\"pellora-dict://entry/plum\">plum</a>",
         })
        EXPECT_NE(html.find(kept), std::string::npos) << kept << "\nin " << html;
    for (const char *gone : {"script", "onerror", "javascript", "alert", "http:", "127.0.0.1", "secret", "entry://",
                             "bword:", "sound:"})
        EXPECT_EQ(html.find(gone), std::string::npos) << gone << "\nin " << html;
    // The meanings as text stay for readers that show no HTML.
    EXPECT_FALSE((*d)["result"][0]["Explain"].empty());
}

TEST(UserDictRich, TheResourceExportServesTheDictionarysFilesAndNothingElse) {
    ProgramFolder folder(WithDicts());
    const fs::path dicts = folder.Dir / "files" / "dicts";
    WriteRichMdict(dicts);
    SdOptions o;
    o.Name = "Rich StarDict";
    // Type h marks StarDict articles as HTML, so the img tag below is markup and yields an address
    // with this dictionary's key.
    o.SameTypes = "h";
    WriteStarDict(dicts / "sd", "sd", {{"pear", "<img src=\"pic.png\">"}}, o);
    // The "sd" at the end makes these bytes differ from the MDict picture, so a file served from
    // the wrong dictionary would show.
    WriteBytes(dicts / "sd" / "res" / "pic.png", kPicture + "sd");
    EngineLib lib(folder.Install("DictTranslate"));
    // Keys are known once the library has listed its dictionaries.
    const auto apple = QueryWhenIndexed(lib, folder, "apple");
    const auto pear = QueryWhenIndexed(lib, folder, "pear");
    ASSERT_TRUE(DocOf(apple, "Rich MDict") && DocOf(pear, "Rich StarDict"));
    const std::string mdict = KeyIn((*DocOf(apple, "Rich MDict"))["result"][0]["Html"]);
    const std::string stardict = KeyIn((*DocOf(pear, "Rich StarDict"))["result"][0]["Html"]);
    ASSERT_FALSE(mdict.empty());
    ASSERT_FALSE(stardict.empty());
    // Equal keys would leave the export unable to tell whose file is meant.
    EXPECT_NE(mdict, stardict);

    struct Case {
        std::string Key, Path;
        std::optional<std::string> Bytes;
    };
    // A leading slash still means the dictionary's own root, so /img/apple.png is served and
    // /etc/passwd is not. The refused ../sd.ifo does exist, one level above the res folder. The
    // last two keys are a well-formed one that no dictionary here has and the host of lookup
    // links.
    const std::vector<Case> cases = {
        {mdict, "img/apple.png", kPicture},
        {mdict, "/img/apple.png", kPicture},
        {mdict, "IMG\\Apple.PNG", kPicture},  // .mdd names are read without case
        {mdict, "snd/apple.wav", "RIFF....WAVE"},
        {stardict, "pic.png", kPicture + "sd"},
        {stardict, "img/apple.png", std::nullopt},  // another dictionary's file
        {mdict, "pic.png", std::nullopt},
        {mdict, "../secret.txt", std::nullopt},
        {mdict, "img/../../secret.txt", std::nullopt},
        {mdict, "..\\secret.txt", std::nullopt},
        {stardict, "../../secret.txt", std::nullopt},
        {stardict, "../sd.ifo", std::nullopt},
        {mdict, "/etc/passwd", std::nullopt},
        {mdict, "", std::nullopt},
        {"d0000000000000000", "img/apple.png", std::nullopt},
        {"entry", "apple", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(Served(lib, c.Key, c.Path), c.Bytes) << c.Key << " " << c.Path;
    // Files larger than the caller takes are refused whole.
    EXPECT_EQ(Served(lib, mdict, "img/apple.png", kPicture.size() - 1), std::nullopt);
    // Style sheets come sanitised, from the .mdd or from beside the .mdx.
    for (const char *sheet : {"rich.css", "beside.css"}) {
        const auto css = Served(lib, mdict, sheet);
        ASSERT_TRUE(css) << sheet;
        EXPECT_EQ(css->find("127.0.0.1"), std::string::npos) << *css;
        EXPECT_EQ(css->find("@import"), std::string::npos) << *css;
    }
    // The address stays relative, now in quotes, so a page resolves it against the sheet's own
    // address and thereby under the same key.
    EXPECT_NE(Served(lib, mdict, "rich.css")->find("url(\"img/bg.png\")"), std::string::npos);
}

// DSL markup becomes HTML with the same addresses: its [s] pictures and
// sounds from the dictionary's folder of files, its [ref] links lookups.
TEST(UserDictRich, DslPicturesSoundsAndReferencesTakeTheProgramsAddresses) {
    ProgramFolder folder(WithDicts());
    const fs::path dicts = folder.Dir / "files" / "dicts";
    // Headwords start at the margin and the lines of their article with a tab. The byte order mark
    // in front marks the text as UTF-8.
    WriteBytes(dicts / "fruit.dsl", "\xEF\xBB\xBF#NAME \"Rich DSL\"\n#INDEX_LANGUAGE \"English\"\n"
                                    "#CONTENTS_LANGUAGE \"English\"\n\ncherry\n"
                                    "\t[m1][b]cherry[/b] [s]cherry tree.png[/s] [s]cherry.wav[/s][/m]\n"
                                    "\t[m1]see [ref]plum[/ref][/m]\n");
    // Only the picture is written. The link to cherry.wav is expected all the same, so the
    // conversion must not depend on the file being there.
    WriteBytes(dicts / "fruit.dsl.files" / "cherry tree.png", kPicture + "dsl");
    EngineLib lib(folder.Install("DictTranslate"));
    const auto docs = QueryWhenIndexed(lib, folder, "cherry");
    const json *d = DocOf(docs, "Rich DSL");
    ASSERT_TRUE(d && d->value("Successed", false));
    const std::string html = (*d)["result"][0]["Html"];
    const std::string key = KeyIn(html);
    ASSERT_FALSE(key.empty()) << html;
    // The first two strings stop at the closing quote, leaving room for further attributes in the
    // tag.
    for (const std::string &kept : std::vector<std::string>{
             "<img src=\"pellora-dict://" + key + "/cherry%20tree.png\"",
             "href=\"pellora-dict://" + key + "/cherry.wav\"",
             "<a href=\"pellora-dict://entry/plum\">plum</a>",
         })
        EXPECT_NE(html.find(kept), std::string::npos) << kept << "\nin " << html;
    // The export takes the plain name with its blank, while the article's address spells it
    // cherry%20tree.png; whoever follows an address decodes it first.
    EXPECT_EQ(Served(lib, key, "cherry tree.png"), kPicture + "dsl");
    // From fruit.dsl.files this path leads to the dictionary's own source, which exists but lies
    // outside its folder of files.
    EXPECT_EQ(Served(lib, key, "../fruit.dsl"), std::nullopt);
}

}  // namespace
