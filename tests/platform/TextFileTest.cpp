// The text-file service: marks, decoding, lines, and whole-file writes that
// never leave a half-written or a read-only file replaced. The history, the
// settings file and the result pages test their own formats on top of it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/core/FileError.h"
#include "platform/core/TextFile.h"
#include "tests/support/FileSizeLimit.h"

namespace {

// Both helpers give bare code units without a mark, so a row adds the mark itself where it wants
// one: "a" is 61 00 from Le and 00 61 from Be.
QByteArray Le(const char16_t *text) { return EncodeText(QStringView(text), TTextEncoding::Utf16Le); }
QByteArray Be(const char16_t *text) { return EncodeText(QStringView(text), TTextEncoding::Utf16Be); }

const QByteArray kLeMark("\xFF\xFE", 2);
const QByteArray kBeMark("\xFE\xFF", 2);
const QByteArray kUtf8Mark("\xEF\xBB\xBF");

// Each row goes through the same three steps: the format is detected from the bytes, the bytes are
// decoded with that format, and the text is cut into lines. The fallback encoding decides only
// where no mark is found.
TEST(TextFile, MarksDecodingAndLines) {
    struct Row {
        const char *name;
        QByteArray bytes;
        TTextEncoding fallback;
        TTextFormat format;
        QStringList lines;
    };
    using E = TTextEncoding;
    // A break ends a line rather than starting one, so "a\r\n中\r\n" has two lines and empty input
    // has none. CR LF counts as one break, but in "a\r\rb\r\n" the first CR ends "a", the second
    // ends an empty line, and "b" follows, which makes three. In the odd-byte row the bytes after
    // the mark are 61 00 62 00 78, and the 78 has no partner to form a code unit.
    const Row rows[] = {
        {"empty", {}, E::Utf8, {E::Utf8, false}, {}},
        {"UTF-8 without mark", "a\r\n中\r\n", E::Utf8, {E::Utf8, false}, {"a", "中"}},
        {"UTF-8 mark", kUtf8Mark + "a\nb", E::Utf8, {E::Utf8, true}, {"a", "b"}},
        {"UTF-16LE mark", kLeMark + Le(u"苹果\r\npear\r\n"), E::Utf8, {E::Utf16Le, true}, {"苹果", "pear"}},
        {"UTF-16BE mark", kBeMark + Be(u"苹果\rpear"), E::Utf8, {E::Utf16Be, true}, {"苹果", "pear"}},
        {"fallback without mark", Le(u"x\r\ny"), E::Utf16Le, {E::Utf16Le, false}, {"x", "y"}},
        {"mark only", kLeMark, E::Utf8, {E::Utf16Le, true}, {}},
        {"odd last byte dropped", kLeMark + Le(u"ab") + "x", E::Utf8, {E::Utf16Le, true}, {"ab"}},
        {"CR CR is an empty line", "a\r\rb\r\n", E::Utf8, {E::Utf8, false}, {"a", "", "b"}},
        {"blank lines and blanks stay", " a \n\n\nb", E::Utf8, {E::Utf8, false}, {" a ", "", "", "b"}},
        {"LF CR is two breaks", "a\n\rb", E::Utf8, {E::Utf8, false}, {"a", "", "b"}},
        {"bad UTF-8 reads as U+FFFD", "caf\xE9", E::Utf8, {E::Utf8, false}, {QStringLiteral("caf\uFFFD")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TTextFormat format = DetectTextFormat(row.bytes, row.fallback);
        EXPECT_EQ(format, row.format);
        EXPECT_EQ(SplitLines(DecodeText(row.bytes, format)), row.lines);
    }
}

// With a fixed encoding the bytes can change only the mark flag, never the encoding. A mark of
// another encoding, even the other byte order of UTF-16, counts as no mark.
TEST(TextFile, FixedEncodingRecognisesItsOwnMarkOnly) {
    EXPECT_EQ(FixedTextFormat(kLeMark + Le(u"a"), TTextEncoding::Utf16Le), (TTextFormat{TTextEncoding::Utf16Le, true}));
    EXPECT_EQ(FixedTextFormat(kUtf8Mark + "ab", TTextEncoding::Utf16Le), (TTextFormat{TTextEncoding::Utf16Le, false}));
    EXPECT_EQ(FixedTextFormat(kBeMark, TTextEncoding::Utf16Le), (TTextFormat{TTextEncoding::Utf16Le, false}));
}

TEST(TextFile, EncodeRoundTripsAndNulEndsText) {
    // The last character lies beyond U+FFFF, so it takes a surrogate pair in UTF-16 and four bytes
    // in UTF-8; the CR LF must come back unchanged as well.
    const QString text = QStringLiteral("<p>中文</p>\r\n\U0001F600");
    for (TTextEncoding e : {TTextEncoding::Utf8, TTextEncoding::Utf16Le, TTextEncoding::Utf16Be})
        for (bool mark : {false, true}) {
            const TTextFormat format{e, mark};
            const QByteArray bytes = EncodeTextFile(text, format);
            EXPECT_EQ(bytes.startsWith(TextMark(e)), mark);
            // The encoding is passed as the fallback because a file without a mark gives detection
            // nothing else to go by.
            EXPECT_EQ(DetectTextFormat(bytes, e), format);
            EXPECT_EQ(DecodeText(bytes, format), text);
        }
    EXPECT_EQ(TextBeforeNul(QString("a\r\nb") + QChar(0) + "c"), "a\r\nb");
    EXPECT_EQ(TextBeforeNul("abc"), "abc");
}

// Raw lines give every byte back, in UTF-8 (also bytes that are not UTF-8)
// and in UTF-16, whose breaks are found on code units, not bytes.
TEST(TextFile, RawLinesKeepEveryByte) {
    struct Row {
        const char *name;
        QByteArray body;
        TTextEncoding encoding;
        QList<QByteArray> texts;
        QList<QByteArray> eols;
    };
    // U+0D0A is stored as 0A 0D in UTF-16LE, so a search by bytes would find two breaks inside
    // that one character. A last line without a break has an empty Eol, while "\n\n" gives two
    // lines and no third. The odd trailing byte, which decoding drops, is kept here as a line of
    // its own.
    const Row rows[] = {
        {"mixed breaks", "a\r\nb\nc\rd", TTextEncoding::Utf8, {"a", "b", "c", "d"}, {"\r\n", "\n", "\r", ""}},
        {"not UTF-8",
         "; caf\xE9\r\n; \xD3\xC3\r\n",
         TTextEncoding::Utf8,
         {"; caf\xE9", "; \xD3\xC3"},
         {"\r\n", "\r\n"}},
        {"empty lines", "\n\n", TTextEncoding::Utf8, {"", ""}, {"\n", "\n"}},
        {"UTF-16LE", Le(u"\u0d0a\r\nx"), TTextEncoding::Utf16Le, {Le(u"\u0d0a"), Le(u"x")}, {Le(u"\r\n"), ""}},
        {"UTF-16BE", Be(u"a\nb\r"), TTextEncoding::Utf16Be, {Be(u"a"), Be(u"b")}, {Be(u"\n"), Be(u"\r")}},
        {"UTF-16 odd byte kept", Le(u"a\n") + "z", TTextEncoding::Utf16Le, {Le(u"a"), "z"}, {Le(u"\n"), ""}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<TRawLine> lines = SplitRawLines(row.body, row.encoding);
        QList<QByteArray> texts, eols;
        QByteArray joined;
        for (const TRawLine &line : lines) {
            texts << line.Text;
            eols << line.Eol;
            joined += line.Text + line.Eol;
        }
        EXPECT_EQ(texts, row.texts);
        EXPECT_EQ(eols, row.eols);
        // Text and Eol joined in order must rebuild the body exactly, so a caller can change one
        // line and write the others back untouched.
        EXPECT_EQ(joined, row.body);
    }
}

// Reads without the service under test, so a fault there cannot hide itself. A file that cannot be
// opened gives an empty array, which the callers here can tell apart because they expect content.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Both ways of writing: a file the user keeps (on the disk before the
// rename) and a scratch file (a result page, not waited for).
const TWriteMode kModes[] = {TWriteMode::Durable, TWriteMode::Scratch};

TEST(TextFile, WholeFileWrites) {
    for (const TWriteMode mode : kModes) {
        SCOPED_TRACE(int(mode));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("a.txt");
        // The counter is shared by the whole process, so the tests compare differences and not
        // absolute values.
        const quint64 before = CompletedFileWrites();
        WriteFileBytes(path, "one", CreateFileTexts(), mode);
        // The permissions a file has are kept when it is replaced.
        const auto kept = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        ASSERT_TRUE(QFile::setPermissions(path, kept));
        WriteFileBytes(path, "two", CreateFileTexts(), mode);
        EXPECT_EQ(ReadAll(path), "two");
        EXPECT_EQ(ReadFileBytes(path), "two");
        // The mask leaves out the 0x0700 digits, which Qt fills with the current user's rights in
        // addition to the owner's. What remains must be 0x6040: owner read and write, group read.
        EXPECT_EQ(QFile::permissions(path) & 0x7077, kept);
        EXPECT_EQ(CompletedFileWrites() - before, 2u);
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // show up.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.txt"}))
            << "no temporary file is left";
    }
}

// Every refused write names the file, says why in the caller's words, leaves
// an existing file as it was and creates nothing.
TEST(TextFile, RefusedWrites) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString readOnly = dir.filePath("ro.txt");
    WriteFileBytes(readOnly, "old");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("rodir"));
    // The folder can be read and entered but takes no new entries, which is what the last row
    // below needs.
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("rodir"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    // The first text is the message, with %1 for the path and %2 for the reason; the other four
    // are the reasons, each of them reached by one row below.
    const TWriteTexts texts{"Cannot save \"%1\" (%2)", "read-only file", "no file", "no folder", "read-only folder"};
    const struct {
        QString path;
        const char *reason;
    } rows[] = {
        {readOnly, "read-only file"},
        {dir.filePath("folder"), "no file"},
        {dir.filePath("missing/a.txt"), "no folder"},
        {dir.filePath("rodir/a.txt"), "read-only folder"},
    };
    const quint64 before = CompletedFileWrites();
    for (const auto &row : rows) {
        for (const TWriteMode mode : kModes) {
            SCOPED_TRACE(row.reason);
            SCOPED_TRACE(int(mode));
            try {
                WriteFileBytes(row.path, "new", texts, mode);
                // Reached only if the write returned without throwing; the loop then goes on to
                // the remaining cases.
                ADD_FAILURE() << "no error";
            } catch (const EFileError &e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Cannot save \"%1\" (%2)")
                                                           .arg(QDir::toNativeSeparators(row.path), row.reason));
            }
        }
    }
    // Refused writes do not move the counter, and a missing folder is not created on the way.
    EXPECT_EQ(CompletedFileWrites(), before);
    EXPECT_EQ(ReadAll(readOnly), "old");
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
    EXPECT_TRUE(QDir(dir.filePath("rodir")).isEmpty());
    QFile::setPermissions(dir.filePath("rodir"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Without texts from the caller the default wording is used, and the path still appears with
    // native separators.
    try {
        WriteFileBytes(readOnly, "new");
        ADD_FAILURE() << "no error";
    } catch (const EFileError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Cannot create file \"%1\". The file is read-only.")
                                                   .arg(QDir::toNativeSeparators(readOnly)));
    }
    try {
        ReadFileBytes(dir.filePath("none.txt"));
        ADD_FAILURE() << "no error";
    } catch (const EFileError &e) {
        // Only the start is compared, so the reason that follows is left open.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Cannot open file \"%1\". ").arg(QDir::toNativeSeparators(dir.filePath("none.txt")))));
    }
}

// A disk that takes only part of the new content (full, or a size limit):
// the write fails naming the file and the old content stays. Small contents
// once went to a buffer whose failed last write the rename did not see.
TEST(TextFile, AWriteTheDiskRefusesKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cnfg.ini");
    const QByteArray old(1337, 'o');
    // Written before the limit is set, since 1337 bytes would not fit under it. The counter is
    // read after this write, which therefore does not count below.
    WriteFileBytes(path, old);
    const quint64 before = CompletedFileWrites();
    {
        TFileSizeLimit limit(100);
        for (const TWriteMode mode : kModes) {
            // The sizes are one byte over the limit, exactly the length of the old content, and
            // far more than both. At equal length only the letters tell old from new, hence 'o'
            // against 'n'.
            for (const qsizetype size : {qsizetype(101), qsizetype(1337), qsizetype(40000)}) {
                SCOPED_TRACE(size);
                SCOPED_TRACE(int(mode));
                try {
                    WriteFileBytes(path, QByteArray(size, 'n'), CreateFileTexts(), mode);
                    ADD_FAILURE() << "no error";
                } catch (const EFileError &e) {
                    const QString message = QString::fromUtf8(e.what());
                    EXPECT_TRUE(message.startsWith(
                        QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(path))))
                        << message.toStdString();
                }
                // Checked after each attempt, so a damaged file or a leftover is reported with the
                // size and mode that caused it.
                EXPECT_EQ(ReadAll(path), old);
                EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"cnfg.ini"}));
            }
        }
        // Still under the limit: exactly 100 bytes pass where 101 failed, which shows that the
        // earlier refusals came from the size alone.
        WriteFileBytes(path, QByteArray(100, 'f'));  // what fits is written
    }
    EXPECT_EQ(ReadAll(path), QByteArray(100, 'f'));
    // The six refused attempts, three sizes in two modes, add nothing; only the write that fitted
    // counts.
    EXPECT_EQ(CompletedFileWrites() - before, 1u);
}

}  // namespace
