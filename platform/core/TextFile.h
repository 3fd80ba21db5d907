// Text files of the program: the encoding named by a byte-order mark, lines,
// and replacing a whole file safely. The history, the settings file and the
// result pages all go through here, so that they decode, split and write by
// one set of rules.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

enum class TTextEncoding { Utf8, Utf16Le, Utf16Be };

struct TTextFormat {
    TTextEncoding Encoding = TTextEncoding::Utf8;
    bool Mark = false;  // the file starts with the encoding's byte-order mark
    bool operator==(const TTextFormat &) const = default;
};

// The format the bytes' mark names (FF FE UTF-16LE, FE FF UTF-16BE, EF BB BF
// UTF-8); without a mark, `fallback`.
TTextFormat DetectTextFormat(QByteArrayView bytes, TTextEncoding fallback = TTextEncoding::Utf8);
// For files of one fixed encoding: only that encoding's own mark is
// recognised; any other bytes are text.
TTextFormat FixedTextFormat(QByteArrayView bytes, TTextEncoding encoding);

QByteArray TextMark(TTextEncoding encoding);

// The text after the mark (when format.Mark). A UTF-16 file's odd last byte
// is dropped; bytes that are not valid UTF-8 read as U+FFFD.
QString DecodeText(QByteArrayView bytes, TTextFormat format);
// The text in the encoding, without a mark.
QByteArray EncodeText(QStringView text, TTextEncoding encoding);
// The whole file: the mark when format.Mark, then the text.
QByteArray EncodeTextFile(QStringView text, TTextFormat format);

// The text up to its first NUL.
QString TextBeforeNul(const QString &text);

// The lines of a text: CR LF, a lone CR and a lone LF each end a line; a final
// line break gives no empty last line. Lines are kept as they are.
QStringList SplitLines(QStringView text);

// A line as its bytes in the file's encoding, and the bytes of the break that
// ended it (empty for an unterminated last line). Joining Text and Eol of
// every line gives the bytes back unchanged.
struct TRawLine {
    QByteArray Text;
    QByteArray Eol;
};
QList<TRawLine> SplitRawLines(QByteArrayView body, TTextEncoding encoding);

// Reads the whole file. Throws EFileError "Cannot open file "<file>". <why>"
// (or "Cannot read file ...") naming the file.
QByteArray ReadFileBytes(const QString &path);

// The wording of a failed write. Frame takes the file (shown with the
// system's separators) as %1 and the reason as %2; the other texts are the
// reasons the checks before the write give; a failure of the write itself
// gives the system's reason.
struct TWriteTexts {
    QString Frame;
    QString ReadOnlyFile;
    QString NotAFile;
    QString NoFolder;
    QString ReadOnlyFolder;
};
// "Cannot create file "<file>". The file is read-only." and so on.
const TWriteTexts &CreateFileTexts();

// Replaces the whole file with bytes: the new content goes to a temporary file
// in the same folder, which is then renamed over the old one, so a failure
// never leaves a half-written file and an existing file keeps its content.
// A file that is read-only (no write permission for us, or its owner's write
// bit cleared, which holds for root too) is never replaced; the folder is not
// created. Throws EFileError worded by texts.
// A file the user keeps is on the disk before it replaces the old one, so
// that after a power cut it is the old or the new one (Durable); a scratch
// file the program writes anew all the time (a result page) is only
// replaced whole, without waiting for the disk, which may take tens of
// milliseconds on a busy or spinning one.
enum class TWriteMode { Durable, Scratch };
void WriteFileBytes(const QString &path, const QByteArray &bytes, const TWriteTexts &texts = CreateFileTexts(),
                    TWriteMode mode = TWriteMode::Durable);

// How many whole-file writes this process has completed (for checks that a
// save writes its file once).
quint64 CompletedFileWrites();
