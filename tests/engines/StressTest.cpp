// Library threads deliver thousands of documents while the main thread starts
// queries, asks Completed and takes snapshots. Also run under
// ThreadSanitizer; the test engine is built with it too.
#include <atomic>

#include "tests/engines/EngineTestFixture.h"

namespace {

using StressTest = EngineTest;

template <class L>
void ExpectSnapshotUnchanged(const L &snapshot, qsizetype size, const QString &firstName) {
    ASSERT_EQ(snapshot.size(), size);
    if (size > 0) {
        EXPECT_EQ(snapshot.first().EngineName, firstName);
    }
}

TEST_F(StressTest, SnapshotsAndQueriesWhileLibrariesDeliver) {
    constexpr int kDocuments = 400;
    constexpr int kRounds = 12;
    json text = json::array(), dict = json::array(), exam = json::array();
    for (int i = 0; i < kDocuments; ++i) {
        const std::string name = "E" + std::to_string(i);
        text.push_back(i % 7 == 3 ? FailedDoc(name) : TextDoc(name, "${text}"));
        dict.push_back(DictDoc(name, "n.", {"a", "b"}));
        exam.push_back(i % 11 == 5 ? json("garbage") : ExamDoc(name, "s", "t"));
    }
    ASSERT_TRUE(Text.SetScript({{"threads", 3}, {"documents", text}}));
    ASSERT_TRUE(Dict.SetScript({{"threads", 2}, {"documents", dict}}));
    ASSERT_TRUE(Exam.SetScript({{"documents", exam}}));

    std::atomic<int> results{0}, progress{0}, wrongKind{0};
    {
        TDoTranslate d;
        d.SetLangSrc(2052);
        d.SetLangTar(1033);
        d.SetOnResult([&](TtranslateIntf *s) {
            ++results;
            if (s->Kind != s->GetKind()) ++wrongKind;
        });
        d.SetOnTranslating([&](TtranslateIntf *) { ++progress; });

        for (int round = 0; round < kRounds; ++round) {
            const QString q = QStringLiteral("query %1").arg(round);
            d.TranslateText(q);
            d.TranslateDict(q);
            d.TranslateExam(q);
            for (int i = 0; i < 50; ++i) {
                const TtextInfoList t = d.GetTextResult();
                const TDictInfoList di = d.GetDictResult();
                const TSentInfoList e = d.GetExamResult();
                const QString t0 = t.isEmpty() ? QString() : t.first().EngineName;
                for (const auto &entry : t) ASSERT_EQ(entry.Text, q);
                d.TextCompleted();
                d.DictCompleted();
                d.ExamCompleted();
                // Whatever arrived meanwhile, the snapshots stay as taken.
                ExpectSnapshotUnchanged(t, t.size(), t0);
                const TtextInfoList later = d.GetTextResult();
                ASSERT_GE(later.size(), t.size());
                for (const auto &entry : di) ASSERT_EQ(entry.Items.size(), 1);
                (void)e;
            }
            // Every few rounds one runs to its end, so that thousands of
            // documents are delivered whatever the scheduling.
            if (round % 4 == 3) {
                ASSERT_TRUE(WaitAll());
            }
        }
        // Let the last round finish: every document of it is in the lists.
        ASSERT_TRUE(WaitAll());
        EXPECT_EQ(d.GetTextResult().size(), kDocuments - (kDocuments + 3) / 7);
        EXPECT_EQ(d.GetDictResult().size(), kDocuments);
        EXPECT_EQ(d.GetExamResult().size(), kDocuments - (kDocuments + 5) / 11);
        EXPECT_TRUE(d.TextCompleted() && d.DictCompleted() && d.ExamCompleted());

        // One more round, destroyed while the libraries deliver.
        d.TranslateText(QStringLiteral("last"));
        d.TranslateDict(QStringLiteral("last"));
        d.TranslateExam(QStringLiteral("last"));
    }
    const int atDestruction = results;
    ASSERT_TRUE(WaitAll());
    EXPECT_EQ(results, atDestruction) << "a callback came after the adapter cancelled";
    EXPECT_EQ(wrongKind, 0);
    EXPECT_GT(progress, 0);
    EXPECT_GE(results, 4 * 3 * kDocuments);
}

}  // namespace
