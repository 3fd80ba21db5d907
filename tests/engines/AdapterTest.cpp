// Adapters against the test engine: the start of a query, the callbacks,
// the result lists and their snapshots.
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/engines/EngineTestFixture.h"

namespace {

using AdapterTest = EngineTest;

TEST_F(AdapterTest, StartQueryCancelsOnlyAnUnfinishedQuery) {
    // The second query asks Completed and cancels when the low byte of the answer is zero. Thus
    // 0x100 and -256 cancel even a query that has delivered everything, and 0x101 prevents the
    // cancel although the query is still held.
    struct Case {
        const char *what;
        json completed;    // the first query's Completed answer ("auto": the engine's own)
        bool finishFirst;  // let the first query deliver everything before the second
        bool cancels;
    };
    const Case cases[] = {
        {"running", "auto", false, true},
        {"finished", "auto", true, false},
        {"reports 0", 0, false, true},
        {"reports 1 while running", 1, false, false},
        {"only the low byte counts: 0x100", 0x100, true, true},
        {"only the low byte counts: 0x101", 0x101, false, false},
        {"only the low byte counts: -256", -256, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the script and the calls recorded for the previous case, since the engine object
        // is shared by the whole loop.
        Text.Reset();
        ASSERT_TRUE(Text.SetScript(
            {{"queries", {{{"completed", c.completed}, {"hold", true}, {"documents", {TextDoc("A", "first")}}}}}}));
        {
            // The dispatcher lives in a block of its own so that its destructor has run, and its
            // Cancel been recorded, before the last check looks at the calls.
            TDoTranslate d;
            d.TranslateText(QStringLiteral("one"));
            if (c.finishFirst) {
                Text.ReleaseAll();
                ASSERT_TRUE(Text.WaitIdle());
            }
            // The first query has recorded calls as well; remembering their number lets the
            // comparison cover just those made by the second.
            const size_t before = Text.Calls().size();
            d.TranslateText(QStringLiteral("two"));
            const auto expected = c.cancels ? std::vector<std::string>{"Completed", "Cancel", "Translate"}
                                            : std::vector<std::string>{"Completed", "Translate"};
            EXPECT_EQ(Fns(CallsAfter(Text, before)), expected);
        }
        // Destroying the dispatcher cancelled whatever still ran.
        EXPECT_EQ(Fns(Text.Calls()).back(), "Cancel");
    }
}

TEST_F(AdapterTest, CompletedReportsTheLowByteOfTheLibrarysAnswer) {
    // Any nonzero low byte means finished, not just 1: 0x1FF and -1 both end in 0xFF and count as
    // true, while 0x100 and -256 end in 0x00 and count as false.
    const std::pair<int, bool> cases[] = {{0, false},    {1, true},  {0x100, false},
                                          {0x1FF, true}, {-1, true}, {-256, false}};
    TDoTranslate d;
    for (auto [answer, expected] : cases) {
        ASSERT_TRUE(Dict.SetScript({{"completed", answer}}));
        d.TranslateDict(QStringLiteral("x"));
        EXPECT_EQ(d.DictCompleted(), expected) << answer;
    }
}

TEST_F(AdapterTest, QueryTextReachesTranslateAsUtf16WithTheDirection) {
    ASSERT_NE(QString().utf16(), nullptr) << "a null QString must still give an empty string";
    TDoTranslate d;
    d.SetLangSrc(1041);
    d.SetLangTar(2052);
    d.TranslateText(QString());
    // The emoji lies outside the Basic Multilingual Plane and takes two UTF-16 units, so this text
    // shows that surrogate pairs survive the way into the library.
    d.TranslateDict(QStringLiteral("中文 😀 text"));
    d.TranslateExam(QString(""));
    const std::pair<TTestEngine *, const char *> expected[] = {{&Text, ""}, {&Dict, "中文 😀 text"}, {&Exam, ""}};
    for (auto [engine, text] : expected) {
        const json calls = engine->Calls("Translate");
        ASSERT_EQ(calls.size(), 1u) << engine->Name();
        EXPECT_EQ(calls[0]["text"], text);
        EXPECT_EQ(calls[0]["textNull"], false);
        EXPECT_EQ(calls[0]["langSrc"], 1041);
        EXPECT_EQ(calls[0]["langTar"], 2052);
    }
    // A direction set now takes effect with the next query.
    d.SetLangSrc(1033);
    d.TranslateText(QStringLiteral("y"));
    // Text has been queried twice by now, so back() picks the later call, the one made after the
    // direction was changed.
    EXPECT_EQ(Text.Calls("Translate").back()["langSrc"], 1033);
}

TEST_F(AdapterTest, SnapshotsStayAsTheyWereTaken) {
    ASSERT_TRUE(
        Text.SetScript({{"hold", true}, {"documents", {TextDoc("A", "a"), TextDoc("B", "b"), TextDoc("C", "c")}}}));
    TDoTranslate d;
    EXPECT_TRUE(d.GetTextResult().isEmpty());
    d.TranslateText(QStringLiteral("q"));
    Text.Release(2);  // the progress step and A
    // Waiting until the engine is held at its next step means the released documents have been
    // dealt with, so the snapshot that follows does not race with a callback.
    ASSERT_TRUE(Text.WaitHeld());
    const TtextInfoList one = d.GetTextResult();
    ASSERT_EQ(one.size(), 1);
    Text.Release(1);
    ASSERT_TRUE(Text.WaitHeld());
    const TtextInfoList two = d.GetTextResult();
    EXPECT_EQ(one.size(), 1) << "a later append changed an earlier snapshot";
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[1].EngineName, QStringLiteral("B"));

    // The next query empties the list, even unread; snapshots keep their entries.
    ASSERT_TRUE(Text.SetScript({{"documents", json::array()}}));
    d.TranslateText(QStringLiteral("r"));
    EXPECT_TRUE(d.GetTextResult().isEmpty());
    EXPECT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].Text, QStringLiteral("a"));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[1].Text, QStringLiteral("b"));
}

