// The [capture] keys of the settings file: defaults, bad values, and writes
// that leave every other line alone.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/core/FileError.h"
#include "settings/CaptureSettings.h"
#include "settings/ViewSettings.h"
#include "settings/WordSettings.h"

namespace {
// A file that cannot be opened comes back as empty bytes, the same as an empty file, so the
// comparisons with non-empty text below fail for either.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// WriteOnly truncates, so each call replaces the whole file, and the QFile destructor closes it
// before the settings code reads it. A failed ASSERT leaves only this helper; the calling test
// goes on.
void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
}  // namespace

TEST(CaptureSettings, MissingFileAndKeysGiveDefaults) {
    QTemporaryDir dir;
    // Nothing creates none.ini in the fresh folder, so reading has to cope with an absent file and
    // still fill in each field.
    const TCaptureSettings s = ReadCaptureSettings(dir.filePath("none.ini"));
    EXPECT_FALSE(s.Selection);
    EXPECT_FALSE(s.CloseToTray);
    EXPECT_EQ(s.PopupSize, QSize(TCaptureSettings::DefaultPopupWidth, TCaptureSettings::DefaultPopupHeight));
}

TEST(CaptureSettings, ValuesAsWrittenByHand) {
    struct Case {
        const char *text;
        bool selection, closeToTray;
        QSize size;
    };
    const QSize def(TCaptureSettings::DefaultPopupWidth, TCaptureSettings::DefaultPopupHeight);
    // Section and key names match in any letter case, and blanks and quotes around a value are
    // dropped. A switch is on for 1 alone: both "yes" and 2 read as off. Width and height are
    // handled separately: text that is no number gives the default, while a number out of range
    // moves to the nearest limit, so width 1 becomes MinPopupWidth and height 99999 becomes
    // MaxPopupHeight.
    const Case cases[] = {
        {"[capture]\nSelection=1\nCloseToTray=1\nPopupWidth=500\nPopupHeight=400\n", true, true, {500, 400}},
        {"[CAPTURE]\nselection = \"1\"\n", true, false, def},
        {"[capture]\nSelection=yes\nCloseToTray=2\nPopupWidth=wide\n", false, false, def},
        {"[capture]\nSelection=0\nPopupWidth=1\nPopupHeight=99999\n",
         false,
         false,
         {TCaptureSettings::MinPopupWidth, TCaptureSettings::MaxPopupHeight}},
        {"[cfg]\nSelection=1\n", false, false, def},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("cnfg.ini");
    for (const Case &c : cases) {
        WriteAll(path, c.text);
        const TCaptureSettings s = ReadCaptureSettings(path);
        EXPECT_EQ(s.Selection, c.selection) << c.text;
        EXPECT_EQ(s.CloseToTray, c.closeToTray) << c.text;
        EXPECT_EQ(s.PopupSize, c.size) << c.text;
    }
}

TEST(CaptureSettings, WritesChangeOnlyTheirKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cnfg.ini");
    const QByteArray before = "[cfg]\r\nhuaci=0\r\n; a comment\r\n\r\n[DictTS]\r\nCC-CEDICT=1\r\n";
    WriteAll(path, before);
    WriteCaptureSelection(path, true);
    // The missing section is appended at the end with the file's CRLF breaks, and the bytes before
    // it are compared unchanged, comment and blank line included.
    EXPECT_EQ(ReadAll(path).toStdString(), (before + "[capture]\r\nSelection=1\r\n").toStdString());
    WriteCaptureSelection(path, false);
    WriteCaptureCloseToTray(path, true);
    // The limits apply on writing too: width 420 is stored as given, but height 10 is below the
    // minimum, so MinPopupHeight is what reaches the file.
    WritePopupSize(path, {420, 10});
    // Selection appears once, changed from 1 to 0 in its place, and the later keys follow it in
    // the order they were written.
    EXPECT_EQ(ReadAll(path).toStdString(),
              (before + "[capture]\r\nSelection=0\r\nCloseToTray=1\r\nPopupWidth=420\r\nPopupHeight=" +
               QByteArray::number(TCaptureSettings::MinPopupHeight) + "\r\n")
                  .toStdString());
    const TCaptureSettings s = ReadCaptureSettings(path);
    EXPECT_FALSE(s.Selection);
    EXPECT_TRUE(s.CloseToTray);
    EXPECT_EQ(s.PopupSize, QSize(420, TCaptureSettings::MinPopupHeight));
}

TEST(CaptureSettings, UnwritableFileThrowsNamingIt) {
    QTemporaryDir dir;
    // The parent folder is never created, so the write cannot succeed; the writer reports this by
    // throwing and does not make the folder.
    const QString path = dir.filePath("missing-folder/cnfg.ini");
    try {
        WriteCaptureSelection(path, true);
        FAIL() << "no error";
    } catch (const EFileError &e) {
        // indexOf gives -1 when the name is absent, so any other result means the message names
        // the file.
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("cnfg.ini")), -1) << e.what();
    }
}

