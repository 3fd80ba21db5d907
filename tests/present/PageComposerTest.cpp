// Page text from a template: placeholders, escaping and line breaks.
#include <gtest/gtest.h>

#include "present/PageComposer.h"
#include "tests/present/PresentTestUtil.h"

namespace {

const TPageFragments kFragments{QStringLiteral("<li id=\"btn0\">B</li>"), QStringLiteral("<div id=\"body0\"></div>"),
                                QStringLiteral("tab.addTab($('btn0'), $('body0'));")};

TEST(HtmlEscape, OnlyTheFourCharacters) {
    EXPECT_EQ(HtmlEscape(QStringLiteral("a&b<c>d\"e'f &amp; 中")),
              QStringLiteral("a&amp;b&lt;c&gt;d&quot;e'f &amp;amp; 中"));
    EXPECT_EQ(WaitingPageHtml(QStringLiteral("<abc>")), QStringLiteral("<BR><h4>&nbsp;&nbsp;&lt;abc&gt;</h4>"));
    EXPECT_EQ(ContentHeight(444), 364);
}

TEST(ComposePage, FillsTheTemplate) {
    EXPECT_EQ(ComposePage(kFixtureTemplate, QStringLiteral("a<b"), kFragments),
              Lines({"<h1 id=\"header\">a&lt;b</h1>", "<ul><li id=\"btn0\">B</li></ul>", "<div id=\"body0\"></div>",
                     "<script>tab.addTab($('btn0'), $('body0'));</script>"}));
    // Absent placeholders leave the text as it is; the last line gets its break.
    EXPECT_EQ(ComposePage(QStringLiteral("<p>$TABBODY$</p>"), QStringLiteral("q"), kFragments),
              QStringLiteral("<p><div id=\"body0\"></div></p>\r\n"));
    EXPECT_EQ(ComposePage(QString(), QStringLiteral("q"), kFragments), QString());
}

TEST(ComposePage, EveryLineBreakBecomesCrLf) {
    const TPageFragments f{QStringLiteral("b1\nb2"), QStringLiteral("d1\rd2\r\n"), QStringLiteral("s1\n\ns2")};
    EXPECT_EQ(
        ComposePage(QStringLiteral("$SOURCE$|$TABBUTTON$|$TABBODY$|$TABSCRIPT$\n"), QStringLiteral("q1\nq2\r"), f),
        QStringLiteral("q1\r\nq2\r\n|b1\r\nb2|d1\r\nd2\r\n|s1\r\n\r\ns2\r\n"));
    // A query ending with CR followed by the template's own line break keeps both.
    EXPECT_EQ(ComposePage(QStringLiteral("$SOURCE$\r\nx"), QStringLiteral("q\r"), {}),
              QStringLiteral("q\r\n\r\nx\r\n"));
}

TEST(ComposePage, PlaceholdersInsideInsertedTextsStayAsTyped) {
    // The query reads like a placeholder and comes before the template's own.
    EXPECT_EQ(ComposePage(kFixtureTemplate, QStringLiteral("$TABBUTTON$"), kFragments),
              Lines({"<h1 id=\"header\">$TABBUTTON$</h1>", "<ul><li id=\"btn0\">B</li></ul>",
                     "<div id=\"body0\"></div>", "<script>tab.addTab($('btn0'), $('body0'));</script>"}));
    // An engine name reads "$TABBODY$": its button shows it, the bodies land in place.
    const TDictInfoList list{{QStringLiteral("$TABBODY$"), {}}, {QStringLiteral("$TABSCRIPT$ & $SOURCE$"), {}}};
    const QString page = ComposePage(kFixtureTemplate, QStringLiteral("w"), BuildDictFragments(list, 364));
    EXPECT_TRUE(page.startsWith(Lines({
        "<h1 id=\"header\">w</h1>",
        "<ul><li class=\"fl font_blue\" id=\"btn0\">$TABBODY$</li><li class=\"fl font_blue\" id=\"btn1\">$TABSCRIPT$ "
        "&amp; $SOURCE$</li></ul>",
        "<div class=\"tab_div fl\" style=\"display: block;\" id=\"body0\">",
    }))) << page.toStdString();
    EXPECT_TRUE(page.endsWith(
        QStringLiteral("<script>tab.addTab($('btn0'), $('body0'));tab.addTab($('btn1'), $('body1'));</script>\r\n")));
}

// The document a frame's srcdoc attribute holds, as the browser reads it.
QString SrcDoc(const QString &body) {
    const qsizetype start = body.indexOf(QLatin1String("srcdoc=\""));
    if (start < 0) return {};
    const qsizetype from = start + 8, end = body.indexOf(u'"', from);
    QString doc = body.mid(from, end - from);
    for (const auto &[ref, c] : {std::pair{"&#10;", "\n"}, {"&#13;", "\r"}, {"&quot;", "\""}, {"&lt;", "<"},
                                 {"&gt;", ">"}, {"&amp;", "&"}})
        doc.replace(QLatin1String(ref), QLatin1String(c));
    return doc;
}

TEST(BuildDictFragments, ARichBodyFillsItsTabWithAFrameOfItsOwn) {
    TDictResult plain{QStringLiteral("Plain"), {{QStringLiteral("n."), {QStringLiteral("a & b")}, {}}}};
    TDictResult rich{QStringLiteral("Rich"),
                     {{QStringLiteral("apple <1>"), {QStringLiteral("text")},
                       QStringLiteral("<p class=\"x\">a &amp; \"b\"</p>\n<pre>l1\r\nl2</pre>")},
                      {QStringLiteral("n."), {QStringLiteral("one <m>"), QStringLiteral("two")}, {}}}};
    const TPageFragments both = BuildDictFragments({plain, rich}, 300);
    // A tab without a rich body is made as ever.
    const TPageFragments alone = BuildDictFragments({plain}, 300);
    ASSERT_TRUE(both.TabBodies.startsWith(alone.TabBodies));
    const QString body = both.TabBodies.mid(alone.TabBodies.size());
    EXPECT_EQ(body, Lines({"<div class=\"tab_div fl\" style=\"display: block;\" id=\"body1\">",
                           "  <div class=\"tab_content\" style=\"height:300px; display: flex; flex-direction: column\">",
                           body.section(QLatin1String("\r\n"), 2, 2).toStdString().c_str(), "  </div>", "</div>"}));
    const QString frame = body.section(QLatin1String("\r\n"), 2, 2);
    EXPECT_TRUE(frame.startsWith(QLatin1String("    <iframe class=\"rich_body\" sandbox=\"allow-same-origin\" ")))
        << frame.toStdString();
    EXPECT_TRUE(frame.endsWith(QLatin1String("\"></iframe>")));
    const QString doc = SrcDoc(frame);
    // The frame's policy: files of the program's scheme only, never the network.
    EXPECT_TRUE(doc.contains(QLatin1String("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                                           "img-src pellora-dict:; media-src pellora-dict:;")))
        << doc.toStdString();
    // The rich body as it came, the labels and plain meanings escaped.
    EXPECT_TRUE(doc.contains(QLatin1String(
        "<span class=\"pellora-head\">apple &lt;1&gt;</span><div class=\"pellora-article\"><p class=\"x\">a &amp; "
        "\"b\"</p>\n<pre>l1\r\nl2</pre></div>")))
        << doc.toStdString();
    EXPECT_TRUE(doc.contains(QLatin1String("<div class=\"pellora-lines\">one &lt;m&gt;<br>two<br></div>")));
    // A lone rich article goes without a label: it names its headword itself.
    const TDictResult lone{QStringLiteral("Rich"), {rich.Items.front()}};
    const QString loneDoc = SrcDoc(BuildDictFragments({lone}, 300).TabBodies.section(QLatin1String("\r\n"), 2, 2));
    EXPECT_TRUE(loneDoc.contains(QLatin1String("<div class=\"pellora-entry\"><div class=\"pellora-article\">")))
        << loneDoc.toStdString();
    EXPECT_FALSE(loneDoc.contains(QLatin1String("pellora-head\">"))) << loneDoc.toStdString();
    EXPECT_EQ(both.TabScript, QStringLiteral("tab.addTab($('btn0'), $('body0'));tab.addTab($('btn1'), $('body1'));"));
}

TEST(ComposePage, OnlyTheFirstOccurrenceInTheTemplate) {
    const QString model = Lines({"$SOURCE$ $TABSCRIPT$", "$SOURCE$ $TABBODY$ $TABBUTTON$", "$TABBUTTON$"});
    EXPECT_EQ(ComposePage(model, QStringLiteral("q"), kFragments),
              Lines({"q tab.addTab($('btn0'), $('body0'));", "$SOURCE$ <div id=\"body0\"></div> <li id=\"btn0\">B</li>",
                     "$TABBUTTON$"}));
    // Overlapping placeholders: the one filled first takes the shared dollar sign.
    EXPECT_EQ(ComposePage(QStringLiteral("$SOURCE$TABBODY$"), QStringLiteral("q"), kFragments),
              QStringLiteral("qTABBODY$\r\n"));
}

}  // namespace
