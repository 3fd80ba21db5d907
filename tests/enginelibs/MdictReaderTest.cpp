// The MDict reader against files of our own writer (tests/support/
// MdictWriter.h) in every version, packing and encoding, read back also by
// an independent reader (the npm package js-mdict, under node), and against
// broken files.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <map>
#include <set>

#include "enginelibs/userdict/Lzo1x.h"
#include "enginelibs/userdict/Reader.h"
#include "tests/enginelibs/UserdictTestSupport.h"
#include "tests/support/MdictWriter.h"

using namespace pellora::userdict;
using pellora::test::MdictSpec;
using pellora::test::WriteMdict;
using userdict_test::Entry;
using userdict_test::ReadAll;
using userdict_test::TempFolder;

namespace {

// Articles with markup, text in several scripts (all of it GBK-writable),
// a link, a link to a link, and one key written twice.
std::vector<std::pair<std::string, std::string>> Sample() {
    // Other tests rely on this order. Expected patches entries 1 and 5, and the damage test counts
    // on the first three keys sharing a key block. The link of "fruit" ends in a line break that
    // must not become part of its target, and it takes two steps to reach "apple".
    return {
        {"apple", "<b>apple</b> <i>n.</i> 苹果; a <img src=\"img/apple.png\">"},
        {"Apple Inc", "@@@LINK=apple"},
        {"banana", "<div class=\"d\">banana — 香蕉</div><link rel=\"stylesheet\" href=\"s.css\">"},
        {"cherry", "cherry «вишня»"},
        {"cherry", "second cherry"},
        {"fruit", "@@@LINK=Apple Inc\r\n"},
        {"grape", std::string(300, 'g') + " — long enough for its own block"},
        {"中文", "<p>Chinese 汉语</p>"},
        {"zebra", "zebra &amp; &lt;x&gt;"},
    };
}

// What each key leads to once links are followed.
std::vector<Entry> Expected() {
    std::vector<Entry> out;
    for (const auto &[key, body] : Sample()) out.push_back({key, body, {}});
    // Entry 1 links to apple directly, entry 5 by way of entry 1, so both end with the body of
    // entry 0.
    out[1].Body = out[0].Body;
    out[5].Body = out[0].Body;
    return out;
}

void ExpectSameEntries(const std::vector<Entry> &got, const std::vector<Entry> &want, const std::string &what) {
    // Stops here if the counts differ, since the loop indexes both lists by the same number. It
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Headword, want[i].Headword) << what << " #" << i;
        EXPECT_EQ(got[i].Body, want[i].Body) << what << " " << want[i].Headword;
        EXPECT_EQ(got[i].Error, "") << what << " " << want[i].Headword;
    }
}

struct Variant {
    std::string Version;
    MdictSpec::Packing Packing;
    std::string Encoding;
    std::string Name() const {
        // Indexed by the number of the enum value, so the names must stay in the order in which
        // Packing declares its values.
        static const char *packings[] = {"stored", "lzo", "zlib"};
        return "v" + Version + "-" + packings[static_cast<int>(Packing)] + "-" + Encoding;
    }
};

std::vector<Variant> AllVariants() {
    std::vector<Variant> out;
    // Two versions, three packings and three encodings make 18 files.
    for (const char *version : {"1.2", "2.0"})
        for (auto packing : {MdictSpec::Packing::Stored, MdictSpec::Packing::Lzo, MdictSpec::Packing::Zlib})
            for (const char *encoding : {"UTF-8", "UTF-16", "GBK"}) out.push_back({version, packing, encoding});
    return out;
}

MdictSpec SpecOf(const Variant &v) {
    MdictSpec spec;
    spec.Version = v.Version;
    spec.Blocks = v.Packing;
    spec.Encoding = v.Encoding;
    spec.Entries = Sample();
    // The title carries the variant's name, which is also the file's name; the js-mdict test uses
    // that to check titles. The angle brackets must survive, unlike the tags in the description
    // below.
    spec.Attributes["Title"] = "Fruit <" + v.Name() + ">";
    spec.Attributes["Description"] = "<b>Fruit</b> &amp; more<br>for the tests";
    return spec;
}

