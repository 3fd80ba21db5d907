// The three result handlers over real files in a temporary program folder:
// pages byte for byte, when a page is written at all, which file it goes to.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/core/FileError.h"
#include "present/NearestWords.h"
#include "present/ResultPage.h"
#include "tests/present/PresentTestUtil.h"
#include "tests/support/FileSizeLimit.h"

namespace {

// Feeds small result lists to the handlers and compares the files they leave with the expected
// bytes. A handler composes the page from the input and the list, the writer saves it to whichever
// of the two files was not used last, and the completion callback then says whether the query is
// finished. With an empty list the callback decides first whether a page is written at all. The
// fixture gives each test a new folder and a new writer, so file alternation starts afresh at
// result0. The tests without the fixture cover the parts below the handlers: choosing and writing
// the file, reading the template, and collecting suggested words.
class ResultPages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        input.ModelText = kFixtureTemplate;
        input.QueryText = QStringLiteral("apple");
        input.ResultFile0 = dir.filePath("result0.html");
        input.ResultFile1 = dir.filePath("result1.html");
        input.ContentHeight = ContentHeight(444);
    }

    // A completion callback with a fixed answer, for tests where it does not matter when or how
    // often it is asked.
    static std::function<bool()> Reports(bool done) {
        return [done] { return done; };
    }

    QTemporaryDir dir;
    TPageInput input;
    // Remembers the file last used across calls and across handlers, so the order of calls within
    // a test decides which path comes back.
    TResultPageWriter writer;
};

TEST_F(ResultPages, DictionaryPageWithEmptyExplainAndEngineWithoutItems) {
    const TDictInfoList list{
        {QStringLiteral("词典A"),
         {{QStringLiteral("n."), {QStringLiteral("苹果"), QStringLiteral("苹果树")}}, {QStringLiteral("v."), {}}}},
        {QStringLiteral("B"), {}},
    };
    const THandledResult r = HandleDictResult(writer, input, list, Reports(true));
    EXPECT_TRUE(r.Written);
    EXPECT_TRUE(r.Complete);
    EXPECT_EQ(r.Path, input.ResultFile0);
    // "v." has no meanings and still gets its empty list; B has no items and still gets a button
    // and a body, so btnN and bodyN stay paired. The bodies end with a line break of their own and
    // the template line adds another, hence the empty line before the script.
    EXPECT_EQ(
        FileBytes(r.Path),
        SavedPage(Lines({
            "<h1 id=\"header\">apple</h1>",
            "<ul><li class=\"fl font_blue\" id=\"btn0\">词典A</li><li class=\"fl font_blue\" id=\"btn1\">B</li></ul>",
            "<div class=\"tab_div fl\" style=\"display: block;\" id=\"body0\">",
            "  <div class=\"tab_content\" style=\"height:364px\">",
            "    <span class=\"font_999 fontb font12\">n.</span>",
            "    <ul class=\"tab_c_ul font14 font_black margintop10\" style=\"line-height: 25px;\">",
            "      <span class=\"ec_mean\">&nbsp;苹果</span>",
            "      <span class=\"ec_mean\">&nbsp;苹果树</span>",
            "    </ul>",
            "    <div class=\"clear\"></div>",
            "    <span class=\"font_999 fontb font12\">v.</span>",
            "    <ul class=\"tab_c_ul font14 font_black margintop10\" style=\"line-height: 25px;\">",
            "    </ul>",
            "    <div class=\"clear\"></div>",
            "  </div>",
            "</div>",
            "<div class=\"tab_div fl\" style=\"display: block;\" id=\"body1\">",
            "  <div class=\"tab_content\" style=\"height:364px\">",
            "  </div>",
            "</div>",
            "",
            "<script>tab.addTab($('btn0'), $('body0'));tab.addTab($('btn1'), $('body1'));</script>",
        })));
}

