// The DSL reader on hand-made dictionaries: every encoding and byte order,
// dictzip packing (by Debian's dictzip), the tags as HTML, headword forms,
// resources from a zip archive (by Debian's zip) or a folder, damaged files.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <map>

#include "enginelibs/userdict/DslMarkup.h"
#include "enginelibs/userdict/Reader.h"
#include "tests/enginelibs/UserdictTestSupport.h"

using namespace pellora::userdict;
using userdict_test::TempFolder;

namespace {

// Shared by the encoding, dictzip and resource tests. Its five articles give seven keys, because
// "colour" and "color" share a body and "cat(s)" is listed as "cat" and "cats". A line starting
// with a blank or a tab belongs to the body, and an empty line inside "pear" does not end its
// article. A change here needs the same change in Expected().
const std::string kSample =
    "#NAME \"Test Dictionary\"\n"
    "#INDEX_LANGUAGE \"English\"\n"
    "#CONTENTS_LANGUAGE \"Russian\"\n"
    "\n"
    "apple\n"
    "\t[m1][b]apple[/b] [p]n.[/p] [c darkred]red[/c]{{a comment}}[/m]\n"
    "\t[m2][trn]яблоко[/trn][/m]\n"
    "\t[m2][ex][lang name=\"English\"]an ~ a day[/lang][/ex][/m]\n"
    "\t[m2][com]see[/com] [ref]pear[/ref] and <<fruit>>[/m]\n"
    "  [m1][s]apple.png[/s] [s]apple.wav[/s][/m]\n"
    "colour\n"
    "color\n"
    "\t[m1]both [i]spellings[/i] [u]u[/u][/m]\n"
    "\n"
    "{to }go\n"
    "\t[m1]ir \\[not a tag\\] a\\\\b [*]more[/*] [']x[/'][/m]\n"
    "cat(s)\n"
    "\t[m1]<script>alert(1)</script> & \"q\" [c red\" onclick=\"x]c[/c][/m]\n"
    "{{ a whole\n"
    "comment over lines }}\n"
    "pear\n"
    "\tpear body\n"
    "\n"
    "\tafter an empty line\n";

// The HTML of the first article: "~" has become the headword, the {{comment}} is gone, <<fruit>>
// is a link just like [ref], and the file extension decides whether [s] becomes a picture or a
// sound link.
const std::string kAppleBody =
    "<div class=\"m1\" style=\"margin-left:1em\"><b>apple</b> <span class=\"p\">n.</span> "
    "<span style=\"color:darkred\">red</span></div>"
    "<div class=\"m2\" style=\"margin-left:2em\"><span class=\"trn\">яблоко</span></div>"
    "<div class=\"m2\" style=\"margin-left:2em\"><span class=\"ex\"><span class=\"lang\" lang=\"en\">an apple a "
    "day</span></span></div>"
    "<div class=\"m2\" style=\"margin-left:2em\"><span class=\"com\">see</span> <a href=\"bword://pear\">pear</a> and "
    "<a href=\"bword://fruit\">fruit</a></div>"
    "<div class=\"m1\" style=\"margin-left:1em\"><img src=\"apple.png\" alt=\"apple.png\"> "
    "<a class=\"sound\" href=\"apple.wav\">apple.wav</a></div>";

// One listed key with the article it must lead to. Key is the form to search for and Headword the
// form to show, so "{to }go" has Key "go" and Headword "to go".
struct Expect {
    std::string Key;
    std::string Headword;
    std::string Body;
};

// In the order of the file, since ExpectSample compares by index. An article with two keys appears
// twice with the same body.
const std::vector<Expect> &Expected() {
    static const std::vector<Expect> e = {
        {"apple", "apple", kAppleBody},
        {"colour", "colour", "<div class=\"m1\" style=\"margin-left:1em\">both <i>spellings</i> <u>u</u></div>"},
        {"color", "color", "<div class=\"m1\" style=\"margin-left:1em\">both <i>spellings</i> <u>u</u></div>"},
        {"go", "to go",
         "<div class=\"m1\" style=\"margin-left:1em\">ir [not a tag] a\\b <span class=\"sec\">more</span> "
         "<span class=\"stress\">x</span></div>"},
        {"cat", "cat(s)",
         "<div class=\"m1\" style=\"margin-left:1em\">&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot; "
         "<span style=\"color:green\">c</span></div>"},
        {"cats", "cat(s)",
         "<div class=\"m1\" style=\"margin-left:1em\">&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot; "
         "<span style=\"color:green\">c</span></div>"},
        {"pear", "pear", "<div class=\"m0\">pear body</div><div class=\"m0\">after an empty line</div>"},
    };
    return e;
}

// Converts in a single iconv call. The encoding names used here state their byte order, so iconv
// writes no byte order mark and the tests put one in front themselves.
std::string Encode(const std::string &utf8, const char *to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    // Four bytes for each input byte is more than UTF-16 needs: "a" grows from one byte to two,
    // "я" stays at two.
    std::string out(utf8.size() * 4 + 8, '\0');
    // iconv wants a non-const input pointer, though it moves only the pointer and leaves the text
    // alone.
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char *o = out.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // iconv has lowered outLeft by what it wrote. For "ab" in UTF-16LE the buffer has 16 bytes, 12
    // are left, and 4 remain after the cut.
    out.resize(out.size() - outLeft);
    return out;
}

// Ref is what Read() takes. Its bits from 16 up are equal for headwords of one article, and the
// low 16 bits tell those headwords apart.
struct Found {
    std::string Key;
    std::uint64_t Ref;
};

// Collects the whole listing in the reader's order. Words are copied into strings because the list
// outlives the callback's string_view.
std::vector<Found> Headwords(Reader &reader, std::string *error = nullptr) {
    std::vector<Found> out;
    std::string why;
    const bool complete = reader.ForEachHeadword(
        [&](std::string_view w, std::uint64_t r) {
            out.push_back({std::string(w), r});
            return true;
        },
        &why);
    // The reason is passed on only for an incomplete listing. A complete one overwrites the
    // caller's text with an empty string.
    if (error) *error = complete ? std::string() : why;
    return out;
}

// The sample's articles first, then `more` of others.
void ExpectSample(Reader &reader, const std::string &what, std::size_t more = 0) {
    // The language names in the file's header have to come out as codes, "English" as "en" and
    // "Russian" as "ru".
    EXPECT_EQ(reader.Info().Name, "Test Dictionary") << what;
    EXPECT_EQ(reader.Info().Format, "DSL");
    EXPECT_EQ(reader.Info().SourceLang, "en") << what;
    EXPECT_EQ(reader.Info().TargetLang, "ru") << what;
    // Starts with a text so that the check for an empty one below proves Headwords() has set it.
    std::string listError = "unset";
    const std::vector<Found> found = Headwords(reader, &listError);
    // Has to stop here on a wrong count, because the loop and the last two checks index into
    // found. With 6000 further articles the count is 7 + 6000. ASSERT leaves this function only,
    // so the calling test goes on.
    ASSERT_EQ(found.size(), Expected().size() + more) << what;
    EXPECT_EQ(listError, "") << what;
    for (std::size_t i = 0; i < Expected().size(); ++i) {
        EXPECT_EQ(found[i].Key, Expected()[i].Key) << what;
        std::string error;
        const auto article = reader.Read(found[i].Ref, &error);
        ASSERT_TRUE(article) << what << " " << found[i].Key << ": " << error;
        EXPECT_EQ(article->Headword, Expected()[i].Headword) << what;
        EXPECT_EQ(article->Body, Expected()[i].Body) << what << " " << found[i].Key;
        EXPECT_EQ(article->Kind, BodyKind::Html);
    }
    // Alternative headwords share their article.
    EXPECT_EQ(found[1].Ref >> 16, found[2].Ref >> 16);
    // With the article bits equal, the two refs can differ only in the low 16 bits, which select
    // "colour" or "color" as the article's headword.
    EXPECT_NE(found[1].Ref, found[2].Ref);
}

// Applied before Encode(), so that in UTF-16 the carriage return becomes a full two-byte unit. The
// expected bodies stay the same, so no carriage return may reach a key or a body.
std::string CrLf(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

// All eight files hold the same text and must give the same articles. Without a mark the reader
// has only the bytes to tell the encoding from.
TEST(DslReader, ReadsEveryEncodingWithOrWithoutByteOrderMark) {
    TempFolder dir;
    const std::map<std::string, std::string> files = {
        {"utf16le-bom", std::string("\xFF\xFE") + Encode(kSample, "UTF-16LE")},
        {"utf16le", Encode(kSample, "UTF-16LE")},
        {"utf16be-bom", std::string("\xFE\xFF") + Encode(kSample, "UTF-16BE")},
        {"utf16be", Encode(kSample, "UTF-16BE")},
        {"utf8-bom", "\xEF\xBB\xBF" + kSample},
        {"utf8", kSample},
        {"utf16le-crlf", std::string("\xFF\xFE") + Encode(CrLf(kSample), "UTF-16LE")},
        {"utf8-crlf", CrLf(kSample)},
    };
    for (const auto &[name, bytes] : files) {
        std::string error;
        // Each variant gets a file of its own, and its name goes into the failure messages to show
        // which encoding broke.
        auto reader = OpenDsl(dir.Write(name + ".dsl", bytes), &error);
        ASSERT_TRUE(reader) << name << ": " << error;
        ExpectSample(*reader, name);
    }
}

TEST(DslReader, ReadsDictzipFilesByTheirChunks) {
    // Either probe is enough: a dictzip that exits with an error on --version is still found by
    // the shell's lookup.
    if (std::system("dictzip --version >/dev/null 2>&1") != 0 && std::system("command -v dictzip >/dev/null") != 0)
        GTEST_SKIP() << "dictzip (Debian package dictzip) is not installed";
    TempFolder dir;
    // Long enough for many chunks: articles after the sample.
    std::string text = kSample;
    // Each round adds one headword, so "word0" follows the seven keys of the sample and word i
    // sits at index 7 + i of the listing.
    for (int i = 0; i < 6000; ++i) text += "word" + std::to_string(i) + "\n\t[m1]body " + std::to_string(i) + "[/m]\n";
    for (const char *encoding : {"UTF-16LE", "UTF-8"}) {
        // The character at index 4 follows "UTF-": it is '1' for UTF-16LE, which gets a byte order
        // mark, and '8' for UTF-8, which gets none.
        const std::string plain = dir.Write(std::string("big-") + encoding + ".dsl",
                                            std::string(encoding[4] == '1' ? "\xFF\xFE" : "") + Encode(text, encoding));
        // With -k dictzip keeps the plain file and writes the packed one beside it with ".dz"
        // added, the name opened below.
        ASSERT_EQ(std::system(("dictzip -k '" + plain + "'").c_str()), 0);
        std::string error;
        auto reader = OpenDsl(plain + ".dz", &error);
        ASSERT_TRUE(reader) << error;
        ExpectSample(*reader, plain + ".dz", 6000);
        // A second listing on the same reader, after articles were read, must again be complete.
        const std::vector<Found> found = Headwords(*reader);
        ASSERT_EQ(found.size(), Expected().size() + 6000);
        // The first two, a middle and the last of the added articles, so that reads jump between
        // distant parts of the text.
        for (int i : {0, 1, 2999, 5999}) {
            const auto a = reader->Read(found[Expected().size() + i].Ref, &error);
            ASSERT_TRUE(a) << error;
            EXPECT_EQ(a->Headword, "word" + std::to_string(i));
            EXPECT_EQ(a->Body, "<div class=\"m1\" style=\"margin-left:1em\">body " + std::to_string(i) + "</div>");
        }
    }
    // Plain gzip has no chunk table: refused with what to do.
    const std::string gz = dir.Write("plain.dsl", kSample);
    ASSERT_EQ(std::system(("gzip -c '" + gz + "' > '" + gz + ".dz'").c_str()), 0);
    std::string error;
    EXPECT_FALSE(OpenDsl(gz + ".dz", &error));
    EXPECT_NE(error.find("dictzip"), std::string::npos) << error;
    // A truncated file is refused; damaged chunks cost their articles (with
    // a reason where inflation fails), never a crash.
    std::string packed;
    {
        // Left in the folder by the UTF-8 round of the loop above.
        std::ifstream in(dir.Dir / "big-UTF-8.dsl.dz", std::ios::binary);
        packed.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_FALSE(OpenDsl(dir.Write("cut.dsl.dz", packed.substr(0, packed.size() - 100)), &error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    for (unsigned char fill : {0x00, 0x55, 0xFF}) {
        std::string b = packed;
        // Overwrites 64 bytes, from 400 to 336 before the end. That is compressed data: the header
        // with the chunk table at the front and the trailer at the very end stay whole, so the
        // file must still open.
        for (std::size_t at = b.size() - 400; at < b.size() - 336; ++at) b[at] = static_cast<char>(fill);
        auto reader = OpenDsl(dir.Write("damaged.dsl.dz", b), &error);
        ASSERT_TRUE(reader) << error;
        std::string listError;
        const std::vector<Found> some = Headwords(*reader, &listError);
        // Overwritten data may also inflate to wrong text without an error, so a listing error is
        // not required, but one that comes must name the chunk.
        if (!listError.empty()) EXPECT_NE(listError.find("dictzip chunk"), std::string::npos) << listError;
        // The sample lies at the start of the text, far from the damage, so at least its seven
        // keys must be listed.
        EXPECT_GE(some.size(), Expected().size());
        // The results do not matter here; reading whatever refs the damaged listing gave must
        // merely return.
        for (std::size_t i = 0; i < some.size(); i += 7) reader->Read(some[i].Ref, &error);
    }
}

// Resources are looked up in an archive or a folder named after the dictionary file, with
// ".files.zip" or ".files" added.
TEST(DslReader, ResourcesComeFromTheZipOrTheFolderBesideIt) {
    TempFolder dir;
    dir.Write("zipped.dsl", kSample);
    // The length is given because the text ends in two zero bytes, which a plain literal would
    // lose: 8 bytes of signature and 2 zeros make 10.
    dir.Write("pack/apple.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    dir.Write("pack/sub/apple.wav", std::string(5000, 'w'));  // packed with deflate
    // Runs inside "pack" so that the entries are called "apple.png" and "sub/apple.wav", without
    // the folder's name in front.
    ASSERT_EQ(std::system(("cd '" + (dir.Dir / "pack").string() + "' && zip -q -r ../zipped.dsl.files.zip .").c_str()), 0);
    auto zipped = OpenDsl((dir.Dir / "zipped.dsl").string(), nullptr);
    ASSERT_TRUE(zipped);
    EXPECT_EQ(zipped->Resource("apple.png"), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    // Names match whatever their case, and below a backslash works as a folder separator.
    EXPECT_EQ(zipped->Resource("Apple.PNG"), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    EXPECT_EQ(zipped->Resource("sub/apple.wav"), std::string(5000, 'w'));
    EXPECT_EQ(zipped->Resource("sub\\apple.wav"), std::string(5000, 'w'));
    EXPECT_EQ(zipped->Resource("pear.png"), std::nullopt);

    dir.Write("folder.dsl", kSample);
    dir.Write("folder.dsl.files/apple.png", "picture");
    // Lies one level above the resource folder, so "../secret.txt" names a file that does exist,
    // and an empty answer shows the path was refused rather than not found.
    dir.Write("secret.txt", "outside");
    auto folder = OpenDsl((dir.Dir / "folder.dsl").string(), nullptr);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->Resource("apple.png"), "picture");
    // The third path also ends at secret.txt: "a/.." leads back to the folder and the next ".."
    // leaves it. The empty name would mean the folder itself.
    for (const char *outside : {"../secret.txt", "/etc/passwd", "a/../../secret.txt", "..", ""})
        EXPECT_EQ(folder->Resource(outside), std::nullopt) << outside;
    // A damaged archive gives nothing, and never more than it may.
    std::string bytes;
    {
        std::ifstream in(dir.Dir / "zipped.dsl.files.zip", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // One byte is changed per round, every seventh in turn, which reaches headers, packed data and
    // the directory. XOR with a nonzero value changes the byte whatever it was.
    for (std::size_t at = 0; at + 8 < bytes.size(); at += 7) {
        std::string b = bytes;
        b[at] ^= 0x5A;
        dir.Write("broken.dsl", kSample);
        dir.Write("broken.dsl.files.zip", b);
        auto broken = OpenDsl((dir.Dir / "broken.dsl").string(), nullptr);
        // The dictionary itself must open however broken its archive is. After that each resource
        // is either absent or whole.
        ASSERT_TRUE(broken);
        const auto png = broken->Resource("apple.png");
        const auto wav = broken->Resource("sub/apple.wav");
        if (png) EXPECT_EQ(png->size(), 10u);  // a damaged file is refused by its CRC
        if (wav) EXPECT_EQ(*wav, std::string(5000, 'w'));
    }
}

// A headword line gives one form to show and any number of keys to search by, possibly none.
TEST(DslReader, HeadwordForms) {
    using pellora::userdict::readers::dsl::ParseHeadword;
    struct Case {
        std::string Line, Display;
        std::vector<std::string> Keys;
    };
    // Text in braces is shown but left out of the keys, so a line wholly in braces has none. Each
    // part in parentheses may be present or absent: two parts give four keys, the first part
    // changing fastest. Five would give 32, and there just the shortest and the longest remain.
    const std::vector<Case> cases = {
        {"plain word", "plain word", {"plain word"}},
        {"{to }go", "to go", {"go"}},
        {"lock(-)smith", "lock(-)smith", {"locksmith", "lock-smith"}},
        {"a(b)c(d)", "a(b)c(d)", {"ac", "abc", "acd", "abcd"}},
        {"\\{braces\\} \\(x\\) a\\\\b", "{braces} (x) a\\b", {"{braces} (x) a\\b"}},
        {"{[i]}word{[/i]}", "word", {"word"}},
        {"  spaced   out ", "spaced out", {"spaced out"}},
        {"{only unsorted}", "only unsorted", {}},
        {"(a)(b)(c)(d)(e)x", "(a)(b)(c)(d)(e)x", {"x", "abcdex"}},
    };
    for (const Case &c : cases) {
        const auto h = ParseHeadword(c.Line);
        EXPECT_EQ(h.Display, c.Display) << c.Line;
        EXPECT_EQ(h.Keys, c.Keys) << c.Line;
    }
}

// Each case is one body line. Text outside an [m] tag goes into a "m0" block without a margin.
TEST(DslReader, TagsBecomeSafeHtml) {
    using pellora::userdict::readers::dsl::BodyToHtml;
    struct Case {
        std::string Line, Html;
    };
    // Tags need not nest properly. In the second case [/b] first closes the open [i], and the
    // later [/i] is dropped. A tag left open is closed at the end of the line, an unknown tag
    // vanishes but keeps its text, and a colour that is not plain falls back to green.
    const std::vector<Case> cases = {
        {"[m3]deep[/m]", "<div class=\"m3\" style=\"margin-left:3em\">deep</div>"},
        {"[b]bold [i]both[/b] italic?[/i]", "<div class=\"m0\"><b>bold <i>both</i></b> italic?</div>"},
        {"[c]default[/c] [c #a0b0c0]hex[/c] [c url(x)]bad[/c]",
         "<div class=\"m0\"><span style=\"color:green\">default</span> <span style=\"color:#a0b0c0\">hex</span> "
         "<span style=\"color:green\">bad</span></div>"},
        {"[ref]two words[/ref] [ref]a&b\"<[/ref]",
         "<div class=\"m0\"><a href=\"bword://two%20words\">two words</a> <a "
         "href=\"bword://a%26b%22%3C\">a&amp;b&quot;&lt;</a></div>"},
        {"[s]../../etc/passwd.png[/s] [s]http://x/y.png[/s] [s]dir/a b.jpg[/s] [s]clip.ogg[/s] [s]doc.pdf[/s]",
         "<div class=\"m0\">../../etc/passwd.png http://x/y.png <img src=\"dir/a%20b.jpg\" alt=\"dir/a b.jpg\"> "
         "<a class=\"sound\" href=\"clip.ogg\">clip.ogg</a> <a class=\"file\" href=\"doc.pdf\">doc.pdf</a></div>"},
        {"[url]http://example.com[/url]", "<div class=\"m0\"><span class=\"url\">http://example.com</span></div>"},
        {"[trn]t[/trn] [!trs]s[/!trs] [ex]e[/ex] [com]c[/com] [p]p[/p] [t]t[/t] [*]x[/*] [']a[/']",
         "<div class=\"m0\"><span class=\"trn\">t</span> <span class=\"trs\">s</span> <span class=\"ex\">e</span> "
         "<span class=\"com\">c</span> <span class=\"p\">p</span> <span class=\"t\">t</span> "
         "<span class=\"sec\">x</span> <span class=\"stress\">a</span></div>"},
        {"[lang id=1049]ru[/lang] [lang name=\"Chinese\"]zh[/lang]",
         "<div class=\"m0\"><span class=\"lang\">ru</span> <span class=\"lang\" lang=\"zh\">zh</span></div>"},
        {"[unknown]text[/unknown] [b]never closed", "<div class=\"m0\">text <b>never closed</b></div>"},
        {"\\[b\\] \\~ ~ [ unclosed", "<div class=\"m0\">[b] ~ head [ unclosed</div>"},
        {"<<link>> <<open", "<div class=\"m0\"><a href=\"bword://link\">link</a> &lt;&lt;open</div>"},
        {"[sub]1[/sub][sup]2[/sup][br]", "<div class=\"m0\"><sub>1</sub><sup>2</sup><br></div>"},
        {"<img src=x onerror=alert(1)>", "<div class=\"m0\">&lt;img src=x onerror=alert(1)&gt;</div>"},
    };
    // "head" is the headword that replaces "~", while "\~" stays a tilde.
    for (const Case &c : cases) EXPECT_EQ(BodyToHtml({c.Line}, "head"), c.Html) << c.Line;
}

// Input that is no dictionary must be refused with a reason; a dictionary with odd spots must open
// and lose no more than those.
TEST(DslReader, RefusesOrSkipsWhatItCannotRead) {
    TempFolder dir;
    std::string error;
    EXPECT_FALSE(OpenDsl(dir.Write("empty.dsl", ""), &error));
    EXPECT_NE(error.find("not a DSL"), std::string::npos) << error;
    EXPECT_FALSE(OpenDsl(dir.Write("text.dsl", "just text\n\tno header\n"), &error));
    EXPECT_FALSE(OpenDsl((dir.Dir / "missing.dsl").string(), &error));
    EXPECT_NE(error.find("missing.dsl"), std::string::npos) << error;
    // Odd but readable: an odd byte count in UTF-16, a line longer than
    // lines may be, bytes that are not UTF-8, a body before any headword.
    const std::string odd = std::string("\xFF\xFE") + Encode("#NAME \"x\"\nw\n\tb\n", "UTF-16LE") + "\x41";
    auto reader = OpenDsl(dir.Write("odd.dsl", odd), &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(Headwords(*reader).size(), 1u);
    // The first body has no headword and is skipped. The line of 3 MiB is cut to 1 MiB, and its
    // rest must not turn up as another headword, so two are left.
    const std::string huge = "#NAME \"x\"\n\torphan body\n" + std::string(3 << 20, 'a') + "\n\tlong\nb\xFF\xFE\n\tok\n";
    reader = OpenDsl(dir.Write("huge.dsl", huge), &error);
    ASSERT_TRUE(reader) << error;
    const std::vector<Found> found = Headwords(*reader);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Key.size(), 1u << 20);  // cut
    // Each of the two bad bytes becomes one replacement character, U+FFFD, which takes three bytes
    // in UTF-8.
    EXPECT_EQ(found[1].Key, "b\xEF\xBF\xBD\xEF\xBF\xBD");
    const auto b = reader->Read(found[1].Ref, &error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(b->Body, "<div class=\"m0\">ok</div>");
    // Adding 5 changes the low bits alone, so the ref still names the article "b" but a headword
    // number it does not have.
    EXPECT_FALSE(reader->Read(found[1].Ref + 5, &error));  // a headword the article lacks
    EXPECT_FALSE(reader->Read(~0ull, &error));             // past the end
}