// Resources: a picture with NUL bytes, a style sheet, a sound in a second .mdd.
std::string Picture() { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(100, '\x07'); }

std::string ResourceFile(const std::string &version, MdictSpec::Packing packing,
                         std::vector<std::pair<std::string, std::string>> entries) {
    MdictSpec spec;
    spec.Version = version;
    spec.Blocks = packing;
    // Switches the writer from articles to resources, whose keys are paths that start with a
    // backslash.
    spec.Resources = true;
    spec.Entries = std::move(entries);
    return WriteMdict(spec);
}

std::string Base64(const std::string &data) {
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        // Three bytes fill 24 bits, which are read off as four groups of 6; a single "a" gives
        // "YQ==". The casts keep a byte such as 0x89 from being sign-extended over its neighbours.
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < data.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? abc[v & 63] : '=';
    }
    return out;
}

}  // namespace

TEST(MdictReader, ReadsEveryVersionPackingAndEncoding) {
    TempFolder dir;
    for (const Variant &v : AllVariants()) {
        const std::string path = dir.Write(v.Name() + ".mdx", WriteMdict(SpecOf(v)));
        std::string error;
        auto reader = OpenMdict(path, &error);
        ASSERT_TRUE(reader) << v.Name() << ": " << error;
        EXPECT_EQ(reader->Info().Format, "MDict");
        EXPECT_EQ(reader->Info().Name, "Fruit <" + v.Name() + ">");
        // The tags are dropped, <br> becomes a line feed and &amp; a plain ampersand.
        EXPECT_EQ(reader->Info().Description, "Fruit & more\nfor the tests");
        EXPECT_EQ(reader->Info().Path, path);
        EXPECT_EQ(reader->Info().Entries, Sample().size());
        std::string listError;
        ExpectSameEntries(ReadAll(*reader, &listError), Expected(), v.Name());
        // ReadAll reports a listing that broke off through this text, so an empty one means that
        // the key list was complete.
        EXPECT_EQ(listError, "");
    }
}

TEST(MdictReader, ResourcesComeFromTheMddFilesBesideIt) {
    TempFolder dir;
    for (const char *version : {"1.2", "2.0"}) {
        for (auto packing : {MdictSpec::Packing::Stored, MdictSpec::Packing::Lzo, MdictSpec::Packing::Zlib}) {
            const std::string base = std::string("res-") + version + "-" + std::to_string(static_cast<int>(packing));
            // Both .mdd files are written before the .mdx is opened, so the test does not depend
            // on when the reader looks for them.
            dir.Write(base + ".mdd", ResourceFile(version, packing,
                                                  {{"\\img\\apple.png", Picture()}, {"\\s.css", ".d { color: red }"},
                                                   {"\\empty.txt", ""}, {"\\Z.txt", "last"}}));
            dir.Write(base + ".1.mdd", ResourceFile(version, packing, {{"\\sound\\apple.spx", "RIFF-sound"}}));
            MdictSpec spec;
            spec.Version = version;
            spec.Blocks = packing;
            spec.Entries = Sample();
            auto reader = OpenMdict(dir.Write(base + ".mdx", WriteMdict(spec)), nullptr);
            ASSERT_TRUE(reader);
            // The stored key is "\img\apple.png"; forward slashes and a missing leading separator
            // must still find it.
            EXPECT_EQ(reader->Resource("img/apple.png"), Picture()) << base;
            EXPECT_EQ(reader->Resource("/IMG/Apple.PNG"), Picture()) << base;  // as MDict: without case
            EXPECT_EQ(reader->Resource("\\img\\apple.png"), Picture()) << base;
            EXPECT_EQ(reader->Resource("s.css"), ".d { color: red }") << base;
            // A resource of no bytes is found and empty, which must stay distinct from the nullopt
            // of one that does not exist.
            EXPECT_EQ(reader->Resource("empty.txt"), "") << base;
            EXPECT_EQ(reader->Resource("z.txt"), "last") << base;
            EXPECT_EQ(reader->Resource("sound/apple.spx"), "RIFF-sound") << base;
            EXPECT_EQ(reader->Resource("img/pear.png"), std::nullopt) << base;
            EXPECT_EQ(reader->Resource(""), std::nullopt) << base;
        }
    }
    // No .mdd: no resources, and the articles still answer.
    auto lone = OpenMdict(dir.Write("lone.mdx", WriteMdict(SpecOf({"2.0", MdictSpec::Packing::Zlib, "UTF-8"}))), nullptr);
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->Resource("img/apple.png"), std::nullopt);
}

