// The main window's part in a query: starting it, progress, and the result
// pages. The pages themselves are made by the window-free composer.
#include <QCoreApplication>
#include <QLabel>

#include "app/Browser.h"
#include "app/uMain.h"
#include "engines/DoTranslate.h"
#include "platform/core/FileError.h"
#include "present/PageComposer.h"
#include "present/ResultPage.h"
#include "settings/uConst.h"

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
    FDoTranslate->Translate(kind, Text);
}

void TVeltoMainFrm::DoTranslating(TtranslateIntf *) {
    // Any thread: queued calls reach the main thread in the order they were
    // made.
    QMetaObject::invokeMethod(
        this,
        [this] {
            lSt->setText(QStringLiteral("正在翻译..."));
            lSt->adjustSize();
        },
        Qt::QueuedConnection);
}

void TVeltoMainFrm::DoResult(TtranslateIntf *Sender) {
    // Any thread. An adapter serves one kind for its whole life, so its kind
    // is read from the adapter itself rather than from a field the main
    // thread rewrites at every start.
    const TTranslateKind kind = FCurKind.load();
    if (Sender->GetKind() != kind) return;
    QCoreApplication::postEvent(this, new QEvent(ResultEvent(kind)));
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

template <TTranslateKind K>
void TVeltoMainFrm::ShowResults() {
    const auto completed = [this] { return FDoTranslate->Completed(K); };
    if (FTarget) {
        // A query for another window: its page goes there, this window's
        // page and status stay as they are.
        TBrowser *browser = FTarget->Browser;
        if (!browser) return;  // that window is gone
        TPageInput input = PageInput();
        input.QueryText = FTargetText;
        input.ResultFile0 = FTarget->ResultFile0;
        input.ResultFile1 = FTarget->ResultFile1;
        input.ContentHeight = ContentHeight(browser->height());
        // Its own writer: the two pairs of files alternate apart.
        static TResultPageWriter targetWriter;
        const THandledResult done = HandleResult(targetWriter, input, FDoTranslate->Results<K>(), completed);
        if (done.Written) browser->Navigate(done.Path);
        return;
    }
    const TResultsOf<K> list = FDoTranslate->Results<K>();
    const THandledResult done = HandleResult(TResultPageWriter::Instance(), PageInput(), list, completed);
    if (done.Written) web->Navigate(done.Path);
    if (done.Complete) {
        lSt->setText(CompletedStatusText());
        lSt->adjustSize();
    } else if (done.Written && TResultList<TResultsOf<K>>::HasPartial(list)) {
        // An answer shown while it grows: say that more is coming.
        lSt->setText(StreamingStatusText());
        lSt->adjustSize();
    }
}

void TVeltoMainFrm::WMTextResult() { ShowResults<tkText>(); }
void TVeltoMainFrm::WMDictResult() { ShowResults<tkDict>(); }
void TVeltoMainFrm::WMExamResult() { ShowResults<tkExam>(); }

void TVeltoMainFrm::RunQueryFor(TTranslateKind kind, const QString &text, const TQueryTarget &target) {
    if (!FTemplateError.isEmpty()) throw EFileError(FTemplateError);
    if (!target.Browser) return;
    target.Browser->SetBodyHtml(WaitingPageHtml(text));
    FTarget = target;
    FTargetText = text;
    FCurKind.store(kind);
    FDoTranslate->Translate(kind, text);
}
