#include "platform/core/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FileError.h"

namespace {

std::atomic<quint64> GCompletedWrites{0};

qsizetype UnitSize(TTextEncoding encoding) { return encoding == TTextEncoding::Utf8 ? 1 : 2; }

// The code unit at byte offset i.
char16_t UnitAt(QByteArrayView bytes, qsizetype i, TTextEncoding encoding) {
    const auto b = [&](qsizetype k) { return char16_t(uchar(bytes[k])); };
    switch (encoding) {
        case TTextEncoding::Utf16Le:
            return char16_t(b(i) | (b(i + 1) << 8));
        case TTextEncoding::Utf16Be:
            return char16_t((b(i) << 8) | b(i + 1));
        case TTextEncoding::Utf8:
            break;
    }
    return b(i);
}

// Why a write came out short: Qt's reason; when the system took part of it
// Qt reports none, and the reason is the one the system gave for the rest.
QString WriteFailure(const QFileDevice &file, int systemError) {
    if (file.error() != QFileDevice::NoError) return file.errorString();
    return qt_error_string(systemError ? systemError : ENOSPC);
}

// A scratch file replaced whole: the bytes go to a new file beside it, which
// is then renamed over it (a reader that opened the old file goes on reading
// the old content), keeping the old file's permissions as QSaveFile does.
// Nothing waits for the disk: QSaveFile's commit would.
template <class Fail>
void WriteScratch(const QString &path, const QByteArray &bytes, const Fail &fail) {
    static std::atomic<unsigned> counter{0};
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp" + QByteArray::number(qint64(::getpid())) + '.' +
                            QByteArray::number(counter.fetch_add(1));
    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) fail(qt_error_string(errno));
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        fail(qt_error_string(error));
    };
    if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) abandon(errno);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abandon(n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail(qt_error_string(error));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail(qt_error_string(error));
    }
}

}  // namespace

QByteArray TextMark(TTextEncoding encoding) {
    switch (encoding) {
        case TTextEncoding::Utf16Le:
            return QByteArray("\xFF\xFE", 2);
        case TTextEncoding::Utf16Be:
            return QByteArray("\xFE\xFF", 2);
        case TTextEncoding::Utf8:
            break;
    }
    return QByteArray("\xEF\xBB\xBF", 3);
}

TTextFormat FixedTextFormat(QByteArrayView bytes, TTextEncoding encoding) {
    return {encoding, bytes.startsWith(TextMark(encoding))};
}

TTextFormat DetectTextFormat(QByteArrayView bytes, TTextEncoding fallback) {
    for (TTextEncoding e : {TTextEncoding::Utf16Le, TTextEncoding::Utf16Be, TTextEncoding::Utf8})
        if (bytes.startsWith(TextMark(e))) return {e, true};
    return {fallback, false};
}

QString DecodeText(QByteArrayView bytes, TTextFormat format) {
    if (format.Mark) bytes = bytes.sliced(std::min(bytes.size(), TextMark(format.Encoding).size()));
    if (format.Encoding == TTextEncoding::Utf8) return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) text += QChar(UnitAt(bytes, i, format.Encoding));
    return text;
}

QByteArray EncodeText(QStringView text, TTextEncoding encoding) {
    if (encoding == TTextEncoding::Utf8) return text.toUtf8();
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char low = char(u & 0xFF), high = char(u >> 8);
        if (encoding == TTextEncoding::Utf16Le)
            out.append(low).append(high);
        else
            out.append(high).append(low);
    }
    return out;
}

QByteArray EncodeTextFile(QStringView text, TTextFormat format) {
    return (format.Mark ? TextMark(format.Encoding) : QByteArray()) + EncodeText(text, format.Encoding);
}

QString TextBeforeNul(const QString &text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

QStringList SplitLines(QStringView text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') continue;
        lines << text.mid(start, i - start).toString();
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines << text.mid(start).toString();
    return lines;
}

QList<TRawLine> SplitRawLines(QByteArrayView body, TTextEncoding encoding) {
    QList<TRawLine> lines;
    const qsizetype unit = UnitSize(encoding);
    qsizetype start = 0;
    qsizetype i = 0;
    for (; i + unit <= body.size(); i += unit) {
        const char16_t c = UnitAt(body, i, encoding);
        if (c != u'\r' && c != u'\n') continue;
        qsizetype end = i + unit;
        if (c == u'\r' && end + unit <= body.size() && UnitAt(body, end, encoding) == u'\n') end += unit;
        lines.append({body.sliced(start, i - start).toByteArray(), body.sliced(i, end - i).toByteArray()});
        start = end;
        i = end - unit;
    }
    if (start < body.size()) lines.append({body.sliced(start).toByteArray(), QByteArray()});
    return lines;
}

QByteArray ReadFileBytes(const QString &path) {
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(shown, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(shown, file.errorString()));
    return bytes;
}

const TWriteTexts &CreateFileTexts() {
    static const TWriteTexts texts{
        QStringLiteral("Cannot create file \"%1\". %2"),
        QStringLiteral("The file is read-only."),
        QStringLiteral("It is not a file."),
        QStringLiteral("The folder does not exist."),
        QStringLiteral("The folder is read-only."),
    };
    return texts;
}

void WriteFileBytes(const QString &path, const QByteArray &bytes, const TWriteTexts &texts, TWriteMode mode) {
    const auto fail = [&](const QString &why) {
        throw EFileError(texts.Frame.arg(QDir::toNativeSeparators(path), why));
    };
    // Read-only marks are honoured even for a user the system would let
    // through (root), as a locked file would refuse the write; the rename
    // below would otherwise replace a file we may not write.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) fail(texts.NotAFile);
    if (info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner)))
        fail(texts.ReadOnlyFile);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) fail(texts.NoFolder);
    if (!folder.isWritable() || !(folder.permissions() & QFileDevice::WriteOwner)) fail(texts.ReadOnlyFolder);

    if (mode == TWriteMode::Scratch) {
        WriteScratch(path, bytes, fail);
        ++GCompletedWrites;
        return;
    }
    // Unbuffered, so that a write the disk refuses (full, over a size limit)
    // fails here: a buffered last chunk is written by commit(), which does not
    // see that failure and would put a short file in place of the old one.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail(file.errorString());
    errno = 0;
    if (file.write(bytes) != bytes.size()) fail(WriteFailure(file, errno));
    // On disk before the rename: after a power cut the file is the old or
    // the new one, never an empty one. commit() syncs too but ignores errors.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP) fail(qt_error_string(errno));
    if (file.size() != bytes.size()) fail(qt_error_string(ENOSPC));
    if (!file.commit()) fail(file.errorString());
    ++GCompletedWrites;
}

quint64 CompletedFileWrites() { return GCompletedWrites.load(); }