// [view]: each browser's zoom, kept as a percentage.
TEST(ViewSettings, ZoomReadLooselyWrittenAloneAndInRange) {
    QTemporaryDir dir;
    const QString file = dir.filePath("cnfg.ini");
    EXPECT_EQ(ReadZoomPercent(dir.filePath("none.ini"), "ResultZoom"), 100);
    struct Case {
        const char *text;
        int zoom;
    };
    // Text that is no number falls back to 100, while a number out of range is clamped: 5 gives
    // MinZoomPercent, 90000 gives MaxZoomPercent. In the last row only PortalZoom is set, so
    // ResultZoom keeps its default.
    const Case cases[] = {
        {"[view]\nResultZoom=130\n", 130},
        {"[view]\nResultZoom=abc\n", 100},
        {"[view]\nResultZoom=5\n", MinZoomPercent},
        {"[view]\nResultZoom=90000\n", MaxZoomPercent},
        {"[view]\nPortalZoom=150\n", 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        WriteAll(file, c.text);
        EXPECT_EQ(ReadZoomPercent(file, "ResultZoom"), c.zoom);
    }
    WriteAll(file, "; mine\n[cfg]\nlangsrc=1033\n");
    WriteZoomPercent(file, "PopupZoom", 125);
    EXPECT_EQ(ReadZoomPercent(file, "PopupZoom"), 125);
    // Every other line stays as it was.
    EXPECT_TRUE(ReadAll(file).startsWith("; mine\n[cfg]\nlangsrc=1033\n")) << ReadAll(file).toStdString();
}

// [speech] and [anki]: defaults for what is missing, blank or out of range;
// each write sets its own section's keys and nothing else.
TEST(WordSettings, ReadLooselyWrittenInTheirOwnSections) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cnfg.ini"));
    // With no file yet, both readers must equal default-constructed structs, so a changed default
    // needs no change here.
    EXPECT_EQ(ReadSpeechSettings(file), TSpeechSettings{});
    EXPECT_EQ(ReadAnkiFields(file), TAnkiFields{});
    {
        // The inner scope closes the file, which flushes the written bytes before the readers open
        // it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[cfg]\nlangsrc=1033\n[speech]\nVoice= Alice \nRate=25\n[anki]\nAddress=\nDeck=单词\nAutoSend=yes\n");
    }
    const TSpeechSettings speech = ReadSpeechSettings(file);
    EXPECT_EQ(speech.Voice, QStringLiteral("Alice"));
    // Rate=25 lies above the range and is brought down to MaxRate.
    EXPECT_EQ(speech.Rate, TSpeechSettings::MaxRate);
    const TAnkiFields anki = ReadAnkiFields(file);
    EXPECT_EQ(anki.Address, TAnkiFields().Address);  // blank
    EXPECT_EQ(anki.Deck, QStringLiteral("单词"));
    EXPECT_EQ(anki.NoteType, TAnkiFields().NoteType);
    EXPECT_FALSE(anki.AutoSend);  // not a number

    WriteSpeechSettings(file, {QStringLiteral("Bob"), -30});
    // A rate of -30 comes back as MinRate. The check covers the write and the read together, not
    // which of them clamps.
    EXPECT_EQ(ReadSpeechSettings(file), (TSpeechSettings{QStringLiteral("Bob"), TSpeechSettings::MinRate}));
    const TAnkiFields written{QStringLiteral("http://127.0.0.1:9999"), QStringLiteral("D"), QStringLiteral("N"), true};
    WriteAnkiFields(file, written);
    EXPECT_EQ(ReadAnkiFields(file), written);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The prefix stops after the [speech] heading because the lines below it were rewritten; [cfg]
    // must still stand first and unchanged.
    EXPECT_TRUE(f.readAll().startsWith("[cfg]\nlangsrc=1033\n[speech]\n"));
}
