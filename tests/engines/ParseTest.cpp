// Reading result documents: ParseResult called directly with the document
// text, the result list written out compactly for comparison.
#include "tests/engines/EngineTestFixture.h"

namespace {

// [Engine|text]...
QString Render(const TtextInfoList &list) {
    // An empty list renders as an empty string, while an entry with empty text still gives its
    // brackets, as in [E|]. That keeps "nothing appended" apart from "appended without text".
    QString out;
    for (const auto &e : list) out += u'[' + e.EngineName + u'|' + e.Text + u']';
    return out;
}
// [Engine|cixing:m1,m2|cixing:]...
QString Render(const TDictInfoList &list) {
    // Items follow the engine's name, so an entry without items is [D], and an item without
    // meanings ends at its colon, as in [D|v.:].
    QString out;
    for (const auto &e : list) {
        out += u'[' + e.EngineName;
        for (const auto &item : e.Items) out += u'|' + item.Cixing + u':' + item.Explain.join(u',');
        out += u']';
    }
    return out;
}
// [Engine|source>target]...
QString Render(const TSentInfoList &list) {
    // A missing side leaves its place empty: an item with only a target gives |>t, one with
    // neither gives |>.
    QString out;
    for (const auto &e : list) {
        out += u'[' + e.EngineName;
        for (const auto &item : e.Items) out += u'|' + item.Source + u'>' + item.Target;
        out += u']';
    }
    return out;
}

// One row of the tables below. Document and expected text are UTF-8, and the document is passed on
// as written, so a row can hold text that is no valid JSON.
struct Case {
    TTranslateKind kind;
    const char *document;
    const char *expected;  // rendered list after the document; "" = nothing appended
};

// The rules the rows pin down: a missing, null, false, zero or empty-string "Successed" is a
// failure; everything else counts as success, even the string "false", an empty object or an empty
// array. Member names are case-sensitive. A value that is no string where text is expected is kept
// as its compact JSON, so 42 reads 42 and null reads null, while a missing name, Cixing, Source or
// Target reads as empty. A failed document's result is not looked at.
const Case Cases[] = {
    // "Successed": what counts as success
    {tkText, R"({"Successed":true,"EngineName":"E","result":["hello"]})", "[E|hello]"},
    {tkText, R"({"Successed":false,"EngineName":"E","result":["hello"]})", ""},
    {tkText, R"({"EngineName":"E","result":["hello"]})", ""},
    {tkText, R"({"Successed":null,"EngineName":"E","result":["x"]})", ""},
    {tkText, R"({"Successed":0,"EngineName":"E","result":["x"]})", ""},
    {tkText, R"({"Successed":0.0,"EngineName":"E","result":["x"]})", ""},
    {tkText, R"({"Successed":"","EngineName":"E","result":["x"]})", ""},
    {tkText, R"({"Successed":"false","EngineName":"E","result":["x"]})", "[E|x]"},
    {tkText, R"({"Successed":2,"EngineName":"E","result":["x"]})", "[E|x]"},
    {tkText, R"({"Successed":-1,"EngineName":"E","result":["x"]})", "[E|x]"},
    {tkText, R"({"Successed":0.5,"EngineName":"E","result":["x"]})", "[E|x]"},
    {tkText, R"({"Successed":{},"EngineName":"E","result":["x"]})", "[E|x]"},
    {tkText, R"({"Successed":[],"EngineName":"E","result":["x"]})", "[E|x]"},
    {tkText, R"({"successed":true,"EngineName":"E","result":["x"]})", ""},
    {tkText, R"({"SUCCESSED":true,"EngineName":"E","result":["x"]})", ""},
    // "EngineName"
    {tkText, R"({"Successed":true,"result":["x"]})", "[|x]"},
    {tkText, R"({"Successed":true,"engineName":"E","result":["x"]})", "[|x]"},
    {tkText, R"({"Successed":true,"EngineName":42,"result":["x"]})", "[42|x]"},
    {tkText, R"({"Successed":true,"EngineName":true,"result":["x"]})", "[true|x]"},
    {tkText, R"({"Successed":true,"EngineName":null,"result":["x"]})", "[null|x]"},
    {tkText, R"({"Successed":true,"EngineName":{"a":[1,"b"]},"result":["x"]})", R"([{"a":[1,"b"]}|x])"},
    {tkText, R"({"Successed":true,"EngineName":"\u767e\u5ea6 \"B\"","result":["x"]})", "[百度 \"B\"|x]"},
    // text: the first element of "result"
    {tkText, R"({"Successed":true,"EngineName":"E","result":["first","second"]})", "[E|first]"},
    {tkText, R"({"Successed":true,"EngineName":"E","result":[]})", "[E|]"},
    {tkText, R"({"Successed":true,"EngineName":"E","result":[12.5]})", "[E|12.5]"},
    {tkText, R"({"Successed":true,"EngineName":"E","result":[{"t":"x"}]})", R"([E|{"t":"x"}])"},
    {tkText, R"({"Successed":true,"EngineName":"E","result":["中文\n😀"]})", "[E|中文\n😀]"},
    // dictionary
    {tkDict,
     R"({"Successed":true,"EngineName":"D","result":[{"Cixing":"n.","Explain":["a","b","c"]},{"Cixing":"v.","Explain":[]}]})",
     "[D|n.:a,b,c|v.:]"},
    {tkDict, R"({"Successed":true,"EngineName":"D","result":[]})", "[D]"},
    {tkDict, R"({"Successed":true,"EngineName":"D","result":[{"Explain":["a"]}]})", "[D|:a]"},
    {tkDict, R"({"Successed":true,"EngineName":"D","result":[{"Cixing":7,"Explain":[1,null,"z"]}]})", "[D|7:1,null,z]"},
    {tkDict, R"({"Successed":true,"EngineName":"D","result":[{"cixing":"n.","Explain":["a"]}]})", "[D|:a]"},
    {tkDict, R"({"Successed":false,"EngineName":"D","result":"not even an array"})", ""},
    // example sentences
    {tkExam,
     R"({"Successed":true,"EngineName":"S","result":[{"Source":"s1","Target":"t1"},{"Source":"s2","Target":"t2"}]})",
     "[S|s1>t1|s2>t2]"},
    {tkExam, R"({"Successed":true,"EngineName":"S","result":[]})", "[S]"},
    {tkExam, R"({"Successed":true,"EngineName":"S","result":[{"Target":"t"},{"Source":"s"},{}]})", "[S|>t|s>|>]"},
    {tkExam, R"({"Successed":true,"EngineName":"S","result":[{"Source":1,"Target":["t"]}]})", R"([S|1>["t"]])"},
};

