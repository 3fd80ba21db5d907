/*
 * Fans settings out to the three engine adapters and routes each query to one of them by kind.
 * Handlers and languages are plain fields written here without a lock, while library callbacks
 * read the handlers, so set them before the first query.
 */
#include "engines/DoTranslate.h"

TDoTranslate::TDoTranslate()
    : FTextIntf(std::make_unique<TTextTsIntf>()),
      FDictIntf(std::make_unique<TDictTsIntf>()),
      FExamIntf(std::make_unique<TExamTsIntf>()) {}

TDoTranslate::~TDoTranslate() {
    // reset() clears the field before it destroys the adapter, which
    // cancels its library first.
    FTextIntf.reset();
    FDictIntf.reset();
    FExamIntf.reset();
}

void TDoTranslate::SetOnTranslating(const TNotifyEvent &Handler) {
    FTextIntf->OnTranslating = Handler;
    FDictIntf->OnTranslating = Handler;
    FExamIntf->OnTranslating = Handler;
}

void TDoTranslate::SetOnResult(const TNotifyEvent &Handler) {
    FTextIntf->OnResult = Handler;
    FDictIntf->OnResult = Handler;
    FExamIntf->OnResult = Handler;
}

void TDoTranslate::SetOnDocument(const std::function<void(const QString &Json)> &Handler) {
    FTextIntf->OnDocument = Handler;
    FDictIntf->OnDocument = Handler;
    FExamIntf->OnDocument = Handler;
}

// Each adapter has one OnDocument slot, so this overload and the untagged one replace each other.
// The handler runs before the document is parsed and with the adapter's FQueryLock held, so it
// must not start a query of the same kind.
void TDoTranslate::SetOnDocument(const std::function<void(TTranslateKind Kind, const QString &Json)> &Handler) {
    for (TTranslateKind kind : {tkText, tkDict, tkExam})
        Adapter(kind).OnDocument = [Handler, kind](const QString &json) { Handler(kind, json); };
}

// Takes effect with the next query, which passes the value to its library.
void TDoTranslate::SetLangSrc(std::int32_t Lcid) {
    FTextIntf->LangSrc = Lcid;
    FDictIntf->LangSrc = Lcid;
    FExamIntf->LangSrc = Lcid;
}

void TDoTranslate::SetLangTar(std::int32_t Lcid) {
    FTextIntf->LangTar = Lcid;
    FDictIntf->LangTar = Lcid;
    FExamIntf->LangTar = Lcid;
}

TtranslateIntf &TDoTranslate::Adapter(TTranslateKind Kind) const {
    switch (Kind) {
        case tkDict:
            return *FDictIntf;
        case tkExam:
            return *FExamIntf;
        case tkText:
            break;
    }
    // tkText lands here, and so would a value outside the enum.
    return *FTextIntf;
}

void TDoTranslate::Translate(TTranslateKind Kind, const QString &Text) { Adapter(Kind).StartQuery(Text); }

bool TDoTranslate::Completed(TTranslateKind Kind) { return Adapter(Kind).CallCompleted(); }

void TDoTranslate::UpdateConfig() {
    FTextIntf->CallUpdateConfig();
    FDictIntf->CallUpdateConfig();
    FExamIntf->CallUpdateConfig();
}