TEST(MdictReader, LinksEndAtArticlesOrSayWhyNot) {
    TempFolder dir;
    MdictSpec spec;
    // The pairs to watch are a and b, which lead to each other, and d, whose link "D" differs from
    // its own key only in case. Matching without case first would find d itself and report a
    // circle.
    spec.Entries = {{"a", "@@@LINK=b"},         {"b", "@@@LINK=a"},    {"c", "@@@LINK=nowhere"},
                    {"d", "@@@LINK=D"},         {"D", "capital d"},    {"self", "@@@LINK=self"},
                    {"upper", "@@@LINK=Target"}, {"target", "target"}};
    auto reader = OpenMdict(dir.Write("links.mdx", WriteMdict(spec)), nullptr);
    ASSERT_TRUE(reader);
    const std::vector<Entry> all = ReadAll(*reader);
    // The checks below go by position, as the entries are listed in the order written above, so
    // the count has to be right first.
    ASSERT_EQ(all.size(), 8u);
    EXPECT_NE(all[0].Error.find("circle"), std::string::npos) << all[0].Error;
    EXPECT_NE(all[1].Error.find("circle"), std::string::npos);
    // The message must name the target that was not found.
    EXPECT_NE(all[2].Error.find("\"nowhere\""), std::string::npos) << all[2].Error;
    EXPECT_EQ(all[3].Body, "capital d");  // the exact key before one that differs in case
    EXPECT_NE(all[5].Error.find("circle"), std::string::npos);
    EXPECT_EQ(all[6].Body, "target");     // and one that differs in case when there is no exact one
}

TEST(MdictReader, StyleSheetMarksBecomeTheirMarkup) {
    TempFolder dir;
    MdictSpec spec;
    // The sheet comes in groups of three lines: a number, the opening markup and the closing
    // markup.
    spec.Attributes["StyleSheet"] = "1\n<b>\n</b>\n2\n<i>\n</i>\n";
    spec.Entries = {{"word", "`1`bold`2`italic"}, {"plain", "no `9` style"}};
    auto reader = OpenMdict(dir.Write("styled.mdx", WriteMdict(spec)), nullptr);
    ASSERT_TRUE(reader);
    const std::vector<Entry> all = ReadAll(*reader);
    ASSERT_EQ(all.size(), 2u);
    // The mark `2` first closes what `1` opened and then opens its own; the end of the article
    // closes the last one.
    EXPECT_EQ(all[0].Body, "<b>bold</b><i>italic</i>");
    // A number the sheet does not define leaves the text as it was.
    EXPECT_EQ(all[1].Body, "no `9` style");
}