// Documents that break the agreed shape count as failed: nothing appended.
const Case Malformed[] = {
    {tkText, "", ""},
    {tkText, "no json", ""},
    {tkText, R"({"Successed":true,"EngineName":"E","result":["x"])", ""},
    {tkText, R"({"Successed":true,"EngineName":"E","result":["x"]} trailing)", ""},
    {tkText, R"([{"Successed":true,"EngineName":"E","result":["x"]}])", ""},
    {tkText, R"("just a string")", ""},
    {tkText, R"({"Successed":true,"EngineName":"E"})", ""},
    {tkText, R"({"Successed":true,"EngineName":"E","result":"x"})", ""},
    {tkText, R"({"Successed":true,"EngineName":"E","result":{"0":"x"}})", ""},
    {tkText, R"({"Successed":true,"EngineName":"E","result":["\ud800"]})", ""},
    {tkDict, R"({"Successed":true,"EngineName":"D"})", ""},
    {tkDict, R"({"Successed":true,"EngineName":"D","result":["n."]})", ""},
    {tkDict, R"({"Successed":true,"EngineName":"D","result":[{"Cixing":"n.","Explain":["a"]},3]})", ""},
    {tkDict, R"({"Successed":true,"EngineName":"D","result":[{"Cixing":"n."}]})", ""},
    {tkDict, R"({"Successed":true,"EngineName":"D","result":[{"Cixing":"n.","Explain":"a"}]})", ""},
    {tkDict, R"({"Successed":true,"EngineName":"D","result":[{"Cixing":"n.","Explain":null}]})", ""},
    {tkExam, R"({"Successed":true,"EngineName":"S","result":null})", ""},
    {tkExam, R"({"Successed":true,"EngineName":"S","result":[["s","t"]]})", ""},
    {tkExam, R"({"Successed":true,"EngineName":"S","result":[{"Source":"s","Target":"t"},"x"]})", ""},
};

