/*
 * Exercises the settings store against real files in temporary folders, comparing what it reads
 * and the exact bytes it leaves behind. Reading runs through the case table shared with the other
 * reader, then through integers, section listings and a missing file. Writing is checked for edits
 * that disturb nothing else, for files in UTF-16, and for failures. WriteString puts its change on
 * disk at once, while SetString and SetInteger change only the object until Save is called. Tests
 * therefore read the file back as raw bytes or through a second IniFile to see what was really
 * stored.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "platform/core/FileError.h"
#include "platform/core/TextFile.h"
#include "settings/IniFile.h"
#include "tests/settings/IniCases.h"
#include "tests/settings/SettingsTestUtil.h"

namespace {

// The shared table: the engine libraries' reader answers the same cases
// (tests/enginelibs/KitTest.cpp).
TEST(IniFileRead, TableOfCases) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.ini");
    for (const ini_cases::ReadCase &c : ini_cases::kReadCases) {
        // The size is passed along because the UTF-16 cases contain zero bytes, at which a plain C
        // string would end.
        WriteBytes(path, QByteArray(c.Content.data(), qsizetype(c.Content.size())));
        const IniFile ini(path);
        const auto value = ini.Find(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key));
        // A null Expected means that Find must return no value; an empty string means the key
        // exists with an empty value. The two must not be merged.
        if (c.Expected == nullptr) {
            EXPECT_FALSE(value.has_value()) << c.Name;
        } else {
            // ASSERT rather than EXPECT, since the next line dereferences the optional.
            ASSERT_TRUE(value.has_value()) << c.Name;
            EXPECT_EQ(value->toStdString(), c.Expected) << c.Name;
        }
    }
}

TEST(IniFileRead, MissingFileReadsAsEmpty) {
    const IniFile ini(QDir::temp().filePath("pellora-no-such-file.ini"));
    EXPECT_EQ(ini.ReadString("cfg", "ver", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("cfg", "langsrc", 1033), 1033);
    EXPECT_TRUE(ini.ReadSection("DictTS").isEmpty());
}

TEST(IniFileRead, Integers) {
    // The default 77 marks text that was rejected. The whole text must be a number, so "12abc"
    // gives 77 rather than 12. Hexadecimal works with either prefix case: 0x411 is 4*256 + 16 + 1
    // = 1041. Eight hex digits fill all 32 bits, so 0xFFFFFFFF reads as -1, whereas decimal
    // 99999999999 does not fit an int and gives the default.
    const struct {
        const char *text;
        int expected;
    } cases[] = {{"12", 12}, {"-5", -5}, {"0x411", 1041}, {"0X1f", 31},       {"abc", 77}, {"12abc", 77},
                 {"", 77},   {"0x", 77}, {"--5", 77},     {"0xFFFFFFFF", -1}, {"+8", 8},   {"99999999999", 77}};
    QTemporaryDir dir;
    const QString path = dir.filePath("t.ini");
    for (const auto &c : cases) {
        WriteBytes(path, QByteArray("[s]\r\nk=") + c.text + "\r\n");
        EXPECT_EQ(IniFile(path).ReadInteger("s", "k", 77), c.expected) << c.text;
    }
}

TEST(IniFileRead, SectionKeysInFileOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.ini");
    WriteBytes(path, "[DictTS]\r\nB=1\r\n; comment\r\nA=0\r\n\r\nc=yes\r\nb=1\r\n[x]\r\nd=1\r\n");
    // The last b=1 repeats B in another letter case, so it adds no entry and the first spelling
    // stays. Comments and blank lines are skipped, and d belongs to the next section.
    EXPECT_EQ(IniFile(path).ReadSection("dictts"), QStringList({"B", "A", "c"}));
}

// The texts are C strings and so cannot hold zero bytes, which is why UTF-16 files have tests of
// their own below.
struct WriteCase {
    const char *name;
    const char *before;  // nullptr: no file
    const char *section;
    const char *key;
    const char *value;
    const char *after;
};

// An edited line is rebuilt as name=value: "LangSrc = 1" loses its blanks but keeps the file's
// spelling of the name. A new key goes behind the last line of its section that is not blank, be
// it a key, a comment or unknown text, so the blank lines before the next heading stay there.
const WriteCase kWriteCases[] = {
    {"value replaced in place, key spelling and comments kept", "[cfg]\r\n; keep me\r\nLangSrc = 1\r\nx=2\r\n", "CFG",
     "langsrc", "2052", "[cfg]\r\n; keep me\r\nLangSrc=2052\r\nx=2\r\n"},
    {"new key after the last key line of its section", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", "a", "z", "3",
     "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
    {"new section at the end", "[a]\r\nx=1\r\n", "b", "y", "2", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
    {"file created", nullptr, "cfg", "k", "v", "[cfg]\r\nk=v\r\n"},
    {"LF file stays LF", "[a]\nx=1\n", "a", "x", "5", "[a]\nx=5\n"},
    {"UTF-8 mark kept", "\xEF\xBB\xBF[a]\r\nx=1\r\n", "a", "x", "百度", "\xEF\xBB\xBF[a]\r\nx=百度\r\n"},
    {"unknown lines kept", "garbage\r\n[a]\r\nnot a key\r\n", "a", "k", "1", "garbage\r\n[a]\r\nnot a key\r\nk=1\r\n"},
    {"lines that are not UTF-8 kept byte for byte", "; caf\xE9\r\n[a]\r\n; \xD3\xC3\xBB\xA7\r\nx=1\r\n", "a", "x", "2",
     "; caf\xE9\r\n[a]\r\n; \xD3\xC3\xBB\xA7\r\nx=2\r\n"},
    {"every line keeps its own break", "[a]\nx=1\r\ny=2\rz=3\n", "a", "y", "7", "[a]\nx=1\r\ny=7\rz=3\n"},
    {"unterminated last line edited stays so", "[a]\r\nx=1", "a", "x", "5", "[a]\r\nx=5"},
    {"unterminated last line ended before a new line", "[a]\r\nx=1", "a", "y", "2", "[a]\r\nx=1\r\ny=2\r\n"},
    {"new key goes to the first of two sections", "[a]\r\nx=1\r\n[A]\r\ny=2\r\n", "a", "y", "3",
     "[a]\r\nx=1\r\ny=3\r\n[A]\r\ny=2\r\n"},
    {"'#' line is a key like any other", "[TextTS]\r\n#LibreTranslate=1\r\n", "TextTS", "#LibreTranslate", "0",
     "[TextTS]\r\n#LibreTranslate=0\r\n"},
    {"'[' without ']' stays inside its section", "[a]\r\nx=1\r\n[b\r\n", "a", "y", "2", "[a]\r\nx=1\r\n[b\r\ny=2\r\n"},
    {"new key after a comment at the end of its section", "[a]\r\nx=1\r\n; note\r\n\r\n[b]\r\n", "a", "y", "2",
     "[a]\r\nx=1\r\n; note\r\ny=2\r\n\r\n[b]\r\n"},
};

TEST(IniFileWrite, TableOfCases) {
    QTemporaryDir dir;
    int n = 0;
    for (const WriteCase &c : kWriteCases) {
        // Each case gets a file name of its own, so the case without a starting text really meets
        // a path where no file exists.
        const QString path = dir.filePath(QStringLiteral("w%1.ini").arg(n++));
        if (c.before) WriteBytes(path, c.before);
        IniFile ini(path);
        ini.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        EXPECT_EQ(ReadBytes(path).toStdString(), std::string(c.after)) << c.name;
    }
}

TEST(IniFileWrite, Utf16FileStaysUtf16) {
    QTemporaryDir dir;
    const QString path = dir.filePath("u.ini");
    QStringEncoder enc(QStringEncoder::Utf16LE);
    WriteBytes(path, QByteArray("\xFF\xFE", 2) + QByteArray(enc(QStringLiteral("[cfg]\r\nSearchEngine=必应\r\n"))));
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("cfg", "SearchEngine", ""), QStringLiteral("必应"));
    ini.WriteString("cfg", "langsrc", "2052");
    const QByteArray bytes = ReadBytes(path);
    // The byte order mark must survive the save; the text is then decoded from behind its two
    // bytes.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    QStringDecoder dec(QStringDecoder::Utf16LE);
    EXPECT_EQ(QString(dec(bytes.mid(2))), QStringLiteral("[cfg]\r\nSearchEngine=必应\r\nlangsrc=2052\r\n"));
}

TEST(IniFileWrite, Utf16BigEndianFileStaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("be.ini");
    WriteBytes(path, EncodeTextFile(QStringLiteral("[cfg]\r\nSearchEngine=必应\r\n"), {TTextEncoding::Utf16Be, true}));
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("cfg", "SearchEngine", ""), QStringLiteral("必应"));
    ini.WriteString("cfg", "langsrc", "2052");
    // The whole file is compared, so the old text and the added line must both be big-endian.
    EXPECT_EQ(ReadBytes(path), EncodeTextFile(QStringLiteral("[cfg]\r\nSearchEngine=必应\r\nlangsrc=2052\r\n"),
                                              {TTextEncoding::Utf16Be, true}));
}

// A UTF-16 file that ends in half a character (an odd number of bytes, the
// half read as nothing): what is written after it stays on character
// boundaries and reads back, in a section of its own and in the last one,
// and the value on the last line reads as before. Found by fuzzing.
TEST(IniFileWrite, Utf16FileEndingInHalfACharacter) {
    QTemporaryDir dir;
    const QString path = dir.filePath("odd.ini");
    // The length is explicit because of the zero bytes: 2 for the mark, 26 for thirteen UTF-16
    // units and 1 for the stray half, 29 in all. The bytes 7E 96 are U+967E in little-endian
    // order.
    const QByteArray start = QByteArray("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\x7E\x96\r\0\n\0m\0=\0\x7E\x96\xBE", 29);
    for (const char *section : {"update", "s"}) {
        WriteBytes(path, start);
        IniFile ini(path);
        ini.WriteString(section, "version", "1.2");
        const QByteArray bytes = ReadBytes(path);
        // Only the 28 bytes before the stray half must survive; what becomes of that half is left
        // open.
        EXPECT_TRUE(bytes.startsWith(start.chopped(1))) << section;
        const IniFile reread(path);
        EXPECT_EQ(reread.ReadString(section, "version", "missing"), QStringLiteral("1.2")) << section;
        EXPECT_EQ(reread.ReadString("s", "k", "missing"), QStringLiteral("陾")) << section;
        // The value of m stands on the unterminated last line, so it reads back whole only if the
        // added text starts on a new line.
        EXPECT_EQ(reread.ReadString("s", "m", "missing"), QStringLiteral("陾")) << section;
    }
}

// Values set in memory reach the disk together, in one write; reading sees
// them before the save.
TEST(IniFileWrite, SetThenSaveWritesOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    WriteBytes(path, "[a]\r\nx=1\r\n");
    IniFile ini(path);
    // The counter runs on across writes, so only the difference from this starting value counts.
    const quint64 before = CompletedFileWrites();
    for (int i = 0; i < 100; ++i) ini.SetInteger("b", QStringLiteral("k%1").arg(i), i);
    ini.SetString("a", "x", "2");
    EXPECT_EQ(ini.ReadInteger("b", "k99", -1), 99);
    // This reads the disk, not the object, which already answers with the new values.
    EXPECT_EQ(ReadBytes(path), QByteArray("[a]\r\nx=1\r\n")) << "nothing written before Save";
    ini.Save();
    EXPECT_EQ(CompletedFileWrites() - before, 1u);
    const IniFile again(path);
    EXPECT_EQ(again.ReadString("a", "x", ""), "2");
    EXPECT_EQ(again.ReadSection("b").size(), 100);
    EXPECT_EQ(again.ReadInteger("b", "k42", -1), 42);
}

TEST(IniFileWrite, FailureNamesTheFileAndChangesNothing) {
    QTemporaryDir dir;
    const QString missingFolder = dir.filePath("files/cnfg.ini");
    const QString readOnlyFile = dir.filePath("ro.ini");
    WriteBytes(readOnlyFile, "[a]\r\nx=1\r\n");
    QDir(dir.path()).mkdir("rodir");
    const QString inReadOnlyFolder = dir.filePath("rodir/cnfg.ini");

    // The guards come after the files and folder are set up, which needs write access. Being
    // declared after dir, they are also destroyed before QTemporaryDir removes the folder.
    ReadOnlyGuard fileGuard(readOnlyFile);
    ReadOnlyGuard folderGuard(dir.filePath("rodir"));
    // Three ways to fail: no parent folder, a read-only file, and a new file in a read-only
    // folder. Only the second path exists, so there x must still read as "1"; the other two give
    // the default "none".
    for (const QString &path : {missingFolder, readOnlyFile, inReadOnlyFolder}) {
        IniFile ini(path);
        try {
            ini.WriteString("a", "x", "2");
            // ADD_FAILURE lets the loop go on to the remaining paths, where FAIL would leave the
            // test.
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const EFileError &e) {
            // The message has to show the path with the platform's own separators, hence the
            // conversion before searching.
            EXPECT_NE(std::string(e.what()).find(QDir::toNativeSeparators(path).toStdString()), std::string::npos)
                << e.what();
        }
        // A failed write leaves the object as it was, so a later read does not see it.
        EXPECT_EQ(ini.ReadString("a", "x", "none"), QFile::exists(path) ? "1" : "none");
    }
    EXPECT_EQ(ReadBytes(readOnlyFile), QByteArray("[a]\r\nx=1\r\n"));
    EXPECT_FALSE(QFile::exists(inReadOnlyFolder));
}

}  // namespace