TEST_F(ResultPages, ExamplePageNumbersSentencesAnewInEveryTab) {
    const TSentInfoList list{
        {QStringLiteral("E1"), {{"s1", "t1"}, {"s2", "t2"}}},
        {QStringLiteral("E2"), {{"s3", "t3"}}},
    };
    input.ContentHeight = -10;  // written as it is, never clamped
    // The library is not done, but there are results: the page is written anyway and only Complete
    // stays false.
    const THandledResult r = HandleExamResult(writer, input, list, Reports(false));
    EXPECT_TRUE(r.Written);
    EXPECT_FALSE(r.Complete);
    // s3 is the third sentence overall but the first of E2, so it is numbered 1 again. The bodies
    // are written hidden, and the page's script has to show one.
    EXPECT_EQ(
        FileBytes(r.Path),
        SavedPage(Lines({
            "<h1 id=\"header\">apple</h1>",
            "<ul><li class=\"fl font_blue\" id=\"btn0\">E1</li><li class=\"fl font_blue\" id=\"btn1\">E2</li></ul>",
            "<div class=\"tab_div fl\" style=\"display: none;\" id=\"body0\">",
            "  <div class=\"tab_content\" style=\"height:-10px\">",
            "    <ul class=\"tab_c_ul font14 font_black margintop10\" style=\"line-height: 25px;\">",
            "      <span class=\"ec_mean\"><b><span class=\"show_num\">1.</span>&nbsp;s1</b></span>",
            "      <span class=\"ec_mean\">&nbsp;t1</span>",
            "    </ul>",
            "    <div class=\"clear\"></div>",
            "    <ul class=\"tab_c_ul font14 font_black margintop10\" style=\"line-height: 25px;\">",
            "      <span class=\"ec_mean\"><b><span class=\"show_num\">2.</span>&nbsp;s2</b></span>",
            "      <span class=\"ec_mean\">&nbsp;t2</span>",
            "    </ul>",
            "    <div class=\"clear\"></div>",
            "  </div>",
            "</div>",
            "<div class=\"tab_div fl\" style=\"display: none;\" id=\"body1\">",
            "  <div class=\"tab_content\" style=\"height:-10px\">",
            "    <ul class=\"tab_c_ul font14 font_black margintop10\" style=\"line-height: 25px;\">",
            "      <span class=\"ec_mean\"><b><span class=\"show_num\">1.</span>&nbsp;s3</b></span>",
            "      <span class=\"ec_mean\">&nbsp;t3</span>",
            "    </ul>",
            "    <div class=\"clear\"></div>",
            "  </div>",
            "</div>",
            "",
            "<script>tab.addTab($('btn0'), $('body0'));tab.addTab($('btn1'), $('body1'));</script>",
        })));
}

TEST_F(ResultPages, TextPageHasOneTabLabelledWithTheQuery) {
    input.QueryText = QStringLiteral("Tom & \"Jerry\" <3");
    // Three texts share one tab. Their headings appear only inside the body, and the number span
    // stays empty, unlike on the example page.
    const TtextInfoList list{{"T1", "x1"}, {"T2", "x2"}, {"T3", "x3"}};
    const THandledResult r = HandleTextResult(writer, input, list, Reports(true));
    EXPECT_TRUE(r.Complete);
    QString page = Lines({
        "<h1 id=\"header\">Tom &amp; &quot;Jerry&quot; &lt;3</h1>",
        "<ul><li class=\"fl font_blue\" id=\"btn0\">Tom &amp; &quot;Jerry&quot; &lt;3</li></ul>",
        "<div class=\"tab_div fl\" style=\"display: block;\" id=\"body0\">",
        "  <div class=\"tab_content\" style=\"height:364px\">",
    });
    for (const char *n : {"1", "2", "3"}) {
        page += Lines({
                          "    <ul class=\"tab_c_ul font14 font_black margintop10\" style=\"line-height: 25px;\">",
                          "      <span class=\"ec_mean\"><b><span class=\"show_num\"></span>&nbsp;T@</b></span>",
                          "      <span class=\"ec_mean\">&nbsp;x@</span>",
                          "    </ul>",
                          "    <div class=\"clear\"></div>",
                      })
                    .replace(u'@', QLatin1String(n));
    }
    page += Lines({"  </div>", "</div>", "", "<script>tab.addTab($('btn0'), $('body0'));</script>"});
    EXPECT_EQ(FileBytes(r.Path), SavedPage(page));
}

TEST_F(ResultPages, LineBreaksInsideTextsAreSavedAsCrLf) {
    input.QueryText = QStringLiteral("q1\nq2");
    // The inputs mix a lone CR, a lone LF and a full pair. The pair in "y1\r\nz1" must stay one
    // break and not turn into two.
    const QByteArray saved = FileBytes(HandleTextResult(writer, input, {{"T\rU", "x1\ny1\r\nz1"}}, Reports(true)).Path);
    for (const char *part : {"<h1 id=\"header\">q1\r\nq2</h1>", "id=\"btn0\">q1\r\nq2</li>", "&nbsp;T\r\nU</b>",
                             "&nbsp;x1\r\ny1\r\nz1</span>"})
        EXPECT_TRUE(saved.contains(part)) << part;
    // If there are as many LF as CR LF, no LF stands alone; the next line shows the same for CR.
    // Together they prove that the file holds complete pairs only.
    EXPECT_EQ(saved.count("\n"), saved.count("\r\n"));
    EXPECT_EQ(saved.count("\r"), saved.count("\r\n"));
}

