// The main window's part in a query: starting it, progress, and the result
// pages. The pages themselves are made by the window-free composer.
#include <QCoreApplication>
#include <QLabel>

#include "app/Browser.h"
#include "present/ResultPage.h"
#include "settings/uConst.h"
#include "engines/DoTranslate.h"
#include "app/uMain.h"

void TVeltoMainFrm::StartText(const QString &Text) { StartQuery(tkText, Text); }
void TVeltoMainFrm::StartDict(const QString &Text) { StartQuery(tkDict, Text); }
void TVeltoMainFrm::StartExam(const QString &Text) { StartQuery(tkExam, Text); }

void TVeltoMainFrm::StartQuery(TTranslateKind kind, const QString &Text) {
    // Throws when the browser holds no document; the query then does not start.
    web->SetBodyHtml(WaitingPageHtml(Text));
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
        this, [this] { lSt->setText(QStringLiteral("正在翻译...")); lSt->adjustSize(); }, Qt::QueuedConnection);
}

void TVeltoMainFrm::DoResult(TtranslateIntf *Sender) {
    // Any thread. An adapter serves one kind for its whole life, so its kind
    // is read from the adapter itself rather than from a field the main
    // thread rewrites at every start.
    const TTranslateKind kind = FCurKind.load();
    if (Sender->GetKind() != kind) return;
    QCoreApplication::postEvent(this, new QEvent(ResultEvent(kind)));
}

namespace {
TPageInput PageInput(const TVeltoMainFrm &w) {
    TPageInput input;
    input.ModelText = w.FModelText;
    input.QueryText = w.FQueryText;
    input.ResultFile0 = SysCfg.ResultFile0;
    input.ResultFile1 = SysCfg.ResultFile1;
    input.ContentHeight = ContentHeight(w.web->height());
    return input;
}
}  // namespace

void TVeltoMainFrm::ShowResultPage(const QString &TabButtons, const QString &TabBodies, const QString &TabScript) {
    const QString path =
        TResultPageWriter::Instance().Write(PageInput(*this), TPageFragments{TabButtons, TabBodies, TabScript});
    web->Navigate(path);
}

template <TTranslateKind K>
void TVeltoMainFrm::ShowResults() {
    const THandledResult done = HandleResult(TResultPageWriter::Instance(), PageInput(*this),
                                             FDoTranslate->Results<K>(), [this] { return FDoTranslate->Completed(K); });
    if (done.Written) web->Navigate(done.Path);
    if (done.Complete) {
        lSt->setText(CompletedStatusText());
        lSt->adjustSize();
    }
}

void TVeltoMainFrm::WMTextResult() { ShowResults<tkText>(); }
void TVeltoMainFrm::WMDictResult() { ShowResults<tkDict>(); }
void TVeltoMainFrm::WMExamResult() { ShowResults<tkExam>(); }
