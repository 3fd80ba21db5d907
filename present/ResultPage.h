// Result pages on disk: reading the page template, writing the two result
// files alternately, and the common frame of the three result handlers. No
// window is needed; the caller navigates its browser to the written file and
// updates its status text.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "engines/uTranslateIntf.h"
#include "present/PageComposer.h"

// The template's text: the encoding is taken from a byte-order mark (FF FE
// UTF-16LE, FE FF UTF-16BE, EF BB BF UTF-8; without one, UTF-8), a NUL ends
// the text, and every line is followed by CR LF. Throws EFileError naming the
// file when it cannot be opened.
QString ReadTemplate(const QString &path);

// Writes pageText as UTF-8 with a byte-order mark, replacing the whole file.
// Throws EFileError naming the file when it cannot be created or written; a
// failed write leaves the old file as it was.
void WriteResultPage(const QString &path, const QString &pageText);

// The file the next page goes to: file1 after file0 (compared without regard
// to case), file0 otherwise, so the first page of a run goes to file0.
QString NextResultFile(const QString &current, const QString &file0, const QString &file1);

// Everything a page needs besides its fragments, read when the page is made.
struct TPageInput {
    QString ModelText;    // the template text (ReadTemplate)
    QString QueryText;    // the query being shown
    QString ResultFile0;  // full paths of the two result files
    QString ResultFile1;
    int ContentHeight = 0;  // ContentHeight(browser height)
};

// Keeps the result file written last and writes each page to the other one.
// The browser keeps showing one file while the next is written.
class TResultPageWriter {
public:
    // The one writer of the process: the last result file is remembered across
    // queries and kinds for the life of the program.
    static TResultPageWriter &Instance();

    // Picks the next file, composes the page and saves it; returns the path to
    // navigate to. The choice of file stands even when the save throws, so the
    // page after a failure goes to the other file.
    QString Write(const TPageInput &input, const TPageFragments &fragments);

    const QString &CurResultFile() const { return FCurResultFile; }

    // While kept, each page goes to the file written last again: a page the
    // browser shows and updates in place (an answer still arriving) stays
    // the same file, which always holds what is shown.
    void KeepFile(bool keep) { FKeepFile = keep; }

private:
    QString FCurResultFile;
    bool FKeepFile = false;
};

// What a result handler did: Written with the Path to show, and Complete when
// the status is to read "翻译完成.".
struct THandledResult {
    bool Written = false;
    QString Path;
    bool Complete = false;
    TPageFragments Fragments;  // what the written page was made of
};

// The common frame of the three handlers. With an empty list a page (the
// no-result page) is written only once the library reports completion;
// otherwise the page is written from the whole list and completion is asked
// afterwards. Completed is the library's own report, asked when needed. An
// EFileError from the save leaves these functions.
THandledResult HandleTextResult(TResultPageWriter &writer, const TPageInput &input, const TtextInfoList &list,
                                const std::function<bool()> &completed);
// A dictionary query that found nothing shows the `nearest` words offered
// for it, when there are any, in place of the no-result page.
THandledResult HandleDictResult(TResultPageWriter &writer, const TPageInput &input, const TDictInfoList &list,
                                const std::function<bool()> &completed, const QStringList &nearest = {});
THandledResult HandleExamResult(TResultPageWriter &writer, const TPageInput &input, const TSentInfoList &list,
                                const std::function<bool()> &completed);

// The handler of a list's kind, for code written once for all kinds.
inline THandledResult HandleResult(TResultPageWriter &writer, const TPageInput &input, const TtextInfoList &list,
                                   const std::function<bool()> &completed) {
    return HandleTextResult(writer, input, list, completed);
}
inline THandledResult HandleResult(TResultPageWriter &writer, const TPageInput &input, const TDictInfoList &list,
                                   const std::function<bool()> &completed, const QStringList &nearest = {}) {
    return HandleDictResult(writer, input, list, completed, nearest);
}
inline THandledResult HandleResult(TResultPageWriter &writer, const TPageInput &input, const TSentInfoList &list,
                                   const std::function<bool()> &completed) {
    return HandleExamResult(writer, input, list, completed);
}

// The status text shown once the library reports a query complete.
QString CompletedStatusText();
// The status text while an engine's answer is shown as it arrives.
QString StreamingStatusText();
