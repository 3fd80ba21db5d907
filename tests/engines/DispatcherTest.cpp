// The dispatcher: forwarding to the three adapters in the order text,
// dictionary, example sentences.
#include <array>
#include <atomic>
#include <mutex>

#include "tests/engines/EngineTestFixture.h"

namespace {

using DispatcherTest = EngineTest;

// The libraries that saw `fn`, in call order across the three instances.
std::vector<std::string> LibrariesCalling(const std::vector<TTestEngine *> &engines, const std::string &fn) {
    // Sequence number first, so that sorting the pairs orders the calls by time. The numbers can
    // be compared across engines only because SetUp gives all three instances the same counter.
    std::vector<std::pair<std::int64_t, std::string>> seen;
    for (TTestEngine *e : engines)
        for (const auto &call : e->Calls(fn)) seen.emplace_back(call["seq"].get<std::int64_t>(), call["lib"]);
    // Pairs compare by number, and by library name only on a tie. The dictionary's call 4 and the
    // text library's call 3 are collected in that order if the engines are listed so, and come out
    // as text, dictionary.
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> libs;
    for (auto &s : seen) libs.push_back(s.second);
    return libs;
}

// Comparing a whole list with this one checks the count as well as the order: a library called
// twice would give a fourth entry and fail.
const std::vector<std::string> InOrder = {"libTextTranslate.so", "libDictTranslate.so", "libExamTranslate.so"};

// The inner scope ends the dispatcher's life early, so that the calls its destructor makes can be
// read from the engines, which belong to the fixture and live on.
TEST_F(DispatcherTest, UpdateConfigAndDestructionReachTheThreeLibrariesOnceInOrder) {
    {
        TDoTranslate d;
        EXPECT_TRUE(d.GetTextResult().isEmpty());
        EXPECT_TRUE(d.GetDictResult().isEmpty());
        EXPECT_TRUE(d.GetExamResult().isEmpty());
        d.UpdateConfig();
        EXPECT_EQ(LibrariesCalling(Engines(), "UpdateConfig"), InOrder);
        // The baseline for the check after the scope: with no Cancel up to here, the three seen
        // later come from the destructor.
        EXPECT_TRUE(LibrariesCalling(Engines(), "Cancel").empty());
    }
    // No query was ever started; each library is still cancelled once.
    EXPECT_EQ(LibrariesCalling(Engines(), "Cancel"), InOrder);
    // The complete call list of each library, so the three result getters above are also shown to
    // read without calling any library.
    for (TTestEngine *e : Engines()) EXPECT_EQ(Fns(e->Calls()), (std::vector<std::string>{"UpdateConfig", "Cancel"}));
}

TEST_F(DispatcherTest, DestructionWithQueriesRunningCancelsInOrderAndNothingFollows) {
    // Outlives the dispatcher, because it is read after the held queries have been let go. Atomic,
    // since the handler is raised from the libraries' threads.
    std::atomic<int> results{0};
    {
        TDoTranslate d;
        d.SetOnResult([&](TtranslateIntf *) { ++results; });
        for (TTestEngine *e : Engines()) ASSERT_TRUE(e->SetScript({{"hold", true}, {"documents", {FailedDoc("x")}}}));
        d.TranslateText(QStringLiteral("a"));
        d.TranslateDict(QStringLiteral("a"));
        d.TranslateExam(QStringLiteral("a"));
        // Without this wait the scope could end before a library has taken up its query, and the
        // test would no longer cover destruction in the middle of one.
        for (TTestEngine *e : Engines()) ASSERT_TRUE(e->WaitHeld());
    }
    // Read before anything is released: the destructor has sent its cancels and returned while the
    // queries were still held.
    EXPECT_EQ(LibrariesCalling(Engines(), "Cancel"), InOrder);
    for (TTestEngine *e : Engines()) {
        // Only now can the held queries move on, with the dispatcher already gone. Waiting for
        // idle gives a late result its chance to arrive, which is what makes the zero below mean
        // something.
        e->ReleaseAll();
        EXPECT_TRUE(e->WaitIdle());
    }
    EXPECT_EQ(results, 0);
}

TEST_F(DispatcherTest, DirectionReachesEveryLibrarysTranslate) {
    TDoTranslate d;
    // Both languages are set once, before any query; the three Translate calls below must each
    // carry them.
    d.SetLangSrc(1041);
    d.SetLangTar(-7);  // passed on as it is
    d.TranslateText(QStringLiteral("t"));
    d.TranslateDict(QStringLiteral("d"));
    d.TranslateExam(QStringLiteral("e"));
    for (TTestEngine *e : Engines()) {
        const json calls = e->Calls("Translate");
        // Fatal on a wrong count, because the next lines index the first call, which must exist.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0]["langSrc"], 1041);
        EXPECT_EQ(calls[0]["langTar"], -7);
    }
}

// Stops a text query halfway, runs a whole example query meanwhile, then lets the text query
// finish. The order of the events shows that neither waits for the other.
TEST_F(DispatcherTest, KindsRunIndependently) {
    ASSERT_TRUE(Text.SetScript({{"hold", true}, {"documents", {TextDoc("T1", "one"), TextDoc("T2", "two")}}}));
    ASSERT_TRUE(Exam.SetScript({{"documents", {ExamDoc("E", "s", "t")}}}));
    TDoTranslate d;
    // Text and example results come from different libraries' threads, so the handler and the
    // final checks share the list under this lock.
    std::mutex m;
    std::vector<std::pair<TtranslateIntf *, TTranslateKind>> senders;
    d.SetOnResult([&](TtranslateIntf *sender) {
        std::lock_guard lock(m);
        senders.emplace_back(sender, sender->Kind);
    });
    d.TranslateText(QStringLiteral("text"));
    Text.Release(2);  // progress and T1
    // The engine must have stopped at its next step, T2, before its calls are counted, or the
    // count could still change.
    ASSERT_TRUE(Text.WaitHeld());
    const size_t textCalls = Text.Calls().size();

    d.TranslateExam(QStringLiteral("exam"));
    ASSERT_TRUE(Exam.WaitIdle());
    // Has to come before TextCompleted, which asks the text library and would itself add a
    // recorded call.
    EXPECT_EQ(Text.Calls().size(), textCalls) << "an example query touched the text library";
    EXPECT_FALSE(d.TextCompleted());

    // The text query carries on meanwhile.
    Text.ReleaseAll();
    ASSERT_TRUE(Text.WaitIdle());
    EXPECT_EQ(d.GetTextResult().size(), 2);
    EXPECT_EQ(d.GetExamResult().size(), 1);
    EXPECT_TRUE(d.TextCompleted());
    EXPECT_TRUE(d.GetDictResult().isEmpty());

    std::lock_guard lock(m);
    // T1 arrived before the hold, E during it and T2 after the release, hence text, example, text.
    // The first and third sender must be the same adapter object.
    ASSERT_EQ(senders.size(), 3u);
    EXPECT_EQ(senders[0].second, tkText);
    EXPECT_EQ(senders[1].second, tkExam);
    EXPECT_EQ(senders[2].second, tkText);
    EXPECT_EQ(senders[0].first, senders[2].first);
    EXPECT_NE(senders[0].first, senders[1].first);
}

TEST_F(DispatcherTest, EventsCarryTheAdapterOfTheirKind) {
    ASSERT_TRUE(Text.SetScript({{"documents", {TextDoc("T", "t")}}}));
    ASSERT_TRUE(Dict.SetScript({{"documents", {DictDoc("D", "n.", {"m"})}}}));
    ASSERT_TRUE(Exam.SetScript({{"documents", {ExamDoc("E", "s", "t")}}}));
    TDoTranslate d;
    std::mutex m;
    std::map<std::string, std::vector<TTranslateKind>> kinds;
    d.SetOnTranslating([&](TtranslateIntf *s) {
        std::lock_guard lock(m);
        kinds["progress"].push_back(s->Kind);
    });
    d.SetOnResult([&](TtranslateIntf *s) {
        std::lock_guard lock(m);
        kinds["result"].push_back(s->Kind);
        // The sender's own list already holds the entry.
        if (s->Kind == tkDict) {
            // The cast is unchecked; the test of Kind before it is what makes it valid.
            EXPECT_EQ(static_cast<TDictTsIntf *>(s)->Results.Snapshot().size(), 1);
        }
    });
    d.TranslateDict(QStringLiteral("x"));
    ASSERT_TRUE(Dict.WaitIdle());
    {
        // The lock is confined to this block. Held across the next queries, it would block the
        // handlers, which take the same mutex, and the libraries could not become idle.
        std::lock_guard lock(m);
        EXPECT_EQ(kinds["result"], std::vector<TTranslateKind>{tkDict});
        EXPECT_EQ(kinds["progress"], std::vector<TTranslateKind>{tkDict});
    }
    d.TranslateText(QStringLiteral("x"));
    // Each query is waited for before the next one starts, so the order of kinds expected at the
    // end does not depend on thread timing.
    ASSERT_TRUE(Text.WaitIdle());
    d.TranslateExam(QStringLiteral("x"));
    ASSERT_TRUE(Exam.WaitIdle());
    std::lock_guard lock(m);
    EXPECT_EQ(kinds["result"], (std::vector<TTranslateKind>{tkDict, tkText, tkExam}));
    const TDictInfoList dict = d.GetDictResult();
    ASSERT_EQ(dict.size(), 1);
    EXPECT_EQ(dict[0].Items[0].Explain, QStringList{QStringLiteral("m")});
}

}  // namespace

