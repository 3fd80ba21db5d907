// The dispatcher: the one object through which the program reaches the
// engines. It forwards to its three adapters, always text, dictionary,
// example sentences, and adds no logic of its own.
//
// Callers name the kind once: Translate(kind, text), Completed(kind) and
// Results<kind>(). The per-kind names (TranslateText, DictCompleted,
// GetExamResult, ...) are kept as thin wrappers over them.
#pragma once

#include <memory>

#include "engines/uTranslateIntf.h"

// The result list type of each kind.
template <TTranslateKind K>
struct TKindResults;
template <>
struct TKindResults<tkText> {
    using List = TtextInfoList;
};
template <>
struct TKindResults<tkDict> {
    using List = TDictInfoList;
};
template <>
struct TKindResults<tkExam> {
    using List = TSentInfoList;
};
template <TTranslateKind K>
using TResultsOf = typename TKindResults<K>::List;

// Calls f with the kind as a compile-time constant (std::integral_constant),
// so that code written once per kind can still reach the typed result list.
template <class F>
decltype(auto) WithKind(TTranslateKind Kind, F &&f) {
    switch (Kind) {
        case tkDict:
            return f(std::integral_constant<TTranslateKind, tkDict>{});
        case tkExam:
            return f(std::integral_constant<TTranslateKind, tkExam>{});
        case tkText:
            break;
    }
    return f(std::integral_constant<TTranslateKind, tkText>{});
}

class TDoTranslate {
public:
    TDoTranslate();
    ~TDoTranslate();
    TDoTranslate(const TDoTranslate &) = delete;
    TDoTranslate &operator=(const TDoTranslate &) = delete;

    void SetOnTranslating(const TNotifyEvent &Handler);
    void SetOnResult(const TNotifyEvent &Handler);
    void SetOnDocument(const std::function<void(const QString &Json)> &Handler);
    // The same, told which kind's adapter the document came to.
    void SetOnDocument(const std::function<void(TTranslateKind Kind, const QString &Json)> &Handler);
    void SetLangSrc(std::int32_t Lcid);
    void SetLangTar(std::int32_t Lcid);

    // Starts a query on the adapter of the kind.
    void Translate(TTranslateKind Kind, const QString &Text);
    // True when the library of the kind reports all work for its current
    // query done.
    bool Completed(TTranslateKind Kind);
    // A snapshot of the kind's result list; later appends do not change it.
    template <TTranslateKind K>
    TResultsOf<K> Results() const {
        if constexpr (K == tkText)
            return FTextIntf->Results.Snapshot();
        else if constexpr (K == tkDict)
            return FDictIntf->Results.Snapshot();
        else
            return FExamIntf->Results.Snapshot();
    }

    void TranslateText(const QString &Text) { Translate(tkText, Text); }
    void TranslateDict(const QString &Text) { Translate(tkDict, Text); }
    void TranslateExam(const QString &Text) { Translate(tkExam, Text); }

    bool TextCompleted() { return Completed(tkText); }
    bool DictCompleted() { return Completed(tkDict); }
    bool ExamCompleted() { return Completed(tkExam); }

    TtextInfoList GetTextResult() const { return Results<tkText>(); }
    TDictInfoList GetDictResult() const { return Results<tkDict>(); }
    TSentInfoList GetExamResult() const { return Results<tkExam>(); }

    void UpdateConfig();

private:
    TtranslateIntf &Adapter(TTranslateKind Kind) const;

    std::unique_ptr<TTextTsIntf> FTextIntf;
    std::unique_ptr<TDictTsIntf> FDictIntf;
    std::unique_ptr<TExamTsIntf> FExamIntf;
};