TEST_F(ResultPages, NoResultPageOnlyOnceTheLibraryIsDone) {
    int asked = 0;
    // Counts the questions as well as answering no: with an empty list the answer decides whether
    // a page is written, so a handler cannot skip asking.
    const auto notYet = [&] {
        ++asked;
        return false;
    };
    // Empty and not complete: nothing written, the status stays.
    for (const THandledResult &r :
         {HandleTextResult(writer, input, {}, notYet), HandleDictResult(writer, input, {}, notYet),
          HandleExamResult(writer, input, {}, notYet)}) {
        EXPECT_FALSE(r.Written);
        EXPECT_FALSE(r.Complete);
    }
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(QFileInfo::exists(input.ResultFile0));
    EXPECT_FALSE(QFileInfo::exists(input.ResultFile1));
    // A call that writes nothing must not use up a turn either, which is why the page written next
    // still goes to result0.
    EXPECT_TRUE(writer.CurResultFile().isEmpty());

    const THandledResult r = HandleDictResult(writer, input, {}, Reports(true));
    EXPECT_TRUE(r.Written);
    EXPECT_TRUE(r.Complete);
    EXPECT_EQ(r.Path, input.ResultFile0);
    // Unlike a normal page, the button is already marked as current and the content area has no
    // inline height, so ContentHeight plays no part. The body brings no line break of its own, so
    // no empty line precedes the script.
    EXPECT_EQ(FileBytes(r.Path),
              SavedPage(Lines({
                  "<h1 id=\"header\">apple</h1>",
                  "<ul><li class=\"fl font_blue tab_current font_black\" id=\"btn0\">Sorry!</li></ul>",
                  "<div class=\"tab_div fl\" style=\"display: block;\" id=\"body0\"><div class=\"tab_content\"><b "
                  "class=\"wdEnenWord\">未找到相关翻译结果！</b></div></div>",
                  "<script>tab.addTab($('btn0'), $('body0'));</script>",
              })));
    EXPECT_EQ(CompletedStatusText(), QStringLiteral("翻译完成."));
}

TEST_F(ResultPages, CompletionIsAskedAfterThePageIsWritten) {
    bool writtenWhenAsked = false;
    // Looks at the disk at the moment it is called. If a handler asked before writing, the file
    // would not exist yet and the flag would stay false.
    const auto done = [&] {
        writtenWhenAsked = QFileInfo::exists(input.ResultFile0);
        return true;
    };
    EXPECT_TRUE(HandleTextResult(writer, input, {{"T", "x"}}, done).Complete);
    EXPECT_TRUE(writtenWhenAsked);
}

TEST_F(ResultPages, FilesAlternateAcrossKinds) {
    EXPECT_EQ(HandleTextResult(writer, input, {{"T", "text"}}, Reports(false)).Path, input.ResultFile0);
    EXPECT_EQ(HandleDictResult(writer, input, {{"D", {}}}, Reports(false)).Path, input.ResultFile1);
    // The no-result page takes its turn like any other: text went to result0, the dictionary page
    // to result1, so this one overwrites result0.
    EXPECT_EQ(HandleExamResult(writer, input, {}, Reports(true)).Path, input.ResultFile0);
    EXPECT_EQ(writer.CurResultFile(), input.ResultFile0);
    // Each file holds the page last written to it.
    EXPECT_TRUE(FileBytes(input.ResultFile0).contains("Sorry!"));
    EXPECT_TRUE(FileBytes(input.ResultFile1).contains("id=\"btn0\">D</li>"));
    // An empty, unfinished list writes nothing and does not flip.
    EXPECT_FALSE(HandleDictResult(writer, input, {}, Reports(false)).Written);
    // result0 is still the current file because the call before wrote nothing, so result1 is next.
    EXPECT_EQ(HandleDictResult(writer, input, {{"D", {}}}, Reports(false)).Path, input.ResultFile1);
}