namespace {

// The kind-based calls reach the adapter of the named kind and no other:
// Translate starts only its library, Completed asks only its library, and
// Results<kind> is that kind's list. The per-kind names give the same.
TEST_F(DispatcherTest, EachKindReachesItsOwnLibraryOnly) {
    const TTranslateKind kinds[] = {tkText, tkDict, tkExam};
    for (const TTranslateKind kind : kinds) {
        // Run again by hand for every round: the reset drops the previous round's script and
        // recorded calls, including the Cancel from its dispatcher's destruction, so the counts
        // below start from zero.
        SetUp();
        TTestEngine &mine = kind == tkText ? Text : kind == tkDict ? Dict : Exam;
        const json doc = kind == tkText   ? TextDoc("E", "t")
                         : kind == tkDict ? DictDoc("E", "n.", {"d"})
                                          : ExamDoc("E", "s", "t");
        // With completed scripted as 0 the library denies being finished even when idle, so the
        // false expected below can only be the library's own answer.
        ASSERT_TRUE(mine.SetScript({{"documents", {doc}}, {"completed", 0}}));
        TDoTranslate d;
        d.Translate(kind, QStringLiteral("q"));
        ASSERT_TRUE(mine.WaitIdle());
        EXPECT_FALSE(d.Completed(kind));
        for (TTestEngine *e : Engines()) {
            const bool isMine = e == &mine;
            EXPECT_EQ(e->Calls("Translate").size(), isMine ? 1u : 0u) << e->Name() << " for kind " << int(kind);
            EXPECT_EQ(e->Calls("Completed").empty(), !isMine) << e->Name() << " for kind " << int(kind);
        }
        const std::array<qsizetype, 3> sizes = {d.Results<tkText>().size(), d.Results<tkDict>().size(),
                                                d.Results<tkExam>().size()};
        // The index matches the kind's number, in the order text, dictionary, example: for tkDict
        // the sizes must be 0, 1, 0.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(sizes[k], k == int(kind) ? 1 : 0) << "kind " << int(kind);
        const bool wrapperCompleted = kind == tkText   ? d.TextCompleted()
                                      : kind == tkDict ? d.DictCompleted()
                                                       : d.ExamCompleted();
        EXPECT_EQ(wrapperCompleted, d.Completed(kind));
        EXPECT_EQ(d.GetTextResult().size(), sizes[0]);
        EXPECT_EQ(d.GetDictResult().size(), sizes[1]);
        EXPECT_EQ(d.GetExamResult().size(), sizes[2]);
    }
}

}  // namespace