TEST_F(AdapterTest, DocumentsAppendInArrivalOrderAndEveryOneRaisesOnResult) {
    ASSERT_TRUE(Text.SetScript(
        {{"documents", {TextDoc("First", "eins"), FailedDoc("Broken"), "no json at all", TextDoc("Second", "zwei")}}}));
    TDoTranslate d;
    // The counters are atomic because the handlers may run on threads of the library while the
    // test thread goes on.
    std::atomic<int> results{0}, progress{0};
    d.SetOnResult([&](TtranslateIntf *) { ++results; });
    d.SetOnTranslating([&](TtranslateIntf *) { ++progress; });
    d.TranslateText(QStringLiteral("x"));
    ASSERT_TRUE(Text.WaitIdle());
    const TtextInfoList list = d.GetTextResult();
    // Four documents arrive, but the failed one and the one that is not JSON add no entry, which
    // leaves First and Second in the order they came.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].EngineName, QStringLiteral("First"));
    EXPECT_EQ(list[0].Text, QStringLiteral("eins"));
    EXPECT_EQ(list[1].EngineName, QStringLiteral("Second"));
    EXPECT_EQ(results, 4) << "failed and malformed documents raise OnResult too";
    EXPECT_EQ(progress, 1);
    EXPECT_TRUE(d.TextCompleted());
}

