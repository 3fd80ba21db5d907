/*
 * Turns a query's result list into a page on disk. The three public handlers differ only in the
 * fragment builder they pass to Handle, which decides whether a page is due, has the writer save
 * it and reports what happened. The writer joins template, query text and fragments, and remembers
 * its last file between calls, so the order of writes decides which of the two files comes next.
 */
#include "present/ResultPage.h"

#include "platform/core/TextFile.h"

namespace {

// build runs only for a list with entries and before this function returns, so the callers'
// lambdas may capture their parameters by reference.
template <typename TList>
THandledResult Handle(TResultPageWriter &writer, const TPageInput &input, const TList &list,
                      const std::function<bool()> &completed, const std::function<TPageFragments()> &build,
                      const QStringList &nearest = {}) {
    THandledResult r;
    if (list.isEmpty()) {
        // Without results the waiting page stays until the library is done.
        if (!completed()) return r;
        // Only the dictionary handler passes nearest words; for the other two the list is empty
        // and the no-result page is chosen.
        r.Fragments = nearest.isEmpty() ? BuildNoResultFragments()
                                        : BuildNearestWordsFragments(input.QueryText, nearest, input.ContentHeight);
        r.Path = writer.Write(input, r.Fragments);
        r.Written = true;
        r.Complete = true;
        return r;
    }
    r.Fragments = build();
    r.Path = writer.Write(input, r.Fragments);
    r.Written = true;
    r.Complete = completed();
    return r;
}

}  // namespace

QString ReadTemplate(const QString &path) {
    const QByteArray bytes = ReadFileBytes(path);
    // The bytes are decoded before the cut at NUL: in UTF-16 each ASCII letter carries a zero
    // byte, so cutting the raw bytes would end the text at its first letter.
    return LinesText(TextBeforeNul(DecodeText(bytes, DetectTextFormat(bytes))));
}

void WriteResultPage(const QString &path, const QString &pageText) {
    // A result page is scratch: the next query writes it anew.
    WriteFileBytes(path, EncodeTextFile(pageText, {TTextEncoding::Utf8, true}), CreateFileTexts(),
                   TWriteMode::Scratch);
}

QString NextResultFile(const QString &current, const QString &file0, const QString &file1) {
    return current.compare(file0, Qt::CaseInsensitive) == 0 ? file1 : file0;
}

TResultPageWriter &TResultPageWriter::Instance() {
    static TResultPageWriter writer;
    return writer;
}

QString TResultPageWriter::Write(const TPageInput &input, const TPageFragments &fragments) {
    // Keeping takes effect only when the remembered file is one of this input's two; on the first
    // write, or after the paths have changed, the usual choice is made.
    const bool again = FKeepFile && (FCurResultFile.compare(input.ResultFile0, Qt::CaseInsensitive) == 0 ||
                                     FCurResultFile.compare(input.ResultFile1, Qt::CaseInsensitive) == 0);
    if (!again) FCurResultFile = NextResultFile(FCurResultFile, input.ResultFile0, input.ResultFile1);
    WriteResultPage(FCurResultFile, ComposePage(input.ModelText, input.QueryText, fragments));
    return FCurResultFile;
}

THandledResult HandleTextResult(TResultPageWriter &writer, const TPageInput &input, const TtextInfoList &list,
                                const std::function<bool()> &completed) {
    return Handle(writer, input, list, completed,
                  [&] { return BuildTextFragments(list, input.QueryText, input.ContentHeight); });
}

THandledResult HandleDictResult(TResultPageWriter &writer, const TPageInput &input, const TDictInfoList &list,
                                const std::function<bool()> &completed, const QStringList &nearest) {
    return Handle(
        writer, input, list, completed, [&] { return BuildDictFragments(list, input.ContentHeight); }, nearest);
}

THandledResult HandleExamResult(TResultPageWriter &writer, const TPageInput &input, const TSentInfoList &list,
                                const std::function<bool()> &completed) {
    return Handle(writer, input, list, completed, [&] { return BuildExamFragments(list, input.ContentHeight); });
}

QString CompletedStatusText() { return QStringLiteral("翻译完成."); }
QString StreamingStatusText() { return QStringLiteral("正在接收回答..."); }