// The same files through js-mdict: every key and every article (resources
// as bytes) must be what our reader reads.
TEST(MdictReader, AnIndependentReaderReadsTheSameFiles) {
    // A missing node makes the test skipped, not failed; a failed installation of js-mdict below
    // is a failure.
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed: js-mdict cannot run";
    const std::string modules = PELLORA_BUILD_DIR "/test-tools/js-mdict";
    ASSERT_EQ(std::system((PELLORA_SOURCE_DIR "/scripts/js-mdict/install " + modules).c_str()), 0)
        << "scripts/js-mdict/install failed";
    TempFolder dir;
    std::vector<std::string> files;
    for (const Variant &v : AllVariants()) {
        files.push_back(dir.Write(v.Name() + ".mdx", WriteMdict(SpecOf(v))));
        // One .mdd for each version and packing is enough, as the encoding concerns the text of
        // the articles. It shares the stem of the .mdx just written, so our reader finds it beside
        // that file.
        if (v.Encoding == "UTF-8")
            files.push_back(dir.Write(v.Name() + ".mdd", ResourceFile(v.Version, v.Packing,
                                                                      {{"\\img\\apple.png", Picture()},
                                                                       {"\\s.css", ".d { color: red }"}})));
    }
    std::string command = "node " PELLORA_SOURCE_DIR "/tests/enginelibs/read-mdict.mjs " + modules + "/node_modules";
    // All files go into one run of node, which answers with one JSON object keyed by path.
    for (const std::string &f : files) command += " '" + f + "'";
    std::string output;
    {
        FILE *p = popen(command.c_str(), "r");
        ASSERT_TRUE(p);
        char buf[65536];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
        // pclose gives the exit status. The output is read to its end first, because a child with
        // a full pipe would wait for a reader and not exit.
        ASSERT_EQ(pclose(p), 0) << output;
    }
    const nlohmann::json read = nlohmann::json::parse(output);
    for (const std::string &f : files) {
        ASSERT_TRUE(read.contains(f)) << f;
        // Cuts off the four characters of the extension: an .mdd is read through the .mdx of the
        // same stem.
        const std::string stem = f.substr(0, f.size() - 4);
        auto reader = OpenMdict(stem + ".mdx", nullptr);
        ASSERT_TRUE(reader) << f;
        if (f.ends_with(".mdd")) {
            ASSERT_EQ(read[f]["entries"].size(), 2u) << f;
            for (const auto &e : read[f]["entries"]) {
                const auto data = reader->Resource(e["key"].get<std::string>());
                ASSERT_TRUE(data) << f << " " << e["key"];
                // The script hands over resources as Base64, since their bytes, such as the NULs
                // in the picture, do not fit in JSON text as they are.
                EXPECT_EQ(Base64(*data), e["body"].get<std::string>()) << f << " " << e["key"];
            }
            continue;
        }
        // What follows the last slash of the stem is the variant's name, as SpecOf put it in the
        // title.
        EXPECT_EQ(read[f]["title"], "Fruit <" + stem.substr(stem.rfind('/') + 1) + ">");
        // js-mdict lists the keys in an order of its own and gives a link
        // as its text: the links are followed here, by exact key.
        std::map<std::string, std::string> firstBody;
        // emplace leaves an existing key alone, so for "cherry", which occurs twice, the first
        // body counts as the link target.
        for (const auto &e : read[f]["entries"]) firstBody.emplace(e["key"].get<std::string>(), e["body"].get<std::string>());
        // Multisets compare without regard to order, yet still count an entry that occurs twice.
        std::multiset<std::pair<std::string, std::string>> theirs, ours;
        for (const auto &e : read[f]["entries"]) {
            std::string body = e["body"].get<std::string>();
            // The limit keeps a circle from running forever; the longest chain here, from "fruit",
            // takes two hops.
            for (int hop = 0; hop < 8 && body.rfind("@@@LINK=", 0) == 0; ++hop) {
                std::string target = body.substr(8);
                // Cuts the line break behind the target of "fruit"; without one, find_first_of
                // gives npos and the whole text is kept.
                target = target.substr(0, target.find_first_of("\r\n"));
                // Checked first because operator[] would quietly add an empty body for a key that
                // is not there.
                ASSERT_TRUE(firstBody.count(target)) << f << " " << target;
                body = firstBody[target];
            }
            theirs.emplace(e["key"].get<std::string>(), body);
        }
        for (const Entry &e : ReadAll(*reader)) ours.emplace(e.Headword, e.Body);
        EXPECT_EQ(ours, theirs) << f;
        // Equal sets could both lack the same entry, so the count is also held against the sample.
        EXPECT_EQ(ours.size(), Sample().size()) << f;
    }
}

