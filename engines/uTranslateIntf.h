// Engine adapters: one per engine library, turning the library's JSON result
// documents into typed result lists that the page composer reads.
#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "engines/EngineApi.h"
#include "engines/EngineLibrary.h"

enum TTranslateKind : std::uint8_t { tkText = 0, tkDict = 1, tkExam = 2 };

// ---- result types (value semantics; QList shares its data until written) ----

struct TtextTranslateInfo {
    QString EngineName;
    QString Text;
    // The engine's answer so far (a document marked "Partial"): its next
    // document for the same query takes this entry's place.
    bool Partial = false;
};
using TtextInfoList = QList<TtextTranslateInfo>;

struct TDictInfo {
    QString Cixing;
    QStringList Explain;
    // A rich body beside the meanings (the document's "Html", a string): the
    // sanitised article of a user's dictionary, shown formatted in place of
    // the meanings. Empty for every other engine.
    QString Html;
};
using TDictArr = QList<TDictInfo>;

struct TDictResult {
    QString EngineName;
    TDictArr Items;
    // The engine's answer so far (a document marked "Partial"): its next
    // document for the same query takes this entry's place.
    bool Partial = false;
};
using TDictInfoList = QList<TDictResult>;

struct TSentenceInfo {
    QString Source;
    QString Target;
};
using TSentenceArr = QList<TSentenceInfo>;

struct TSentenceResult {
    QString EngineName;
    TSentenceArr Items;
    // The engine's answer so far (a document marked "Partial"): its next
    // document for the same query takes this entry's place.
    bool Partial = false;
};
using TSentInfoList = QList<TSentenceResult>;

class TtranslateIntf;

// An event: a callable receiving the adapter that raised it. Empty = unassigned.
using TNotifyEvent = std::function<void(TtranslateIntf *sender)>;

// An adapter's result list behind its lock. Library threads append while the
// main thread clears and takes snapshots. A snapshot shares the list's data
// (one reference taken under the lock). An append never writes into data
// that a snapshot may share: it builds a new list outside the lock and puts
// it in place under the lock, so the lock is held only for a moment however
// long the list. (Appending in place after QList found its data unshared
// would race with a snapshot being released on another thread: that check
// is a relaxed read of the reference count.)
template <class L>
class TResultList {
public:
    using Entry = typename L::value_type;

    void Clear() {
        L old;
        {
            QMutexLocker lock(&FLock);
            old.swap(FList);
            ++FVersion;
        }
        // `old` may be the last owner of a long list: freed outside the lock.
    }
    // Appends the entry, or puts it in the place of the same engine's partial
    // entry, which it supersedes.
    void Append(Entry &&entry) {
        Update([&](L &next) {
            const qsizetype at = PartialOf(next, entry.EngineName);
            if (at >= 0)
                next[at] = entry;
            else
                next.append(entry);
        });
    }
    // The engine failed after a partial answer: what it showed stays, no
    // longer waiting for a successor.
    void EndPartial(const QString &engineName) {
        Update([&](L &next) {
            const qsizetype at = PartialOf(next, engineName);
            if (at >= 0) next[at].Partial = false;
        });
    }
    // Whether an entry is an answer still arriving.
    static bool HasPartial(const L &list) {
        for (const Entry &e : list)
            if (e.Partial) return true;
        return false;
    }
    L Snapshot() const {
        QMutexLocker lock(&FLock);
        return FList;
    }

private:
    static qsizetype PartialOf(const L &list, const QString &engineName) {
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            if (list[i].Partial && list[i].EngineName == engineName) return i;
        return -1;
    }
    template <class Change>
    void Update(Change &&change) {
        for (;;) {
            L current;
            quint64 version;
            {
                QMutexLocker lock(&FLock);
                current = FList;
                version = FVersion;
            }
            // A fresh buffer of our own; `current` is only read.
            L next;
            next.reserve(current.size() + 1);
            for (const Entry &e : std::as_const(current)) next.append(e);
            change(next);
            QMutexLocker lock(&FLock);
            if (version == FVersion) {  // nobody appended or cleared meanwhile
                FList.swap(next);
                ++FVersion;
                lock.unlock();
                return;  // the previous list goes with `next`, outside the lock
            }
        }
    }

    mutable QMutex FLock;
    L FList;
    quint64 FVersion = 0;
};

// ---- adapters ----

