// Engine adapters: one per engine library, turning the library's JSON result
// documents into typed result lists that the page composer reads.
#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "EngineApi.h"

enum TTranslateKind : std::uint8_t { tkText = 0, tkDict = 1, tkExam = 2 };

// ---- result types (value semantics; QList shares its data until written) ----

struct TtextTranslateInfo {
    QString EngineName;
    QString Text;
};
using TtextInfoList = QList<TtextTranslateInfo>;

struct TDictInfo {
    QString Cixing;
    QStringList Explain;
};
using TDictArr = QList<TDictInfo>;

struct TDictResult {
    QString EngineName;
    TDictArr Items;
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
};
using TSentInfoList = QList<TSentenceResult>;

class TtranslateIntf;

// An event: a callable receiving the adapter that raised it. Empty = unassigned.
using TNotifyEvent = std::function<void(TtranslateIntf *sender)>;

struct TEngineLibrary;  // EngineLibrary.h

// ---- adapters ----

class TtranslateIntf {
public:
    TtranslateIntf() = default;
    virtual ~TtranslateIntf();
    TtranslateIntf(const TtranslateIntf &) = delete;
    TtranslateIntf &operator=(const TtranslateIntf &) = delete;

    QString QueryText;
    TTranslateKind Kind = tkText;
    std::int32_t LangSrc = 0;
    std::int32_t LangTar = 0;
    TNotifyEvent OnTranslating;
    TNotifyEvent OnResult;

    // slot order 0..6
    virtual void ClearResults() = 0;
    virtual void ParseResult(const QString &Json) = 0;
    virtual TTranslateKind GetKind() const = 0;
    virtual void CallTranslate() = 0;
    virtual bool CallCompleted() = 0;
    virtual void CallCancel() {}
    virtual void CallUpdateConfig() = 0;

    void StartQuery(const QString &Text);

    // The two callbacks handed to the library; the context is the adapter.
    static void TranslatingCallback(void *context);
    static void ResultCallback(void *context, const char16_t *json);
};