namespace {

std::uint64_t BigEndian(const std::string &bytes, std::size_t at, unsigned width) {
    std::uint64_t v = 0;
    // The first byte is the highest: 01 02 gives 258. The cast keeps bytes from 0x80 up from
    // turning negative and spoiling the bits above them.
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

void PutBigEndian(std::string &bytes, std::size_t at, unsigned width, std::uint64_t v) {
    // Writes from the last byte backwards. The counter is signed so that it can pass below 0 and
    // end the loop; bits that do not fit in width are dropped.
    for (int i = static_cast<int>(width) - 1; i >= 0; --i, v >>= 8) bytes[at + i] = static_cast<char>(v & 0xFF);
}

// Where the key section's header starts.
std::size_t KeyHeaderAt(const std::string &file) { return 4 + BigEndian(file, 0, 4) + 4; }

}  // namespace

TEST(MdictReader, RefusesWhatItCannotTrustAndSaysWhy) {
    TempFolder dir;
    MdictSpec v1;
    // The 1.2 file is the one whose key section header gets altered numbers below: its fields are
    // 4 bytes wide and reach the reader's own size checks. In the 2.0 file the fields are 8 bytes
    // wide and a checksum stops such a change earlier.
    v1.Version = "1.2";
    v1.Blocks = MdictSpec::Packing::Lzo;
    v1.Entries = Sample();
    const std::string good1 = WriteMdict(v1);
    const std::string good2 = WriteMdict(SpecOf({"2.0", MdictSpec::Packing::Zlib, "UTF-8"}));
    struct Case {
        std::string Name;
        std::string Bytes;
        std::string Reason;  // a part of the error
    };
    std::vector<Case> cases;
    cases.push_back({"text", "not a dictionary at all, just some text", "not an MDict file"});
    cases.push_back({"empty", "", "not an MDict file"});
    {
        MdictSpec s = v1;
        s.Attributes["Encrypted"] = "2";
        cases.push_back({"encrypted index", WriteMdict(s), "encrypted"});
        s.Attributes["Encrypted"] = "Yes";
        cases.push_back({"encrypted records", WriteMdict(s), "encrypted"});
        // Back to the plain settings, or the Encrypted attribute would be the reason for the next
        // refusals too.
        s = v1;
        s.Version = "3.0";
        cases.push_back({"version 3", WriteMdict(s), "3.0"});
        s = v1;
        s.Encoding = "UTF-8";
        // The text itself is written as UTF-8; only the name in the header is one that no
        // converter knows.
        s.Attributes["Encoding"] = "X-NO-SUCH-ENCODING";
        cases.push_back({"unknown encoding", WriteMdict(s), "X-NO-SUCH-ENCODING"});
        s = SpecOf({"2.0", MdictSpec::Packing::Zlib, "UTF-8"});
        s.ClaimedRecordSize = 8ull << 30;  // a record block that claims 8 GB
        cases.push_back({"bomb claim", WriteMdict(s), "impossible size"});
    }
    {
        std::string b = good1;  // billions of key blocks in a small table
        // The file begins with a 4-byte length, the header text and 4 more bytes, so with a text
        // of 100 bytes the key section's header starts at 108. Its first field is the number of
        // key blocks.
        PutBigEndian(b, KeyHeaderAt(b), 4, 0x7FFFFFFF);
        cases.push_back({"huge key block count", b, "key blocks"});
        b = good1;  // a key table larger than the file
        PutBigEndian(b, KeyHeaderAt(b) + 8, 4, 0x7FFFFFF0);
        cases.push_back({"huge key table", b, "key table"});
        b = good1;  // blocks that do not add up to the key section
        // One byte less than the blocks really take, so their sizes no longer add up to the stated
        // total.
        PutBigEndian(b, KeyHeaderAt(b) + 12, 4, BigEndian(b, KeyHeaderAt(b) + 12, 4) - 1);
        cases.push_back({"short key section", b, "key table"});
        b = good2;  // the key section's header changed under its checksum
        PutBigEndian(b, KeyHeaderAt(b) + 8, 8, 1000);
        cases.push_back({"key header checksum", b, "checksum"});
        b = good2;  // the header changed under its checksum
        // Byte 10 lies inside the header text, which starts behind the 4 bytes of its length.
        b[10] ^= 0x20;
        cases.push_back({"header checksum", b, "checksum"});
        b = good2;  // a key table that is not zlib data
        // 44 bytes is the size of this header in a 2.0 file; 9 bytes further on lies the inside of
        // the packed key table.
        b[KeyHeaderAt(b) + 44 + 9] ^= 0x55;
        cases.push_back({"damaged key table", b, "damaged key table"});
    }
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(OpenMdict(dir.Write("broken.mdx", c.Bytes), &error)) << c.Name;
        // Each case must fail for its own reason; a refusal with another message would mean that
        // an earlier check hid the one being tested.
        EXPECT_NE(error.find(c.Reason), std::string::npos) << c.Name << ": " << error;
    }
    // Every truncation is refused when opened: the tables name the file's size.
    for (const std::string *good : {&good1, &good2})
        for (std::size_t n = 0; n < good->size(); ++n) {
            std::string error;
            // The cuts run from an empty file to one that lacks just its last byte.
            EXPECT_FALSE(OpenMdict(dir.Write("cut.mdx", good->substr(0, n)), &error)) << n;
            EXPECT_FALSE(error.empty()) << n;
        }
    std::string missing;
    EXPECT_FALSE(OpenMdict(dir.Dir.string() + "/no-such.mdx", &missing));
    EXPECT_NE(missing.find("no-such.mdx"), std::string::npos) << missing;
}