TEST(ContentHeight, LeavesEightyPixelsForHeaderAndTabs) {
    EXPECT_EQ(ContentHeight(ResultBrowserDesignHeight), 364);  // the window at its design size
    EXPECT_EQ(ContentHeight(1000), 920);
    // 50 - 80 = -30 is passed on as it is; a caller that needs a lower bound has to set one
    // itself.
    EXPECT_EQ(ContentHeight(50), -30);  // not clamped
}

TEST(NextResultFile, FlipsIgnoringCase) {
    // With no current file yet, the first one is chosen.
    EXPECT_EQ(NextResultFile("", "/p/result0.html", "/p/result1.html"), "/p/result0.html");
    // The path differs from result0 only in case and counts as the same file, so result1 follows.
    // A comparison by exact case would return result0, the file in use.
    EXPECT_EQ(NextResultFile("/P/RESULT0.HTML", "/p/result0.html", "/p/result1.html"), "/p/result1.html");
    EXPECT_EQ(NextResultFile("/p/result1.html", "/p/result0.html", "/p/result1.html"), "/p/result0.html");
    // A path that is neither of the two is treated like none at all.
    EXPECT_EQ(NextResultFile("/elsewhere.html", "/p/result0.html", "/p/result1.html"), "/p/result0.html");
}

TEST_F(ResultPages, FailedWriteNamesTheFileAndTheNextPageGoesToTheOtherFile) {
    // A folder where result0.html should be: the page cannot be created.
    ASSERT_TRUE(QDir(dir.path()).mkdir("result0.html"));
    try {
        HandleTextResult(writer, input, {{"T", "x"}}, Reports(true));
        FAIL() << "no error";
    } catch (const EFileError &e) {
        // The message shows the path with the platform's separators, so the expected path is
        // converted before the search.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(input.ResultFile0))) << e.what();
    }
    // The writer moves on to result0 even though writing it failed. This is what sends the next
    // page to result1 and not to the blocked name again.
    EXPECT_EQ(writer.CurResultFile(), input.ResultFile0);
    const THandledResult r = HandleTextResult(writer, input, {{"T", "x"}}, Reports(true));
    EXPECT_EQ(r.Path, input.ResultFile1);
    EXPECT_TRUE(QFileInfo::exists(input.ResultFile1));
}

TEST(WriteResultPage, RefusesAndKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString readOnly = dir.filePath("ro.html");
    // Also creates the file that must survive. The caller passes plain text; the UTF-8 mark
    // checked at the end is added by WriteResultPage.
    WriteResultPage(readOnly, "old\r\n");
    QFile(readOnly).setPermissions(QFileDevice::ReadOwner);
    const QString noFolder = dir.filePath("missing/result0.html");
    // Two ways to fail: a file that exists but may not be written, and a folder that does not
    // exist and is not created on the way.
    for (const QString &path : {readOnly, noFolder}) {
        try {
            WriteResultPage(path, "new\r\n");
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const EFileError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(path))) << e.what();
        }
    }
    EXPECT_EQ(FileBytes(readOnly), QByteArray("\xEF\xBB\xBFold\r\n"));
    EXPECT_FALSE(QFileInfo::exists(noFolder));
}

TEST(WriteResultPage, EmptyTemplateGivesTheMarkAlone) {
    QTemporaryDir dir;
    TResultPageWriter writer;
    // In order: template, query, the two result files and the content height. Only the template is
    // empty, so nothing of the query or the list can reach the page.
    const TPageInput input{QString(), QStringLiteral("q"), dir.filePath("a.html"), dir.filePath("b.html"), 364};
    const THandledResult r = HandleTextResult(writer, input, {{"T", "x"}}, [] { return true; });
    // The composed text is empty, yet the file is still written and holds just the three bytes of
    // the mark.
    EXPECT_EQ(FileBytes(r.Path), QByteArray("\xEF\xBB\xBF"));
}

// ---- the template file ----

struct TemplateCase {
    const char *name;
    // The raw file content. It is a QByteArray because the UTF-16 and NUL cases contain zero
    // bytes, which would end a C string.
    QByteArray bytes;
    // The decoded text with its line breaks turned into CR LF, including one after the last line.
    QString expected;
};

