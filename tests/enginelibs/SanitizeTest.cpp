// Dictionary HTML made safe: what stays, what goes, and the tricks that try
// to bring a script or an outside address past the rules.
#include <gtest/gtest.h>

#include "enginelibs/userdict/Sanitize.h"

using pellora::userdict::SanitizeCss;
using pellora::userdict::SanitizeHtml;

// The expected strings also fix the normal form of the output: tag and attribute names in lower
// case, values in double quotes, and a blank before the slash of a self-closed tag.
TEST(Sanitize, KeepsFormattingAndDictionaryAddresses) {
    struct Case {
        std::string In, Out;
    };
    const std::vector<Case> cases = {
        {"<b>bold</b> <I CLASS=x>it</I> &amp; &lt;", "<b>bold</b> <i class=\"x\">it</i> &amp; &lt;"},
        {"<div style=\"color:red; margin-left:1em\">x</div>", "<div style=\"color:red; margin-left:1em\">x</div>"},
        {"<table border=1><tr><td colspan=2>c</td></tr></table>",
         "<table border=\"1\"><tr><td colspan=\"2\">c</td></tr></table>"},
        {"<img src=\"img/a.png\" alt='a'/>", "<img src=\"img/a.png\" alt=\"a\" />"},
        {"<img src=\"\\img\\a.png\">", "<img src=\"/img/a.png\">"},
        {"<a href=\"entry://apple\">a</a> <a href=\"bword://pear%20tree\">p</a> <a href=\"#top\">t</a>",
         "<a href=\"entry://apple\">a</a> <a href=\"bword://pear%20tree\">p</a> <a href=\"#top\">t</a>"},
        {"<a href=\"sound://us/apple.mp3\">play</a>", "<a href=\"us/apple.mp3\">play</a>"},
        {"<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\">",
         "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\">"},
        {"<style>.a{color:red}</style>", "<style>.a{color:red}</style>"},
        {"<ruby>漢<rt>かん</rt></ruby> <unknown>kept text</unknown>", "<ruby>漢<rt>かん</rt></ruby> kept text"},
        {"a < b > c", "a &lt; b &gt; c"},
        {"<!-- gone --><!DOCTYPE html>x", "x"},
    };
    // The whole output is compared, so even a change in spacing or quoting fails a row. The input
    // is printed to tell which one.
    for (const Case &c : cases) EXPECT_EQ(SanitizeHtml(c.In), c.Out) << c.In;
}

