// The main window's part in a query: starting it, progress, and the result
// pages. The pages themselves are made by the window-free composer.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>

#include "app/Browser.h"
#include "app/WordButtons.h"
#include "app/uMain.h"
#include "engines/DoTranslate.h"
#include "platform/core/FileError.h"
#include "platform/ui/MessageBox.h"
#include "present/PageComposer.h"
#include "present/ResultPage.h"
#include "settings/DirectionSettings.h"
#include "settings/uConst.h"

namespace {
const QString TranslatingStatusText = QStringLiteral("正在翻译...");

// The language a query's pages are marked with: Japanese or Korean when the
// query's direction has it (the other side is Chinese), so their text takes
// that language's glyphs; nothing otherwise.
QString PageLanguage(const TQueryDirection &direction) {
    for (std::int32_t lang : {direction.Src, direction.Tar}) {
        if (lang == LangCodes[2]) return QStringLiteral("ja");
        if (lang == LangCodes[3]) return QStringLiteral("ko");
    }
    return QString();
}

// The script that puts the tab bodies of `fragments` into the page the
// browser shows in place of its own, keeping each tab's scroll position and
// the tab chosen; a page with other tabs is loaded again from its file,
// which holds the new page.
QString UpdateTabBodiesScript(const TPageFragments &fragments) {
    // The bodies are parsed apart from the page; each shown tab's scrolling
    // area keeps its element, so its scroll position. Inside it only what
    // differs changes: nodes that are alike stay, a text that grew gets the
    // new end appended, so a selection in what was there stays selected.
    // What our own scripts added to the page (class "pellora…", the word
    // buttons) is passed over and left in place.
    static const QString script = QStringLiteral(
        "(function (bodies, buttons) {"
        "var made = document.createElement('template'); made.innerHTML = bodies;"
        "var fresh = made.content.querySelectorAll('.tab_content');"
        "var shown = document.querySelectorAll('.tab_content');"
        "if (fresh.length !== shown.length || document.querySelectorAll('.tabs li').length !== buttons) {"
        " location.reload(); return; }"
        "function ours(n) { return n.nodeType === 1 && /(^| )pellora/.test(n.className || ''); }"
        "function alike(a, b) {"
        " if (a.nodeType !== b.nodeType || a.nodeName !== b.nodeName) return false;"
        " if (a.nodeType !== 1) return true;"
        " if (a.attributes.length !== b.attributes.length) return false;"
        " for (var i = 0; i < a.attributes.length; i++)"
        "  if (b.getAttribute(a.attributes[i].name) !== a.attributes[i].value) return false;"
        " return true; }"
        "function patch(o, n) {"
        " var mine = [], j;"
        " for (j = 0; j < o.childNodes.length; j++) if (!ours(o.childNodes[j])) mine.push(o.childNodes[j]);"
        " var theirs = Array.prototype.slice.call(n.childNodes);"
        " for (j = 0; j < theirs.length; j++) {"
        "  var x = mine[j], y = theirs[j];"
        "  if (!x) { o.appendChild(y.cloneNode(true)); continue; }"
        "  if (x.isEqualNode(y)) continue;"
        "  if (!alike(x, y)) { o.replaceChild(y.cloneNode(true), x); continue; }"
        "  if (x.nodeType !== 1) {"
        "   if (x.data !== y.data) {"
        "    if (y.data.lastIndexOf(x.data, 0) === 0) x.appendData(y.data.slice(x.data.length));"
        "    else x.data = y.data; }"
        "   continue; }"
        "  patch(x, y); }"
        " for (j = theirs.length; j < mine.length; j++) o.removeChild(mine[j]); }"
        "for (var i = 0; i < shown.length; i++) patch(shown[i], fresh[i]);"
        "})(%1, %2);");
    // One pass of arg: the answer's own text may hold "%2".
    return script.arg(TBrowser::JsString(fragments.TabBodies),
                      QString::number(fragments.TabButtons.count(QLatin1String("<li"))));
}
}  // namespace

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
    FForTarget.store(false);
    ++FQueryNo;
    FFailures.clear();
    ShowFailures();
    FQueryText = Text;
    // Set before the dispatcher call: answers delivered during the call are
    // already compared with the new kind.
    FCurKind.store(kind);
    FNearestWords.Clear();
    const TQueryDirection direction = QueryDirectionFor(Text);
    FQueryDirection = direction;
    // The query's own direction, which may differ from the set one.
    web->SetPageLanguage(PageLanguage(direction));
    ShowDirectionNote(direction);
    Translate(kind, Text, direction);
}

