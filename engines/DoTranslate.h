// The dispatcher: the one object through which the program reaches the
// engines. It forwards to its three adapters, always text, dictionary,
// example sentences, and adds no logic of its own.
#pragma once

#include <memory>

#include "engines/uTranslateIntf.h"

class TTextTsIntf;
class TDictTsIntf;
class TExamTsIntf;

class TDoTranslate {
public:
    TDoTranslate();
    ~TDoTranslate();
    TDoTranslate(const TDoTranslate &) = delete;
    TDoTranslate &operator=(const TDoTranslate &) = delete;

    void SetOnTranslating(const TNotifyEvent &Handler);
    void SetOnResult(const TNotifyEvent &Handler);
    void SetOnDocument(const std::function<void(const QString &Json)> &Handler);
    void SetLangSrc(std::int32_t Lcid);
    void SetLangTar(std::int32_t Lcid);

    void TranslateText(const QString &Text);
    void TranslateDict(const QString &Text);
    void TranslateExam(const QString &Text);

    bool TextCompleted();
    bool DictCompleted();
    bool ExamCompleted();

    TtextInfoList GetTextResult() const;
    TDictInfoList GetDictResult() const;
    TSentInfoList GetExamResult() const;

    void UpdateConfig();

private:
    std::unique_ptr<TTextTsIntf> FTextIntf;
    std::unique_ptr<TDictTsIntf> FDictIntf;
    std::unique_ptr<TExamTsIntf> FExamIntf;
};