TEST_F(AdapterTest, CallbacksOnAnyThreadAlsoBeforeTranslateReturns) {
    struct Case {
        const char *what;
        json script;
        bool onCaller;
    };
    const Case cases[] = {
        {"inside Translate on the caller's thread", {{"thread", "caller"}}, true},
        {"on a library thread before Translate returns", {{"joinInTranslate", true}}, false},
        {"on two library threads", {{"threads", 2}, {"joinInTranslate", true}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The script is copied because the cases are const; the same two documents are then added
        // to it, so the cases differ in their threading alone.
        json script = c.script;
        script["documents"] = {ExamDoc("E1", "s1", "t1"), ExamDoc("E2", "s2", "t2")};
        ASSERT_TRUE(Exam.SetScript(script));
        TDoTranslate d;
        // With two library threads the handler can run twice at once, so the vector of thread ids
        // needs the lock. The order of the documents is left unchecked for the same reason.
        std::mutex m;
        std::vector<std::thread::id> threads;
        d.SetOnResult([&](TtranslateIntf *sender) {
            std::lock_guard lock(m);
            threads.push_back(std::this_thread::get_id());
            EXPECT_EQ(sender->Kind, tkExam);
        });
        d.TranslateExam(QStringLiteral("x"));
        // No waiting: everything arrived before TranslateExam returned.
        EXPECT_EQ(d.GetExamResult().size(), 2);
        EXPECT_TRUE(d.ExamCompleted());
        std::lock_guard lock(m);
        ASSERT_EQ(threads.size(), 2u);
        for (auto id : threads) EXPECT_EQ(id == std::this_thread::get_id(), c.onCaller);
    }
}

TEST_F(AdapterTest, AThrowingHandlerDoesNotReachTheLibrary) {
    ASSERT_TRUE(Dict.SetScript({{"documents", {DictDoc("A", "n.", {"a"}), DictDoc("B", "v.", {"b"})}}}));
    TDoTranslate d;
    std::atomic<int> calls{0};
    // One handler throws a std::exception and the other a plain int, so catching standard
    // exceptions alone would not be enough. Two calls and two entries show that delivery goes on
    // after a throw and that the document is kept regardless.
    d.SetOnResult([&](TtranslateIntf *) {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    d.SetOnTranslating([](TtranslateIntf *) { throw 42; });
    d.TranslateDict(QStringLiteral("x"));
    ASSERT_TRUE(Dict.WaitIdle());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(d.GetDictResult().size(), 2);
}

// A document of the previous query that arrives while the new query starts
// (after the list was emptied, before the library says it is finished or
// cancelled) must not show up among the new query's results.
TEST_F(AdapterTest, ALateDocumentOfThePreviousQueryIsNotKept) {
    for (bool moreToCome : {false, true}) {
        SCOPED_TRACE(moreToCome ? "cancelled" : "finished meanwhile");
        Text.Reset();
        // The second document is held until the library is asked Completed, which happens while
        // the next query starts. This puts its arrival in the narrow gap the test is about without
        // relying on timing.
        json first = {{"releaseOnCompleted", true},
                      {"documents", {TextDoc("Old", "1"), {{"$doc", TextDoc("Late", "2")}, {"hold", true}}}}};
        // A third held document leaves the first query unfinished, so it has to be cancelled.
        // Without it nothing remains after Late, and no Cancel may be recorded.
        if (moreToCome) first["documents"].push_back({{"$doc", TextDoc("Never", "3")}, {"hold", true}});
        json second = {{"documents", {TextDoc("New", "4")}}};
        ASSERT_TRUE(Text.SetScript({{"queries", {first, second}}}));
        TDoTranslate d;
        std::atomic<int> results{0};
        d.SetOnResult([&](TtranslateIntf *) { ++results; });
        d.TranslateText(QStringLiteral("old"));
        ASSERT_TRUE(Text.WaitHeld());
        d.TranslateText(QStringLiteral("new"));
        ASSERT_TRUE(Text.WaitIdle());
        EXPECT_EQ(results, 3) << "Old, Late and New were delivered";
        const TtextInfoList list = d.GetTextResult();
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].EngineName, QStringLiteral("New"));
        EXPECT_EQ(Fns(Text.Calls()).back(), "Translate");
        EXPECT_EQ(Text.Calls("Cancel").size(), moreToCome ? 1u : 0u);
    }
}

// A library that says it is finished while its last document is still on
// its way is not cancelled; that document arrives during the next query and
// must not join that query's list.
TEST_F(AdapterTest, ADocumentAfterCompletedSaidFinishedStaysWithItsQuery) {
    // The fixed answer 1 claims the query is finished although its second document is still held,
    // so the next query starts without a Cancel.
    json first = {{"completed", 1},
                  {"documents", {TextDoc("Old", "1"), {{"$doc", TextDoc("Late", "2")}, {"hold", true}}}}};
    json second = {{"documents", {TextDoc("New", "3")}}};
    ASSERT_TRUE(Text.SetScript({{"queries", {first, second}}}));
    TDoTranslate d;
    std::atomic<int> results{0};
    d.SetOnResult([&](TtranslateIntf *) { ++results; });
    d.TranslateText(QStringLiteral("query 1"));
    ASSERT_TRUE(Text.WaitHeld(1));
    d.TranslateText(QStringLiteral("query 2"));
    EXPECT_TRUE(Text.Calls("Cancel").empty()) << "the library said it was finished";
    while (results < 2) QThread::msleep(1);  // Old, New
    Text.ReleaseAll();                        // the first query's late document
    ASSERT_TRUE(Text.WaitIdle());
    EXPECT_EQ(results, 3) << "every document still raises OnResult";
    const TtextInfoList list = d.GetTextResult();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].EngineName, QStringLiteral("New"));
}