TEST(MdictReader, DamagedBlocksCostTheirEntriesOnly) {
    TempFolder dir;
    for (auto packing : {MdictSpec::Packing::Zlib, MdictSpec::Packing::Lzo, MdictSpec::Packing::Stored}) {
        const std::string good = WriteMdict(SpecOf({"2.0", packing, "UTF-8"}));
        // The key blocks follow the 44-byte header and the key table, whose size is the 8-byte
        // field at offset 24.
        const std::size_t keysAt = KeyHeaderAt(good) + 44 + BigEndian(good, KeyHeaderAt(good) + 24, 8);
        // The first key block damaged: its keys are missing, the others list
        // and read, and the list says it is not complete.
        std::string b = good;
        b[keysAt + 12] ^= 0x5A;
        auto reader = OpenMdict(dir.Write("keys.mdx", b), nullptr);
        ASSERT_TRUE(reader);
        std::string listError;
        const std::vector<Entry> some = ReadAll(*reader, &listError);
        // Blocks are counted from 1 in the message.
        EXPECT_NE(listError.find("key block 1"), std::string::npos) << listError;
        // The first key block holds apple, Apple Inc and banana, so three entries are missing and
        // the list begins with cherry.
        ASSERT_EQ(some.size(), Sample().size() - 3);
        EXPECT_EQ(some[0].Headword, "cherry");
        EXPECT_EQ(some[0].Body, "cherry «вишня»");
        // The last record block damaged: its article fails, with a reason.
        b = good;
        // Three bytes before the end lies in the last record block, which holds the article of the
        // last key.
        b[b.size() - 3] ^= 0x5A;
        reader = OpenMdict(dir.Write("records.mdx", b), nullptr);
        ASSERT_TRUE(reader);
        const std::vector<Entry> all = ReadAll(*reader, &listError);
        // The keys are undamaged this time, so the list is complete and the error belongs to the
        // one article.
        EXPECT_EQ(listError, "");
        ASSERT_EQ(all.size(), Sample().size());
        EXPECT_NE(all.back().Error.find("record block"), std::string::npos) << all.back().Error;
        EXPECT_EQ(all[0].Error, "");
        EXPECT_EQ(all[0].Body, Expected()[0].Body);
    }
    // A block that unpacks to far more than it claims stops at the claim.
    MdictSpec bomb;
    // About 20 million bytes against a claim of 1000. Such a claim looks possible, so the file
    // opens and the excess is found only when the block is unpacked.
    bomb.Entries = {{"bomb", std::string(20 << 20, 'x')}, {"small", "s"}};
    bomb.ClaimedRecordSize = 1000;
    auto reader = OpenMdict(dir.Write("bomb.mdx", WriteMdict(bomb)), nullptr);
    ASSERT_TRUE(reader);
    const std::vector<Entry> all = ReadAll(*reader);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0].Error.find("more than"), std::string::npos) << all[0].Error;
    // Keys that point outside the records, or at each other's places.
    MdictSpec offsets;
    offsets.Entries = Sample();
    // Pairs of entry number and offset: apple is sent far behind the end of the records, and the
    // first cherry to offset 0, where apple's article begins.
    offsets.KeyOffsets = {{0, 1ull << 40}, {3, 0}};
    reader = OpenMdict(dir.Write("offsets.mdx", WriteMdict(offsets)), nullptr);
    ASSERT_TRUE(reader);
    const std::vector<Entry> odd = ReadAll(*reader);
    ASSERT_EQ(odd.size(), Sample().size());
    EXPECT_NE(odd[0].Error.find("outside"), std::string::npos) << odd[0].Error;
    EXPECT_EQ(odd[2].Body, Sample()[2].second);
    // The end of an article cannot be taken from the next key alone: that would run from apple's
    // article on to the second cherry.
    EXPECT_EQ(odd[3].Body, Sample()[0].second);  // "cherry" points at apple's article
    EXPECT_EQ(odd[4].Body, "second cherry");
    std::string error;
    // A number that belongs to no entry must be refused with a reason.
    EXPECT_FALSE(reader->Read(~0ull, &error));
    EXPECT_FALSE(error.empty());
}

