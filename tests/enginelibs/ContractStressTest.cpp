// The library contract under load (also run under ThreadSanitizer): no
// callback after Cancel or a superseding Translate has returned, Completed
// true by the time the last document arrives, no thread left behind.
#include <atomic>
#include <random>

#include "tests/enginelibs/Harness.h"

namespace {

constexpr int zh = 2052, en = 1033;

int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

struct QueryCtx {
    EngineLib *Lib = nullptr;
    std::atomic<bool> Closing{false};  // Cancel (or a newer Translate) is about to be called
    std::atomic<bool> Closed{false};   // ... and has returned
    std::atomic<int> Late{0};          // callbacks after Closed
    std::atomic<int> Docs{0};
    std::atomic<int> Progress{0};
    std::atomic<int> InCallback{0};
    std::atomic<int> CompletedBeforeLast{0};  // Completed seen true before the last document
    std::atomic<int> LastWithoutCompleted{0};
    std::atomic<bool> CancelInside{false};
    int Expected = 3;  // ECDICT, CC-CEDICT, WordNet

    static void OnProgress(void *p) {
        auto *c = static_cast<QueryCtx *>(p);
        if (c->Closed.load()) c->Late++;
        c->Progress++;
    }
    static void OnResult(void *p, const char16_t *doc) {
        auto *c = static_cast<QueryCtx *>(p);
        c->InCallback++;
        if (c->Closed.load()) c->Late++;
        if (!doc || doc[0] != u'{') c->Late++;
        int n = ++c->Docs;
        bool completed = c->Lib->Completed() & 0xFF;
        // A cancel under way already counts as finished: no further callback comes.
        if (n < c->Expected && completed && !c->Closing.load()) c->CompletedBeforeLast++;
        if (n == c->Expected && !completed) c->LastWithoutCompleted++;
        if (c->CancelInside.load()) c->Lib->Cancel();  // must not deadlock
        std::this_thread::yield();
        c->InCallback--;
    }
};

TEST(Contract, AlternatingTranslateAndCancelUnderLoad) {
    ProgramFolder folder;
    std::thread([] {}).join();  // sanitizers start their helper threads with the first thread
    const int baseline = ThreadCount();
    {
        EngineLib lib(folder.Install("DictTranslate"));
        std::atomic<bool> stop{false};
        // The program asks Completed while callbacks run.
        std::thread poller([&] {
            while (!stop.load()) {
                lib.Completed();
                std::this_thread::yield();
            }
        });
        std::mt19937 rng(42);
        std::vector<std::unique_ptr<QueryCtx>> all;
        QueryCtx *previous = nullptr;
        int finished = 0;
        const std::u16string texts[2] = {u"apple", u"苹果"};
        for (int i = 0; i < 3000; ++i) {
            auto ctx = std::make_unique<QueryCtx>();
            ctx->Lib = &lib;
            const int pick = int(rng() % 8);
            ctx->CancelInside = pick == 7;
            if (previous) previous->Closing = true;
            lib.Translate(texts[i % 2].c_str(), i % 2 ? zh : en, i % 2 ? en : zh, &QueryCtx::OnProgress, ctx.get(),
                          &QueryCtx::OnResult, ctx.get());
            // A newer Translate has superseded the previous query.
            if (previous) previous->Closed = true;
            if (pick <= 3) {
                if (pick >= 2) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
                ctx->Closing = true;
                lib.Cancel();
                EXPECT_EQ(ctx->InCallback.load(), 0) << "Cancel returned during a callback";
                ctx->Closed = true;
                EXPECT_TRUE(lib.Completed() & 0xFF) << "a cancelled query is finished";
            } else if (pick <= 5) {
                // Let it finish: Completed must come, with every document.
                while (!(lib.Completed() & 0xFF)) std::this_thread::yield();
                ctx->Closing = true;
                lib.Cancel();
                ctx->Closed = true;
                if (!ctx->CancelInside) {
                    EXPECT_EQ(ctx->Docs.load(), 3) << "query " << i;
                    ++finished;
                }
                EXPECT_EQ(ctx->Progress.load(), 1);
            }
            previous = ctx.get();
            all.push_back(std::move(ctx));
        }
        if (previous) previous->Closing = true;
        lib.Cancel();
        if (previous) previous->Closed = true;
        stop = true;
        poller.join();
        // Give any straggler a chance to misbehave before counting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i]->Late.load(), 0) << "callback after Cancel, query " << i;
            EXPECT_EQ(all[i]->CompletedBeforeLast.load(), 0) << "query " << i;
            EXPECT_EQ(all[i]->LastWithoutCompleted.load(), 0) << "query " << i;
            EXPECT_LE(all[i]->Docs.load(), 3);
            if (all[i]->CancelInside.load()) {
                EXPECT_LE(all[i]->Docs.load(), 1);
            }
        }
        EXPECT_GT(finished, 100);
    }
    // Unloading the library ends its workers.
    EXPECT_EQ(ThreadCount(), baseline);
}

TEST(Contract, CancelWaitsForARunningCallback) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("DictTranslate"));
    struct Slow {
        std::atomic<bool> Inside{false}, Entered{false};
        static void OnResult(void *p, const char16_t *) {
            auto *s = static_cast<Slow *>(p);
            s->Inside = true;
            s->Entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            s->Inside = false;
        }
    } slow;
    lib.Translate(u"apple", en, zh, nullptr, nullptr, &Slow::OnResult, &slow);
    while (!slow.Entered.load()) std::this_thread::yield();
    lib.Cancel();
    EXPECT_FALSE(slow.Inside.load());
    EXPECT_TRUE(lib.Completed() & 0xFF);
}

TEST(Contract, NullCallbacksAndNullTextAreHarmless) {
    ProgramFolder folder;
    EngineLib lib(folder.Install("DictTranslate"));
    EXPECT_TRUE(lib.Completed() & 0xFF) << "no query yet";
    lib.Cancel();
    lib.Translate(nullptr, en, zh, nullptr, nullptr, nullptr, nullptr);
    while (!(lib.Completed() & 0xFF)) std::this_thread::yield();
    auto docs = RunQuery(lib, "apple", en, zh);
    EXPECT_EQ(docs.size(), 3u);
}

}  // namespace