TEST(ReadTemplate, EncodingsLineBreaksAndNul) {
    // Has no break at its end, so the extra "\r\n" in the expected texts is the one ReadTemplate
    // adds.
    const QString text = QStringLiteral("<p>中文</p>\r\n$SOURCE$");
    // The NUL case states its length, 9, because the literal would otherwise stop at the zero
    // byte. The text ends right after b, so c and the whole line d are dropped, and b still gets
    // its break. In the mixed case the empty line between c and d has to survive.
    const TemplateCase cases[] = {
        {"UTF-16LE mark",
         QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2),
         QStringLiteral("<p>中文</p>\r\n$SOURCE$\r\n")},
        {"UTF-16BE mark",
         [&] {
             QByteArray b("\xFE\xFF", 2);
             // High byte first: 中 is U+4E2D and becomes the bytes 4E 2D.
             for (const QChar c : text) b.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
             return b;
         }(),
         QStringLiteral("<p>中文</p>\r\n$SOURCE$\r\n")},
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), QStringLiteral("<p>中文</p>\r\n$SOURCE$\r\n")},
        {"no mark is UTF-8", text.toUtf8(), QStringLiteral("<p>中文</p>\r\n$SOURCE$\r\n")},
        {"mixed line breaks", QByteArray("a\nb\rc\r\n\r\nd"), QStringLiteral("a\r\nb\r\nc\r\n\r\nd\r\n")},
        {"NUL ends the text", QByteArray("a\r\nb\0c\r\nd", 9), QStringLiteral("a\r\nb\r\n")},
        {"empty file", QByteArray(), QString()},
    };
    QTemporaryDir dir;
    for (const TemplateCase &c : cases) {
        const QString path = dir.filePath("model.html");
        QFile f(path);
        // The cases share one path, so the file is truncated to keep bytes of a longer case out of
        // a shorter one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        // Closed before reading, so that the bytes are on disk and not still in the buffer of f.
        f.close();
        EXPECT_EQ(ReadTemplate(path), c.expected) << c.name;
    }
}

TEST(ReadTemplate, MissingFileNamesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("files/model.html");
    try {
        ReadTemplate(path);
        FAIL() << "no error";
    } catch (const EFileError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(path))) << e.what();
    }
}

// The template we ship meets the contract the composer and the window rely on.
TEST(ShippedTemplate, MeetsTheContract) {
    const QString model = ReadTemplate(QStringLiteral(PELLORA_SOURCE_DIR "/files/model.html"));
    // Exactly once, because the composer fills only the first occurrence; a second one would stay
    // on the page as text.
    for (const char *placeholder : {"$SOURCE$", "$TABBUTTON$", "$TABBODY$", "$TABSCRIPT$"})
        EXPECT_EQ(model.count(QLatin1String(placeholder)), 1) << placeholder;
    // The inserted script looks up the buttons and bodies by id while the page is still being
    // parsed, so both have to come before it.
    EXPECT_LT(model.indexOf("$TABBUTTON$"), model.indexOf("$TABBODY$"));
    EXPECT_LT(model.indexOf("$TABBODY$"), model.indexOf("$TABSCRIPT$"));
    for (const char *needle : {"id=\"header\"", "function $(", "addTab", "function setContentHeight(", "<style>"})
        EXPECT_TRUE(model.contains(QLatin1String(needle))) << needle;
    // The classes the composed markup uses. A name counts as styled only when a space, comma or
    // brace follows it, so a longer class that merely starts with "fl" does not pass for .fl.
    for (const char *cls :
         {"fl", "font_blue", "tab_current", "font_black", "tab_div", "tab_content", "wdEnenWord", "tab_c_ul", "font14",
          "margintop10", "ec_mean", "show_num", "clear", "font_999", "fontb", "font12"})
        EXPECT_TRUE(model.contains(QLatin1Char('.') + QLatin1String(cls) + QLatin1Char(' ')) ||
                    model.contains(QLatin1Char('.') + QLatin1String(cls) + QLatin1Char(',')) ||
                    model.contains(QLatin1Char('.') + QLatin1String(cls) + QLatin1Char('{')))
            << "no style for ." << cls;
    // Self-contained: nothing is fetched from anywhere.
    for (const char *remote : {"http:", "https:", "src=", "@import", "url("})
        EXPECT_FALSE(model.contains(QLatin1String(remote))) << remote;
}

// A full disk: the page is not written, the error names it and the query is
// not reported complete; the page there before stays whole.
TEST_F(ResultPages, AFullDiskFailsThePageInsteadOfLeavingItEmpty) {
    HandleTextResult(writer, input, {{"T", "before"}}, Reports(true));
    // The second page fills result1, so the turn is back at result0, which already holds a page
    // that can be lost.
    HandleTextResult(writer, input, {{"T", "before"}}, Reports(true));
    const QByteArray before = FileBytes(input.ResultFile0);
    ASSERT_FALSE(before.isEmpty());
    TFileSizeLimit limit(64);
    try {
        HandleTextResult(writer, input, {{"T", "after"}}, Reports(true));
        FAIL() << "no error";
    } catch (const EFileError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(input.ResultFile0))) << e.what();
    }
    // Equal bytes mean that the old page was neither emptied nor partly overwritten by the failed
    // attempt.
    EXPECT_EQ(FileBytes(input.ResultFile0), before);
}

}  // namespace