class TtranslateIntf {
public:
    virtual ~TtranslateIntf();
    TtranslateIntf(const TtranslateIntf &) = delete;
    TtranslateIntf &operator=(const TtranslateIntf &) = delete;

    QString QueryText;
    // The adapter's kind as StartQuery stores it (tkText until the first
    // query): the field event handlers read from their sender. GetKind()
    // gives the same constant at any time, also before the first query, and
    // is what the program itself reads.
    TTranslateKind Kind = tkText;
    std::int32_t LangSrc = 0;
    std::int32_t LangTar = 0;
    TNotifyEvent OnTranslating;
    TNotifyEvent OnResult;
    // Optional: sees every document as the library delivered it, on the
    // library's thread, before it is parsed (pellora-lookup reads failure
    // reasons from it). Set before the first query.
    std::function<void(const QString &Json)> OnDocument;

    // What each adapter provides: its list, its kind, and the calls into its
    // library.
    virtual void ClearResults() = 0;
    virtual void ParseResult(const QString &Json) = 0;
    virtual TTranslateKind GetKind() const = 0;
    virtual void CallTranslate() = 0;
    virtual bool CallCompleted() = 0;
    virtual void CallCancel() {}
    virtual void CallUpdateConfig() = 0;

    void StartQuery(const QString &Text);

    // What the library gets as the context of both callbacks: one per query,
    // so that a callback names the query it belongs to. A library may call
    // back after it said it was finished; once the next query has started,
    // such a callback finds its context retired and is ignored.
    struct TQueryContext {
        TtranslateIntf *Adapter;
        bool Retired = false;  // guarded by the adapter's FQueryLock
    };
    // The context the current query was (or the next callbacks are) given.
    void *CurrentContext() { return &FContexts.back(); }

    // The two callbacks handed to the library; the context is a TQueryContext.
    static void TranslatingCallback(void *context);
    static void ResultCallback(void *context, const char16_t *json);

protected:
    TtranslateIntf();

    // The calls into one library, shared by the three adapters.
    void LibraryTranslate(const TEngineLibrary &Lib);
    static bool LibraryCompleted(const TEngineLibrary &Lib);
    static void LibraryCancel(const TEngineLibrary &Lib);
    static void LibraryUpdateConfig(const TEngineLibrary &Lib);

private:
    // Shared by callbacks while they handle a document, exclusive while a
    // new query retires the current context: a document is either in the
    // list before the list is emptied for the next query, or dropped.
    std::shared_mutex FQueryLock;
    // Every context handed out; a library may still hold a retired one, so
    // they live as long as the adapter (a few bytes per query).
    std::deque<TQueryContext> FContexts;
};

// What the three adapters have in common besides the base: one library, one
// result list. Each adapter is bound to the library set loaded when it is
// created (throws EngineLoadError when none is loaded).
template <class L, TTranslateKind K>
class TTsIntfOf : public TtranslateIntf {
public:
    explicit TTsIntfOf(const TEngineLibrary &Lib) : FLibrary(Lib) {
        if (!FLibrary.Loaded())
            throw EngineLoadError("The engine library " + FLibrary.FileName.toStdString() + " is not loaded");
    }

    TResultList<L> Results;

    void ClearResults() override { Results.Clear(); }
    TTranslateKind GetKind() const override { return K; }
    void CallTranslate() override { LibraryTranslate(FLibrary); }
    bool CallCompleted() override { return LibraryCompleted(FLibrary); }
    void CallCancel() override { LibraryCancel(FLibrary); }
    void CallUpdateConfig() override { LibraryUpdateConfig(FLibrary); }

private:
    const TEngineLibrary FLibrary;
};

// Each adapter cancels its library in its own destructor, before any base
// destructor runs: a callback still under way dispatches through this
// object's virtual operations, which must stay intact until Cancel returns
// (after that the library calls back no more).
class TTextTsIntf final : public TTsIntfOf<TtextInfoList, tkText> {
public:
    TTextTsIntf();
    ~TTextTsIntf() override;
    void ParseResult(const QString &Json) override;
};

class TDictTsIntf final : public TTsIntfOf<TDictInfoList, tkDict> {
public:
    TDictTsIntf();
    ~TDictTsIntf() override;
    void ParseResult(const QString &Json) override;
};

class TExamTsIntf final : public TTsIntfOf<TSentInfoList, tkExam> {
public:
    TExamTsIntf();
    ~TExamTsIntf() override;
    void ParseResult(const QString &Json) override;
};
