// The history file: reading rules, the written format, and failed writes that
// keep the old file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/History.h"
#include "platform/core/FileError.h"

namespace {

// Writes each unit low byte first, whatever the machine's byte order: 苹 (U+82F9) becomes F9 82. It
// stops at the terminating zero, so a row that needs a NUL inside its bytes has to append it
// separately.
QByteArray Utf16(const char16_t *text) {
    QByteArray out;
    for (; *text; ++text) {
        out.append(char(*text & 0xFF));
        out.append(char(*text >> 8));
    }
    return out;
}

// The byte order mark of UTF-16LE.
const QByteArray kMark("\xFF\xFE", 2);

TEST(HistoryFile, ReadingRules) {
    struct Row {
        const char *name;
        QByteArray bytes;
        QStringList entries;
    };
    // A line end closes an entry rather than opening another, so a final CR LF adds no empty
    // entry, and a last line without one still counts. In the UTF-8 row the bytes 61 62 0D 0A pair
    // up as U+6261 and U+0A0D, neither of which is a line end, leaving one entry.
    const Row rows[] = {
        {"empty file", {}, {}},
        {"mark only", kMark, {}},
        {"CR LF after every entry", kMark + Utf16(u"c\r\nb\r\na\r\n"), {"c", "b", "a"}},
        {"no mark is UTF-16LE all the same", Utf16(u"苹果\r\npear"), {"苹果", "pear"}},
        {"lone LF and lone CR end lines", kMark + Utf16(u"a\nb\rc"), {"a", "b", "c"}},
        {"CR CR is an empty line between", kMark + Utf16(u"a\r\rb\r\n"), {"a", "", "b"}},
        {"empty lines in the middle and blanks stay", kMark + Utf16(u" a \r\n\r\na\r\n"), {" a ", "", "a"}},
        {"NUL ends the text", kMark + Utf16(u"a\r\nb") + QByteArray(2, '\0') + Utf16(u"c\r\n"), {"a", "b"}},
        {"a UTF-8 file is not recognised", QByteArray("ab\r\n"), {QString(QChar(0x6261)) + QChar(0x0a0d)}},
        {"odd last byte is dropped", kMark + Utf16(u"ab") + QByteArray(1, 'x'), {"ab"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeHistory(row.bytes), row.entries);
    }
}

TEST(HistoryFile, WritesMarkAndCrLfAfterEveryEntry) {
    // An empty history still gets its mark, so the file is two bytes long and reads back as no
    // entries.
    EXPECT_EQ(EncodeHistory({}), kMark);
    EXPECT_EQ(EncodeHistory({"apple", "", "苹果"}), kMark + Utf16(u"apple\r\n\r\n苹果\r\n"));
    const QStringList list{"a\nb"};  // a line break inside an entry reads back as two entries
    EXPECT_EQ(DecodeHistory(EncodeHistory(list)), (QStringList{"a", "b"}));
}

TEST(HistoryFile, RoundTripAndFailures) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("history.dat");
    WriteHistoryFile(path, {"pear", "Apple"});
    EXPECT_EQ(ReadHistoryFile(path), (QStringList{"pear", "Apple"}));

    // Missing folder: the folder is not created.
    const QString nowhere = dir.filePath("missing/history.dat");
    // Reading and writing both report the missing folder by throwing; neither passes it off as an
    // empty history.
    EXPECT_THROW(WriteHistoryFile(nowhere, {"x"}), EFileError);
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
    EXPECT_THROW(ReadHistoryFile(nowhere), EFileError);

    // Read-only file: the write fails and the file keeps its content.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    // Caught by hand instead of with EXPECT_THROW because the message is checked too: it has to
    // name the file.
    try {
        WriteHistoryFile(path, {"other"});
        ADD_FAILURE() << "no error";
    } catch (const EFileError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path));
    }
    // The old entries must still be there, which shows that the failed write did not empty the
    // file first.
    EXPECT_EQ(ReadHistoryFile(path), (QStringList{"pear", "Apple"}));
}

}  // namespace
