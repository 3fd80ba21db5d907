// The main window's part in a query: starting it, progress, and the result
// pages. The pages themselves are made by the window-free composer.
#include <QCoreApplication>
#include <QLabel>

#include "app/Browser.h"
#include "platform/core/FileError.h"
#include "present/PageComposer.h"
#include "present/ResultPage.h"
#include "settings/uConst.h"
#include "engines/DoTranslate.h"
#include "app/uMain.h"

void TVeltoMainFrm::StartText(const QString &Text) { StartQuery(tkText, Text); }
void TVeltoMainFrm::StartDict(const QString &Text) { StartQuery(tkDict, Text); }
void TVeltoMainFrm::StartExam(const QString &Text) { StartQuery(tkExam, Text); }

void TVeltoMainFrm::StartQuery(TTranslateKind kind, const QString &Text) {
    // Without the template no result page can be made: the query does not
    // start, and the message names the file as the start's did.
    if (!FTemplateError.isEmpty()) throw EFileError(FTemplateError);
    // Throws when the browser holds no document; the query then does not start.
    web->SetBodyHtml(WaitingPageHtml(Text));
    FTarget.reset();
    FQueryText = Text;
    // Set before the dispatcher call: answers delivered during the call are
    // already compared with the new kind.
    FCurKind.store(kind);
    switch (kind) {
    case tkText:
        FDoTranslate->TranslateText(Text);
        break;
    case tkDict:
        FDoTranslate->TranslateDict(Text);
        break;
    case tkExam:
        FDoTranslate->TranslateExam(Text);
        break;
    }
}

void TVeltoMainFrm::DoTranslating(TtranslateIntf *) {
    // Any thread: queued calls reach the main thread in the order they were
    // made.
    QMetaObject::invokeMethod(
        this, [this] { lSt->setText(QStringLiteral("正在翻译...")); lSt->adjustSize(); }, Qt::QueuedConnection);
}

void TVeltoMainFrm::DoResult(TtranslateIntf *Sender) {
    // Any thread. An adapter serves one kind for its whole life, so its kind
    // is read from the adapter itself rather than from a field the main
    // thread rewrites at every start.
    const TTranslateKind kind = FCurKind.load();
    if (Sender->GetKind() != kind) return;
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_TEXTRESULT + int(kind))));
}

TPageInput TVeltoMainFrm::PageInput() const {
    TPageInput input;
    input.ModelText = FModelText;
    input.QueryText = FQueryText;
    input.ResultFile0 = SysCfg.ResultFile0;
    input.ResultFile1 = SysCfg.ResultFile1;
    input.ContentHeight = ContentHeight(web->height());
    return input;
}

template <class Handle, class List>
void TVeltoMainFrm::ShowHandled(TVeltoMainFrm &w, Handle handle, const List &list,
                                const std::function<bool()> &completed) {
    if (w.FTarget) {
        // A query for another window: its page goes there, this window's
        // page and status stay as they are.
        TBrowser *browser = w.FTarget->Browser;
        if (!browser) return;  // that window is gone
        TPageInput input = w.PageInput();
        input.QueryText = w.FTargetText;
        input.ResultFile0 = w.FTarget->ResultFile0;
        input.ResultFile1 = w.FTarget->ResultFile1;
        input.ContentHeight = ContentHeight(browser->height());
        // Its own writer: the two pairs of files alternate apart.
        static TResultPageWriter targetWriter;
        const THandledResult done = handle(targetWriter, input, list, completed);
        if (done.Written) browser->Navigate(done.Path);
        return;
    }
    const THandledResult done = handle(TResultPageWriter::Instance(), w.PageInput(), list, completed);
    if (done.Written) w.web->Navigate(done.Path);
    if (done.Complete) {
        w.lSt->setText(CompletedStatusText());
        w.lSt->adjustSize();
    }
}

void TVeltoMainFrm::WMTextResult() {
    ShowHandled(*this, HandleTextResult, FDoTranslate->GetTextResult(), [this] { return FDoTranslate->TextCompleted(); });
}

void TVeltoMainFrm::WMDictResult() {
    ShowHandled(*this, HandleDictResult, FDoTranslate->GetDictResult(), [this] { return FDoTranslate->DictCompleted(); });
}

void TVeltoMainFrm::WMExamResult() {
    ShowHandled(*this, HandleExamResult, FDoTranslate->GetExamResult(), [this] { return FDoTranslate->ExamCompleted(); });
}

void TVeltoMainFrm::RunQueryFor(TTranslateKind kind, const QString &text, const TQueryTarget &target) {
    if (!FTemplateError.isEmpty()) throw EFileError(FTemplateError);
    if (!target.Browser) return;
    target.Browser->SetBodyHtml(WaitingPageHtml(text));
    FTarget = target;
    FTargetText = text;
    FCurKind.store(kind);
    switch (kind) {
    case tkText:
        FDoTranslate->TranslateText(text);
        break;
    case tkDict:
        FDoTranslate->TranslateDict(text);
        break;
    case tkExam:
        FDoTranslate->TranslateExam(text);
        break;
    }
}