TEST_F(AdapterTest, KindIsTheClassConstantFromTheFirstQueryOn) {
    TTextTsIntf text;
    TDictTsIntf dict;
    TExamTsIntf exam;
    const std::pair<TtranslateIntf *, TTranslateKind> cases[] = {{&text, tkText}, {&dict, tkDict}, {&exam, tkExam}};
    for (auto [adapter, kind] : cases) {
        EXPECT_EQ(adapter->GetKind(), kind);
        // Before the first query Kind is zero, which equals tkText, for the dictionary and example
        // adapters too. GetKind already gives the right kind, and StartQuery copies it into the
        // field.
        EXPECT_EQ(adapter->Kind, tkText) << "a new adapter has every field zero";
        EXPECT_TRUE(adapter->QueryText.isEmpty());
        EXPECT_EQ(adapter->LangSrc, 0);
        EXPECT_FALSE(adapter->OnResult);
        adapter->StartQuery(QStringLiteral("w"));
        EXPECT_EQ(adapter->Kind, kind);
        EXPECT_EQ(adapter->QueryText, QStringLiteral("w"));
    }
    // The check of a new adapter's Kind above relies on tkText being 0. Reordering the kinds or
    // widening the type breaks these expectations.
    EXPECT_EQ(int(tkText), 0);
    EXPECT_EQ(int(tkDict), 1);
    EXPECT_EQ(int(tkExam), 2);
    EXPECT_EQ(sizeof(TTranslateKind), 1u);
}

TEST_F(AdapterTest, DestroyingAnAdapterCancelsItsLibraryOnceAndStopsItsCallbacks) {
    ASSERT_TRUE(Exam.SetScript({{"hold", true}, {"documents", {ExamDoc("E", "s", "t")}}}));
    std::atomic<int> results{0};
    {
        TExamTsIntf exam;
        exam.OnResult = [&](TtranslateIntf *) { ++results; };
        exam.StartQuery(QStringLiteral("x"));
        ASSERT_TRUE(Exam.WaitHeld());
    }
    // The first query asks Completed but has nothing to cancel, so the single Cancel comes from
    // the destructor.
    EXPECT_EQ(Fns(Exam.Calls()), (std::vector<std::string>{"Completed", "Translate", "Cancel"}));
    // The held document is let go after the adapter is gone. The count must stay at 0, so nothing
    // may reach the destroyed adapter's handler.
    Exam.ReleaseAll();
    ASSERT_TRUE(Exam.WaitIdle());
    EXPECT_EQ(results, 0);

    // Also after a finished query.
    Exam.Reset();
    {
        TExamTsIntf exam;
        exam.StartQuery(QStringLiteral("x"));
        ASSERT_TRUE(Exam.WaitIdle());
    }
    // Unlike the start of a query, destruction cancels even when the library has finished, and
    // does so once.
    EXPECT_EQ(Exam.Calls("Cancel").size(), 1u);
}

}  // namespace