// Built on the engine fixture because an adapter cannot be created before the libraries are
// loaded, even when only its parser is used.
class ParseTest : public EngineTest {
protected:
    // Parses `prefix` documents first, then the case's, and renders what the
    // case's document added.
    QString Parse(const Case &c) {
        // Several rows hold Chinese text or emoji, so the bytes must be decoded as UTF-8.
        const QString doc = QString::fromUtf8(c.document);
        switch (c.kind) {
            case tkText: {
                // A new adapter starts with an empty list, so the rendered list is exactly what
                // this one document added. The other kinds work the same way.
                TTextTsIntf a;
                a.ParseResult(doc);
                return Render(a.Results.Snapshot());
            }
            case tkDict: {
                TDictTsIntf a;
                a.ParseResult(doc);
                return Render(a.Results.Snapshot());
            }
            case tkExam: {
                TExamTsIntf a;
                a.ParseResult(doc);
                return Render(a.Results.Snapshot());
            }
        }
        // Reached only with a kind outside the three; no row expects this text, so such a row
        // fails.
        return QStringLiteral("?");
    }
};

TEST_F(ParseTest, DocumentsBecomeEntries) {
    // Both sides are compared as UTF-8 bytes, and a failing row names itself by its document.
    for (const Case &c : Cases) EXPECT_EQ(Parse(c).toStdString(), c.expected) << c.document;
}

// A user's dictionary sends its article's rich body beside the meanings; a
// member of any other kind is no body.
TEST_F(ParseTest, ARichBodyIsTakenOnlyAsAString) {
    // Each pair is one dictionary item and the body expected from it. The first also shows an
    // escape in the body being decoded; the fourth shows that the member's name is case-sensitive.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"Cixing":"n.","Explain":["a"],"Html":"<b>x</b> \u4e2d"})", "<b>x</b> 中"},
        {R"({"Cixing":"n.","Explain":["a"],"Html":5})", ""},
        {R"({"Cixing":"n.","Explain":["a"],"Html":["<b>x</b>"]})", ""},
        {R"({"Cixing":"n.","Explain":["a"],"html":"<b>x</b>"})", ""},
        {R"({"Cixing":"n.","Explain":["a"]})", ""},
    };
    for (const auto &[item, html] : cases) {
        TDictTsIntf a;
        // Wraps the bare item in a successful document, so the rows differ only in the item.
        a.ParseResult(QStringLiteral(R"({"Successed":true,"EngineName":"D","result":[%1]})").arg(QString::fromUtf8(item)));
        const TDictInfoList list = a.Results.Snapshot();
        // Fatal, like the next check, because the first entry and its first item are indexed
        // below.
        ASSERT_EQ(list.size(), 1) << item;
        ASSERT_EQ(list[0].Items.size(), 1) << item;
        EXPECT_EQ(list[0].Items[0].Html.toStdString(), html) << item;
        // An unusable body costs only the body: the item and its meaning are still read.
        EXPECT_EQ(list[0].Items[0].Explain, QStringList{QStringLiteral("a")}) << item;
    }
}

// Nothing is kept of a document that is only partly good: a valid dictionary or sentence item
// followed by a 3 or a string yields no entry at all, not a shortened one. Text after the closing
// brace, a document that is an array and a lone surrogate escape are refused as well.
TEST_F(ParseTest, MalformedDocumentsAppendNothing) {
    for (const Case &c : Malformed) EXPECT_EQ(Parse(c).toStdString(), c.expected) << c.document;
}

TEST_F(ParseTest, EachSuccessfulDocumentAppendsOneEntryAfterTheOthers) {
    TDictTsIntf a;
    // All four documents go to the same adapter, because the point is what the list holds after a
    // mix of good and bad ones.
    a.ParseResult(QString::fromStdString(DictDoc("One", "n.", {"a"}).dump()));
    a.ParseResult(QString::fromStdString(FailedDoc("Two").dump()));
    // Unfinished JSON between two good documents; neither this nor the failed one before it may
    // leave a gap or an empty entry.
    a.ParseResult(QStringLiteral("{"));
    // Success with no meanings is still an entry, which is why Three appears with nothing after
    // its colon.
    a.ParseResult(QString::fromStdString(DictDoc("Three", "v.", {}).dump()));
    EXPECT_EQ(Render(a.Results.Snapshot()).toStdString(), "[One|n.:a][Three|v.:]");
}