// Our LZO1X decoder against liblzo2's packer, both of its levels (the
// thorough one uses every kind of instruction), on text, runs, noise and
// lengths around the long-length thresholds.
TEST(MdictReader, LzoDecoderUnpacksWhatLiblzoPacks) {
    // liblzo2 requires this call before its other functions are used.
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    std::vector<std::string> inputs = {"", "a", "abc", std::string(5000, 'z')};
    std::uint32_t seed = 12345;
    // Steps the generator, then returns its upper bits, as the low ones repeat after short
    // periods. The fixed seed gives the same inputs in each run.
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (std::size_t n : {17u, 18u, 19u, 200u, 270u, 271u, 290u, 3000u, 70000u}) {
        std::string text, noise, mixed;
        for (std::size_t i = 0; i < n; ++i) {
            // After each 997 characters the phrase shifts by one place and later back, which
            // breaks the steady repeat: position 996 gives "f" and 997 gives "x", skipping the
            // "o". Index 20 is the literal's closing NUL and still part of it.
            text += "the quick brown fox "[i % 20 + (i / 997) % 2];
            noise += static_cast<char>(rnd());
            // Three in four characters repeat the text made just above, the rest are noise, so
            // matches and literals alternate in short stretches.
            mixed += (rnd() % 4 == 0) ? static_cast<char>(rnd()) : text.back();
        }
        inputs.insert(inputs.end(), {text, noise, mixed});
    }
    // The thorough level needs the larger work memory, so one buffer of that size serves both.
    std::string work(LZO1X_999_MEM_COMPRESS, '\0');
    for (const std::string &in : inputs)
        for (bool thorough : {false, true}) {
            // Room for the worst case, as noise grows when packed: 70000 bytes get a buffer of
            // 74442.
            std::string packed(in.size() + in.size() / 16 + 64 + 3, '\0');
            lzo_uint size = packed.size();
            const auto *src = reinterpret_cast<const unsigned char *>(in.data());
            auto *dst = reinterpret_cast<unsigned char *>(packed.data());
            ASSERT_EQ(thorough ? lzo1x_999_compress(src, in.size(), dst, &size, work.data())
                               : lzo1x_1_compress(src, in.size(), dst, &size, work.data()),
                      LZO_E_OK);
            // size now holds the packed length; without this cut the unused rest of the buffer
            // would count as data.
            packed.resize(size);
            std::string out;
            ASSERT_TRUE(pellora::userdict::readers::Lzo1xDecompress(packed, in.size(), out)) << in.size() << thorough;
            EXPECT_EQ(out, in) << in.size() << thorough;
            // Another size than the real one, and every cut, fail.
            EXPECT_FALSE(pellora::userdict::readers::Lzo1xDecompress(packed, in.size() + 1, out));
            // An empty input is left out because its size minus one would wrap round.
            if (!in.empty()) EXPECT_FALSE(pellora::userdict::readers::Lzo1xDecompress(packed, in.size() - 1, out));
            // The packed data ends with an end marker, so a cut one is unfinished even if the
            // output has already reached its full length.
            for (std::size_t cut = 0; cut < packed.size() && cut < 400; ++cut)
                EXPECT_FALSE(pellora::userdict::readers::Lzo1xDecompress(packed.substr(0, cut), in.size(), out)) << cut;
        }
}