// A dictionary query that found nothing but words the user probably meant:
// their page in place of "Sorry!", each word a link that names it exactly.
TEST_F(ResultPages, NearestWordsReplaceTheNoResultPage) {
    input.QueryText = QStringLiteral("recieve");
    // A plain word, one with characters that are special in both links and HTML, and one outside
    // ASCII.
    const QStringList words{QStringLiteral("receive"), QStringLiteral("a&b <c>"), QStringLiteral("中国")};
    // Not before the library is done, and never over results.
    EXPECT_FALSE(HandleDictResult(writer, input, {}, Reports(false), words).Written);
    // The same words are passed along with a result, and the result wins: the suggestion heading
    // must not appear.
    EXPECT_FALSE(FileBytes(HandleDictResult(writer, input, {{"D", {}}}, Reports(true), words).Path)
                     .contains(QStringLiteral("你是不是要找").toUtf8()));

    const QString page = QString::fromUtf8(FileBytes(HandleDictResult(writer, input, {}, Reports(true), words).Path));
    EXPECT_FALSE(page.contains(QStringLiteral("Sorry!")));
    EXPECT_TRUE(page.contains(QStringLiteral("未找到“recieve”，你是不是要找："))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"pellora:dict?q=receive\">receive</a>"))) << page.toStdString();
    // The word is encoded twice, for two readers. In the link & becomes %26, as a bare one would
    // end the value of q; in the visible text it becomes &amp;.
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"pellora:dict?q=a%26b%20%3Cc%3E\">a&amp;b &lt;c&gt;</a>"))) << page.toStdString();
    // Reading the link back must give the exact word, since the link is all that a click hands
    // over.
    for (const QString &w : words) EXPECT_EQ(WordOfNearestLink(NearestWordLink(w)), w);
    // A link of another scheme yields an empty word, even though it has a q of its own.
    EXPECT_TRUE(WordOfNearestLink(QStringLiteral("https://example.org/?q=x")).isEmpty());
    // A pattern lists what it matched.
    input.QueryText = QStringLiteral("colo?r");
    EXPECT_TRUE(QString::fromUtf8(FileBytes(HandleDictResult(writer, input, {}, Reports(true), {"colour"}).Path))
                    .contains(QStringLiteral("与“colo?r”匹配的词：")));
}

TEST(NearestWords, ReadFromTheDocumentsOfTheQueryTheyBelongTo) {
    TNearestWordsBox box;
    const QString doc = QStringLiteral(
        R"({"Successed":false,"EngineName":"ECDICT","result":[],"Suggest":{"Text":"recieve","Words":["receive","deceive","receive",3,""]}})");
    box.Take(doc);
    // The list has "receive" twice, the number 3 and an empty string; what remains is two words in
    // the order they first appeared. Blanks around the query do not matter.
    EXPECT_EQ(box.For(QStringLiteral(" recieve ")), (QStringList{"receive", "deceive"}));
    // Another engine's words join; a later query's words replace them.
    box.Take(QStringLiteral(R"({"Suggest":{"Text":"recieve","Words":["relieve","deceive"]}})"));
    // "deceive" is already there and keeps its place; only "relieve" is added at the end.
    EXPECT_EQ(box.For(QStringLiteral("recieve")), (QStringList{"receive", "deceive", "relieve"}));
    // The words belong to the query they were suggested for and are not offered for another one.
    EXPECT_TRUE(box.For(QStringLiteral("other")).isEmpty());
    // Documents without the member, or not JSON at all, change nothing.
    for (const char *other : {R"({"Successed":true,"result":[]})", "not json", R"({"Suggest":{"Words":["x"]}})",
                              R"({"Suggest":"receive"})"})
        box.Take(QString::fromUtf8(other));
    // One of these documents has words but no query text, another a string where an object is
    // expected. They are ignored and do not clear the three words already held.
    EXPECT_EQ(box.For(QStringLiteral("recieve")).size(), 3);
    box.Clear();
    EXPECT_TRUE(box.For(QStringLiteral("recieve")).isEmpty());
}