TQueryDirection TVeltoMainFrm::QueryDirectionFor(const QString &Text) {
    if (!FAutoDirection) FAutoDirection = ReadAutoDirection(SysCfg.CfgFile);
    if (!*FAutoDirection) return {SysCfg.langsrc, SysCfg.langtar, false};
    return ChooseQueryDirection(Text, SysCfg.langsrc, SysCfg.langtar);
}

void TVeltoMainFrm::Translate(TTranslateKind kind, const QString &Text, const TQueryDirection &direction) {
    if (!direction.Switched) {
        FDoTranslate->Translate(kind, Text);
        return;
    }
    // The adapters take the direction when the query starts: set it for
    // this one query and put the set one back, so the next query and the
    // other kinds run in the set direction again.
    struct TRestore {
        TDoTranslate &Dispatcher;
        ~TRestore() {
            Dispatcher.SetLangSrc(SysCfg.langsrc);
            Dispatcher.SetLangTar(SysCfg.langtar);
        }
    } restore{*FDoTranslate};
    FDoTranslate->SetLangSrc(direction.Src);
    FDoTranslate->SetLangTar(direction.Tar);
    FDoTranslate->Translate(kind, Text);
}

void TVeltoMainFrm::ShowDirectionNote(const TQueryDirection &direction) {
    lDirection->setText(DirectionNote(direction));
    lDirection->setToolTip(DirectionNoteDetail(direction));
    lDirection->adjustSize();
}

void TVeltoMainFrm::DoTranslating(TtranslateIntf *) {
    // A query for another window says nothing in this window's status.
    if (FForTarget.load()) return;
    // Any thread: queued calls reach the main thread in the order they were
    // made.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FTarget) return;  // another window's query has taken over since
            lSt->setText(TranslatingStatusText);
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
    input.ContentHeight = PageContentHeight(web);
    return input;
}

// A dictionary query that finds nothing shows the words offered for it.
template <TTranslateKind K>
static THandledResult HandleWithNearest(TResultPageWriter &writer, const TPageInput &input,
                                        const TResultsOf<K> &list, const std::function<bool()> &completed,
                                        const QStringList &nearest) {
    if constexpr (K == tkDict)
        return HandleResult(writer, input, list, completed, nearest);
    else
        return HandleResult(writer, input, list, completed);
}

// Shows a page just written, with the buttons beside its words once loaded.
template <class List>
void TVeltoMainFrm::ShowWritten(TBrowser *browser, const QString &path, const List &list, const QString &query,
                                const TQueryDirection &direction, bool moreToCome) {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    browser->SetPageScript(url, FWordButtons ? FWordButtons->ScriptFor(browser, list, query, direction) : QString());
    // While further answers are on their way, the next one often comes within
    // milliseconds (the engines of a library answer one after the other): its
    // page, which holds this one's answers too, is loaded in place of this
    // one rather than after it.
    if (moreToCome)
        browser->NavigateSoon(url, 15, 60);
    else
        browser->Navigate(url);
}

template <TTranslateKind K>
void TVeltoMainFrm::ShowResults() {
    const auto completed = [this] { return FDoTranslate->Completed(K); };
    TBrowser *browser = web;
    TPageInput input = PageInput();
    TResultPageWriter *writer = &TResultPageWriter::Instance();
    QString query = FQueryText;
    TQueryDirection direction = FQueryDirection;
    if (FTarget) {
        // A query for another window: its page goes there, this window's
        // page and status stay as they are.
        browser = FTarget->Browser;
        if (!browser) return;  // that window is gone
        input.QueryText = FTargetText;
        input.ResultFile0 = FTarget->ResultFile0;
        input.ResultFile1 = FTarget->ResultFile1;
        input.ContentHeight = PageContentHeight(browser);
        // Its own writer: the two pairs of files alternate apart.
        static TResultPageWriter targetWriter;
        writer = &targetWriter;
        query = FTargetText;
        direction = FTargetDirection;
    }
    const TResultsOf<K> list = FDoTranslate->Results<K>();
    const bool partial = TResultList<TResultsOf<K>>::HasPartial(list);
    // An answer shown while it arrives: after its first page, each update is
    // put into the page shown (and into its file), so the user's scroll and
    // selection stay and nothing is drawn twice.
    const bool inPlace = FInPlacePage && FInPlacePage->QueryNo == FQueryNo.load() && FInPlacePage->Kind == K &&
                         FInPlacePage->Browser == browser;
    struct TKeep {
        TResultPageWriter &Writer;
        ~TKeep() { Writer.KeepFile(false); }
    } keep{*writer};
    writer->KeepFile(inPlace);
    const THandledResult done = HandleWithNearest<K>(*writer, input, list, completed, FNearestWords.For(query));
    if (done.Written) {
        if (inPlace) {
            browser->RunScript(UpdateTabBodiesScript(done.Fragments));
            // Bodies put in anew get their word buttons back (the script
            // adds only what is missing).
            if (FWordButtons) browser->RunScript(FWordButtons->ScriptFor(browser, list, query, direction));
        } else {
            ShowWritten(browser, done.Path, list, query, direction, !done.Complete);
        }
        if (partial)
            FInPlacePage = TInPlacePage{FQueryNo.load(), K, browser};
        else
            FInPlacePage.reset();
    }
    if (FTarget) return;
    if (done.Complete) {
        lSt->setText(CompletedStatusText());
        lSt->adjustSize();
    } else if (done.Written && partial) {
        // An answer shown while it grows: say that more is coming.
        lSt->setText(StreamingStatusText());
        lSt->adjustSize();
    }
}

