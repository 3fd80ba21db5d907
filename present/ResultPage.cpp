#include "present/ResultPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "platform/core/FileError.h"

namespace {

QString Shown(const QString &path) { return QDir::toNativeSeparators(path); }

[[noreturn]] void CannotCreate(const QString &path, const QString &why) {
    throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(Shown(path), why));
}

QString DecodeTemplate(const QByteArray &bytes) {
    if (bytes.startsWith("\xFF\xFE")) return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF")) return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);  // the system code page is UTF-8 here
}

template <typename TList>
THandledResult Handle(TResultPageWriter &writer, const TPageInput &input, const TList &list,
                      const std::function<bool()> &completed,
                      const std::function<TPageFragments()> &build) {
    THandledResult r;
    if (list.isEmpty()) {
        // Without results the waiting page stays until the library is done.
        if (!completed()) return r;
        r.Path = writer.Write(input, BuildNoResultFragments());
        r.Written = true;
        r.Complete = true;
        return r;
    }
    r.Path = writer.Write(input, build());
    r.Written = true;
    r.Complete = completed();
    return r;
}

}  // namespace

QString ReadTemplate(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(Shown(path), file.errorString()));
    QString text = DecodeTemplate(file.readAll());
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) text.truncate(nul);
    return LinesText(text);
}

void WriteResultPage(const QString &path, const QString &pageText) {
    // Read-only marks are honoured even for a user the system would let through
    // (root), as a locked file would refuse the write.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) CannotCreate(path, QStringLiteral("It is not a file."));
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        CannotCreate(path, QStringLiteral("The file is read-only."));
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) CannotCreate(path, QStringLiteral("The folder does not exist."));
    if (!(folder.permissions() & QFileDevice::WriteOwner)) CannotCreate(path, QStringLiteral("The folder is read-only."));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) CannotCreate(path, file.errorString());
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + pageText.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) CannotCreate(path, file.errorString());
}

QString NextResultFile(const QString &current, const QString &file0, const QString &file1) {
    return current.compare(file0, Qt::CaseInsensitive) == 0 ? file1 : file0;
}

TResultPageWriter &TResultPageWriter::Instance() {
    static TResultPageWriter writer;
    return writer;
}

QString TResultPageWriter::Write(const TPageInput &input, const TPageFragments &fragments) {
    FCurResultFile = NextResultFile(FCurResultFile, input.ResultFile0, input.ResultFile1);
    WriteResultPage(FCurResultFile, ComposePage(input.ModelText, input.QueryText, fragments));
    return FCurResultFile;
}

THandledResult HandleTextResult(TResultPageWriter &writer, const TPageInput &input, const TtextInfoList &list,
                                const std::function<bool()> &completed) {
    return Handle(writer, input, list, completed,
                  [&] { return BuildTextFragments(list, input.QueryText, input.ContentHeight); });
}

THandledResult HandleDictResult(TResultPageWriter &writer, const TPageInput &input, const TDictInfoList &list,
                                const std::function<bool()> &completed) {
    return Handle(writer, input, list, completed, [&] { return BuildDictFragments(list, input.ContentHeight); });
}

THandledResult HandleExamResult(TResultPageWriter &writer, const TPageInput &input, const TSentInfoList &list,
                                const std::function<bool()> &completed) {
    return Handle(writer, input, list, completed, [&] { return BuildExamFragments(list, input.ContentHeight); });
}

QString CompletedStatusText() { return QStringLiteral("翻译完成."); }