// An answer shown as it arrives: each document marked "Partial" takes the
// place of the same engine's previous partial one, the engine's final
// document takes its place for good; other engines' entries keep their
// places, and documents without the mark append as always.
TEST_F(ParseTest, PartialDocumentsAreReplacedByTheEnginesNextOne) {
    // One document and the state of the list right after it, so a wrong step is found where it
    // happens and not only at the end.
    struct Step {
        const char *Document;
        const char *Expected;  // the list afterwards; * marks a partial entry
    };
    // In the first sequence M is second when its partial answer arrives and stays second when B is
    // appended after it; its final text then replaces the partial one in place. Once final, M's
    // next document goes to the end. The last two sequences differ in what a bad successor does: a
    // proper failure turns the partial entry final, a malformed document leaves it partial.
    const std::vector<std::vector<Step>> sequences = {
        {{R"({"Successed":true,"EngineName":"A","result":["x"]})", "[A|x]"},
         {R"({"Successed":true,"EngineName":"M","result":["你"],"Partial":true})", "[A|x][M|你]*"},
         {R"({"Successed":true,"EngineName":"M","result":["你好"],"Partial":true})", "[A|x][M|你好]*"},
         {R"({"Successed":true,"EngineName":"B","result":["y"]})", "[A|x][M|你好]*[B|y]"},
         {R"({"Successed":true,"EngineName":"M","result":["你好！"]})", "[A|x][M|你好！][B|y]"},
         // Final: the next document of that engine appends again.
         {R"({"Successed":true,"EngineName":"M","result":["again"]})", "[A|x][M|你好！][B|y][M|again]"}},
        // Only a JSON true marks a document partial.
        {{R"({"Successed":true,"EngineName":"M","result":["a"],"Partial":"true"})", "[M|a]"},
         {R"({"Successed":true,"EngineName":"M","result":["b"],"Partial":1})", "[M|a][M|b]"},
         {R"({"Successed":true,"EngineName":"M","result":["c"],"Partial":false})", "[M|a][M|b][M|c]"}},
        // A failure after a partial answer keeps what was shown, final.
        {{R"({"Successed":true,"EngineName":"M","result":["half"],"Partial":true})", "[M|half]*"},
         {R"({"Successed":false,"EngineName":"M","result":[],"Error":"x"})", "[M|half]"},
         {R"({"Successed":true,"EngineName":"M","result":["new"]})", "[M|half][M|new]"}},
        // A malformed successor leaves the partial entry waiting.
        {{R"({"Successed":true,"EngineName":"M","result":["half"],"Partial":true})", "[M|half]*"},
         {R"({"Successed":true,"EngineName":"M","result":"broken"})", "[M|half]*"}},
    };
    for (const auto &steps : sequences) {
        // One adapter per sequence, kept over all its steps, since what a document does depends on
        // the entries before it.
        TTextTsIntf a;
        for (const Step &step : steps) {
            a.ParseResult(QString::fromUtf8(step.Document));
            const TtextInfoList list = a.Results.Snapshot();
            QString shown;
            // Each entry is rendered as a list of its own so that the star can follow that entry
            // alone.
            for (const auto &e : list) shown += Render(TtextInfoList{e}) + (e.Partial ? "*" : "");
            EXPECT_EQ(shown.toStdString(), step.Expected) << step.Document;
            // None of the documents contains a star, so a star in the rendering means that some
            // entry is partial, which HasPartial must agree with.
            EXPECT_EQ(TResultList<TtextInfoList>::HasPartial(list), shown.contains(u'*'));
        }
    }
    // Dictionary and sentence entries follow the same rule.
    TExamTsIntf e;
    // The target is missing, so this partial entry would read [S|a>]. Had the next document been
    // appended instead of replacing it, the list would show two bracketed groups.
    e.ParseResult(QStringLiteral(R"({"Successed":true,"EngineName":"S","result":[{"Source":"a"}],"Partial":true})"));
    e.ParseResult(QStringLiteral(R"({"Successed":true,"EngineName":"S","result":[{"Source":"a"},{"Source":"b"}]})"));
    EXPECT_EQ(Render(e.Results.Snapshot()).toStdString(), "[S|a>|b>]");
}