void TVeltoMainFrm::WMTextResult() { ShowResults<tkText>(); }
void TVeltoMainFrm::WMDictResult() { ShowResults<tkDict>(); }
void TVeltoMainFrm::WMExamResult() { ShowResults<tkExam>(); }

TQueryDirection TVeltoMainFrm::RunQueryFor(TTranslateKind kind, const QString &text, const TQueryTarget &target) {
    if (!FTemplateError.isEmpty()) throw EFileError(FTemplateError);
    if (!target.Browser) return {SysCfg.langsrc, SysCfg.langtar, false};
    target.Browser->SetBodyHtml(WaitingPageHtml(text));
    // This window's own query, if one is under way, ends here: its status
    // must not go on saying so.
    if (lSt->text() == TranslatingStatusText) {
        lSt->clear();
        lSt->adjustSize();
    }
    FForTarget.store(true);
    ++FQueryNo;
    FTarget = target;
    FTargetText = text;
    FCurKind.store(kind);
    FNearestWords.Clear();
    const TQueryDirection direction = QueryDirectionFor(text);
    FTargetDirection = direction;
    target.Browser->SetPageLanguage(PageLanguage(direction));
    Translate(kind, text, direction);
    return direction;
}

void TVeltoMainFrm::EngineFailed(TTranslateKind kind, quint64 queryNo, const TEngineFailure &failure) {
    // Only the failures of the query this window shows are its to tell.
    if (queryNo != FQueryNo.load() || kind != FCurKind.load() || FTarget) return;
    FFailures.append(failure);
    ShowFailures();
}

void TVeltoMainFrm::ShowFailures() {
    if (FFailures.isEmpty()) {
        lFailed->clear();
        lFailed->setToolTip(QString());
        lFailed->hide();
        return;
    }
    QStringList names, details;
    for (const TEngineFailure &f : std::as_const(FFailures)) {
        names << f.EngineName;
        details << f.EngineName + QStringLiteral("：") + f.Reason;
    }
    // Right-aligned before the status text, clear of the direction label and
    // of a note that the query ran in another direction.
    const int noteRight = lDirection->text().isEmpty() ? 0 : lDirection->geometry().right();
    const int left = qMax(lHint->geometry().right(), noteRight) + 12, right = lSt->x() - 8;
    lFailed->setGeometry(left, lSt->y() - 3, qMax(0, right - left), 20);
    const QString text = FFailures.size() == 1
                             ? QStringLiteral("%1 出错：%2").arg(FFailures[0].EngineName, FFailures[0].Reason)
                             : QStringLiteral("%1 个引擎出错：%2").arg(FFailures.size()).arg(names.join(u'、'));
    lFailed->setText(lFailed->fontMetrics().elidedText(text, Qt::ElideRight, lFailed->width()));
    lFailed->setToolTip(details.join(u'\n'));
    lFailed->show();
}

void TVeltoMainFrm::ShowFailureDetails() {
    if (FFailures.isEmpty()) return;
    QStringList lines;
    for (const TEngineFailure &f : std::as_const(FFailures))
        lines << QStringLiteral("【%1】%2").arg(f.EngineName, f.Reason);
    ShowMessageBox(this, QStringLiteral("以下引擎未能给出结果：\n\n") + lines.join(u'\n'), QStringLiteral("引擎出错"),
                   QMessageBox::Warning, QMessageBox::Ok);
}