// Refusal takes three forms here. Scripts, frames, forms, svg and math go with their content; a
// link keeps its tag and text but loses href; a picture whose address is refused goes altogether.
TEST(Sanitize, DropsScriptsHandlersFramesFormsAndOutsideAddresses) {
    struct Case {
        std::string In, Out;
    };
    // Several rows hide an address that must be decoded before it is judged.
    // "java&#115;cript&colon;" becomes "javascript:" once the entities are read, the CSS escape in
    // "u\72l(" stands for r and gives "url(", and "/\host" counts as "//host". The functions
    // expression and image-set are not cut out but get an "x-" in front, which leaves a name
    // browsers don't know.
    const std::vector<Case> cases = {
        {"a<script>alert(1)</script>b", "ab"},
        {"a<SCRIPT type=x>alert('</b>')</SCRIPT >b", "ab"},
        {"a<script>never closed", "a"},
        {"<img src=x onerror=\"alert(1)\" ONLOAD=y>", "<img src=\"x\">"},
        {"<iframe src=\"a.html\">in</iframe><object data=x>o</object><embed src=x><form><input name=a></form>t", "t"},
        {"<a href=\"http://example.com/\">h</a><a href=\"HTTPS://x\">s</a><a href=\"//host/x\">p</a>",
         "<a>h</a><a>s</a><a>p</a>"},
        {"<a href=\"javascript:alert(1)\">j</a><a href=\"java&#115;cript&colon;alert(1)\">k</a>", "<a>j</a><a>k</a>"},
        {"<a href=\" jav\tascript:x\">w</a><a href=\"/\\host/x\">b</a>", "<a>w</a><a>b</a>"},
        {"<img src=\"data:image/png;base64,AAAA\"><img src=\"file:///etc/passwd\">", ""},
        // Blanks around an address go; inside it they are part of a word or a name.
        {"<a href=\" entry://ice cream\n\">i</a><img src=\"\tmy picture.png \">",
         "<a href=\"entry://ice cream\">i</a><img src=\"my picture.png\">"},
        {"<img src=\"bword://x\">", ""},  // links are for links, not pictures
        {"<link rel=\"stylesheet\" href=\"http://x/s.css\"><link rel=\"import\" href=\"a.html\">", ""},
        {"<base href=\"http://x/\"><meta http-equiv=refresh content=0>t", "t"},
        {"<svg><script>x</script></svg><math>m</math>t", "t"},
        {"<div style=\"background:url(http://x/a.png)\">d</div>", "<div style=\"background:none\">d</div>"},
        {"<div style=\"background:u\\72l(http://x/a.png)\">d</div>", "<div style=\"background:none\">d</div>"},
        {"<div style=\"width:expression(alert(1))\">e</div>", "<div style=\"width:x-expression(alert(1))\">e</div>"},
        {"<style>@import url(http://x/a.css); .a{background:url('img/a.png')}</style>",
         "<style> .a{background:url(\"img/a.png\")}</style>"},
        {"<style>.a{b:c}</style><script>x</script>", "<style>.a{b:c}</style>"},
        // A style element ends at its first end tag, as in a browser.
        {"<style>a::after{content:'</style><script>alert(1)</script>'}</style>",
         "<style>a::after{content:'</style>'}</style>"},
        {"<div style=\"content:'</style>'\">s</div>", "<div style=\"content:&#39;\\3c /style&gt;&#39;\">s</div>"},
        {"<div style=\"background-image:image-set('http://x/a.png' 1x)\">i</div>",
         "<div style=\"background-image:x-image-set(&#39;http://x/a.png&#39; 1x)\">i</div>"},
    };
    for (const Case &c : cases) EXPECT_EQ(SanitizeHtml(c.In), c.Out) << c.In;
}

// SanitizeCss is called directly here, except for the one case that needs a surrounding style
// element. There the characters < > and ; inside the address come out percent-encoded, so the text
// can't form an end tag.
TEST(Sanitize, StyleSheetsLoseImportsAndOutsideAddresses) {
    // The import goes up to and including its semicolon, and the line break after it stays. An
    // outside address turns the whole url() into none, which keeps the declaration valid.
    EXPECT_EQ(SanitizeCss("@import 'http://x/a.css';\n.a { background: url(\"https://x/b.png\") }"),
              "\n.a { background: none }");
    // The comment is replaced by one blank, so the result ends in two: the one that stood before
    // the comment and the one put in its place.
    EXPECT_EQ(SanitizeCss(".b { background: url(img/b.png) } /* url(http://x) */"),
              ".b { background: url(\"img/b.png\") }  ");
    EXPECT_EQ(SanitizeCss("@font-face { src: url(font.woff) }"), "@font-face { src: url(\"font.woff\") }");
    // An address may not end the sheet's element (found by the fuzz harness).
    EXPECT_EQ(SanitizeHtml("<style>a{b:url(&lt;/style&gt;<script>x)}</style>"),
              "<style>a{b:url(\"&lt%3B/style&gt%3B%3Cscript%3Ex\")}</style>");
    // The blanks inside the brackets go, single quotes become double, and brackets in the name are
    // encoded: a(c).png gives a%28c%29.png.
    EXPECT_EQ(SanitizeCss("a{b:url( 'a(c).png' )}"), "a{b:url(\"a%28c%29.png\")}");
}