// Through the library: malformed documents never disturb the library's
// thread, each still raises OnResult, and later good documents are kept.
TEST_F(ParseTest, MalformedDocumentsFromTheLibrary) {
    // The rows are added as JSON strings, which the test engine sends as they are; as JSON values
    // most of them could not be expressed at all.
    json docs = json::array();
    for (const Case &c : Malformed)
        if (c.kind == tkDict) docs.push_back(c.document);
    // Placed last, so it arrives only if the library's thread got through every malformed document
    // before it.
    docs.push_back(DictDoc("Good", "n.", {"ok"}));
    ASSERT_TRUE(Dict.SetScript({{"documents", docs}}));
    TDoTranslate d;
    std::atomic<int> results{0};
    d.SetOnResult([&](TtranslateIntf *) { ++results; });
    d.TranslateDict(QStringLiteral("x"));
    ASSERT_TRUE(Dict.WaitIdle());
    // Counts events, not entries: the six malformed dictionary rows and the good one make seven,
    // though only one entry is kept.
    EXPECT_EQ(results, int(docs.size()));
    EXPECT_EQ(Render(d.GetDictResult()).toStdString(), "[Good|n.:ok]");
}

TEST_F(ParseTest, EchoedQueryTextRoundTrips) {
    // The first document is built as JSON, the second is raw text, so the query is filled in both
    // ways. The second also reports success as 1 instead of true.
    ASSERT_TRUE(Text.SetScript({{"documents",
                                 {TextDoc("Echo", "${text} (${src}->${tar})"),
                                  R"({"Successed":1,"EngineName":"Raw","result":["${text}"]})"}}}));
    TDoTranslate d;
    d.SetLangSrc(2052);
    d.SetLangTar(1033);
    // A quote, a backslash and a character outside the basic plane: put into the document without
    // escaping, the quote would end the string early and the document would count as malformed.
    const QString query = QStringLiteral("引号\"\\ 😀");
    d.TranslateText(query);
    ASSERT_TRUE(Text.WaitIdle());
    const TtextInfoList list = d.GetTextResult();
    ASSERT_EQ(list.size(), 2);
    // The languages set above replace their placeholders as plain numbers, while the query comes
    // back unchanged in front of them.
    EXPECT_EQ(list[0].Text, query + QStringLiteral(" (2052->1033)"));
    EXPECT_EQ(list[1].Text, query);
}

}  // namespace

namespace {

// Calls the static callbacks by hand, the way a library would, with the arguments it might leave
// null.
TEST_F(ParseTest, CallbacksWithoutADocumentOrContextAreHarmless) {
    TTextTsIntf a;
    // A plain int is enough here, because the callbacks run on the test's own thread.
    int results = 0;
    a.OnResult = [&](TtranslateIntf *sender) {
        EXPECT_EQ(sender, &a);
        ++results;
    };
    // With a context but no document the adapter is found, so OnResult is still raised, although
    // nothing is appended.
    TtranslateIntf::ResultCallback(a.CurrentContext(), nullptr);
    // Without a context there is no adapter to tell, so neither this call nor the next one may
    // raise the event. That leaves the count at one.
    TtranslateIntf::ResultCallback(nullptr, u"{}");
    TtranslateIntf::TranslatingCallback(nullptr);
    EXPECT_EQ(results, 1);
    EXPECT_TRUE(a.Results.Snapshot().isEmpty());
}

}  // namespace

namespace {

// `open` and `close` repeated: a value nested `levels` deep.
std::string Nested(int levels, const std::string &inner = "") {
    // Nested(2, "1") gives [[1]]; with nothing inside, the innermost array is empty.
    std::string s;
    for (int i = 0; i < levels; ++i) s += '[';
    s += inner;
    for (int i = 0; i < levels; ++i) s += ']';
    return s;
}

// Documents nested far too deep, each in a place the adapters read, go to
// the library's thread through the real loader. Each counts as a malformed
// document: nothing appended, OnResult still raised, and the good document
// after them is kept.
TEST_F(ParseTest, DocumentsNestedTooDeepAreMalformed) {
    // A parser that goes one call deeper for each level could use up its thread's stack on this,
    // which would end the whole test program and not just fail a check.
    const std::string deep = Nested(100000);
    // The deep value stands in turn for a text result, an engine name, a meaning, a source and a
    // target. Each row carries a good document of the same kind to follow it.
    struct {
        TTranslateKind kind;
        std::string document;
        json good;
    } cases[] = {
        {tkText, R"({"Successed":1,"EngineName":"x","result":[)" + deep + "]}", TextDoc("Good", "ok")},
        {tkText, R"({"Successed":1,"EngineName":)" + deep + R"(,"result":["x"]})", TextDoc("Good", "ok")},
        {tkDict, R"({"Successed":1,"EngineName":"x","result":[{"Cixing":"n.","Explain":[)" + deep + "]}]}",
         DictDoc("Good", "n.", {"ok"})},
        {tkExam, R"({"Successed":1,"EngineName":"x","result":[{"Source":)" + deep + R"(,"Target":"t"}]})",
         ExamDoc("Good", "s", "ok")},
        {tkExam, R"({"Successed":1,"EngineName":"x","result":[{"Source":"s","Target":)" + deep + "}]}",
         ExamDoc("Good", "s", "ok")},
    };
    for (const auto &c : cases) {
        // One test covers several rounds, so the engines are reset by hand to drop the previous
        // script and calls.
        SetUp();
        TTestEngine &engine = c.kind == tkText ? Text : c.kind == tkDict ? Dict : Exam;
        // The deep document goes as raw text and the good one as a JSON object; both are sent in
        // this order by the same query.
        ASSERT_TRUE(engine.SetScript({{"documents", {c.document, c.good}}}));
        TDoTranslate d;
        std::atomic<int> results{0};
        d.SetOnResult([&](TtranslateIntf *) { ++results; });
        d.Translate(c.kind, QStringLiteral("x"));
        ASSERT_TRUE(engine.WaitIdle());
        // One event for each of the two documents. The message is cut to 80 characters because the
        // whole document is over 200,000 long.
        EXPECT_EQ(results, 2) << c.document.substr(0, 80);
        // Results takes its kind as a template argument, but here it is known only at run time;
        // WithKind calls the lambda with a constant of that kind.
        const QString got = WithKind(c.kind, [&](auto k) { return Render(d.Results<k.value>()); });
        // Checking the start is enough: entries stand in order of arrival, so a deep document that
        // was kept would come first, under the name x.
        EXPECT_TRUE(got.startsWith(QStringLiteral("[Good|"))) << got.toStdString() << " " << c.document.substr(0, 80);
    }
}

// The limit is generous for any sensible answer: 64 levels are read, 65 are
// not, and brackets inside strings do not count.
TEST_F(ParseTest, NestingLimitCountsOnlyArraysAndObjects) {
    // Opens two levels already, the document's object and the result array, which are part of the
    // count below.
    const std::string head = R"({"Successed":1,"EngineName":"E","result":[)";
    // An escaped quote sits between the two runs of brackets. A counter that took it for the end
    // of the string would count the 1000 braces after it and refuse the document.
    const std::string inString = std::string(1000, '[') + "{\\\"" + std::string(1000, '{');
    // All three documents go to one adapter, so the list shows which were kept.
    TTextTsIntf a;
    a.ParseResult(QString::fromStdString(head + Nested(62, "1") + "]}"));  // 64 levels with the document and result
    a.ParseResult(QString::fromStdString(head + Nested(63, "1") + "]}"));  // 65
    a.ParseResult(QString::fromStdString(head + "\"" + inString + "\"]}"));
    const TtextInfoList list = a.Results.Snapshot();
    // The 65-level document is the one missing, so the second entry is the string of brackets.
    ASSERT_EQ(list.size(), 2);
    // An array where text is expected is kept as its compact JSON, so all 62 inner levels must
    // come back complete.
    EXPECT_EQ(list[0].Text.toStdString(), Nested(62, "1"));
    // The escape has been read by now, so the backslash is gone and only the quote remains between
    // the brackets.
    EXPECT_EQ(list[1].Text.toStdString(), std::string(1000, '[') + "{\"" + std::string(1000, '{'));
}

}  // namespace
