/*
 * Checks the settings store against real files in a temporary program folder: what loading makes
 * of absent, odd or repeated entries, and what saving does to the file. Typically a test writes
 * cnfg.ini as raw bytes, loads it into a TSysCfg, perhaps edits some fields, saves, and then looks
 * at the result through IniFile or byte by byte. The program folder is shared state outside the
 * fixture, so it is set before a test and cleared after it. The tests at the end cover where the
 * files live for an installed and for a portable program.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/core/FileError.h"
#include "platform/core/Paths.h"
#include "platform/core/TextFile.h"
#include "settings/IniFile.h"
#include "settings/uConst.h"
#include "tests/settings/SettingsTestUtil.h"

namespace {

// A temporary program folder with a "files" folder; the store reads and
// writes files/cnfg.ini inside it.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(FDir.path()).mkdir("files"));
        // The path goes in without a trailing slash; the tests below expect the store to put one
        // between it and "files/cnfg.ini".
        SetProgramFolder(FDir.path());
    }
    // Runs before FDir is destroyed, so the program folder is reset while the directory still
    // exists.
    void TearDown() override { SetProgramFolder(QString()); }
    QString Cfg() const { return FDir.filePath("files/cnfg.ini"); }
    // Replaces the whole file and loads into a fresh TSysCfg, so calls in a loop carry nothing
    // over from one case to the next.
    TSysCfg Load(const QByteArray &content) {
        WriteBytes(Cfg(), content);
        TSysCfg cfg;
        LoadSysCfg(cfg);
        return cfg;
    }
    QTemporaryDir FDir;
};

TEST_F(SettingsStore, NoFileGivesTheDefaults) {
    TSysCfg cfg;
    // Both switches start on, so finding them off below proves that loading resets them even
    // without a file.
    cfg.huaci = cfg.quci = true;
    LoadSysCfg(cfg);
    EXPECT_EQ(cfg.ver, "0.0.0.1");
    EXPECT_EQ(cfg.langsrc, 1033);
    EXPECT_EQ(cfg.langtar, 2052);
    EXPECT_EQ(cfg.SearchEngineName, QStringLiteral("百度"));
    EXPECT_EQ(cfg.SearchEngine.Name, SearchEngines[0].Name);
    EXPECT_TRUE(cfg.DictTS.isEmpty() && cfg.TextTS.isEmpty() && cfg.ExamTS.isEmpty());
    EXPECT_FALSE(cfg.huaci);
    EXPECT_FALSE(cfg.quci);
    EXPECT_EQ(cfg.ManualTranslate, "dialog.php?do=srv_wtq_cr_eta&v=dialog");
    EXPECT_EQ(cfg.Advise, "dialog.php?do=srv_wtq_cr_suggest&v=dialog");
    EXPECT_TRUE(cfg.Update.startsWith("https://") && cfg.Update.endsWith("/velto.ini"));
    const QString folder = FDir.path() + "/";
    EXPECT_EQ(cfg.CfgFile, folder + "files/cnfg.ini");
    EXPECT_EQ(cfg.HistoryFile, folder + "files/history.dat");
    EXPECT_EQ(cfg.ModelFile, folder + "files/model.html");
    EXPECT_EQ(cfg.ResultFile0, folder + "result0.html");
    EXPECT_EQ(cfg.ResultFile1, folder + "result1.html");
    EXPECT_FALSE(QFile::exists(Cfg())) << "loading never writes";
}

TEST_F(SettingsStore, CaptureSwitchesAlwaysLoadOffAndSaveAsZero) {
    TSysCfg cfg = Load("[cfg]\r\nhuaci=1\r\nquci=1\r\n");
    EXPECT_FALSE(cfg.huaci);
    EXPECT_FALSE(cfg.quci);
    SaveSysCfg(cfg);
    const IniFile ini(Cfg());
    // The "?" default tells a key that is absent from one that was stored, here and in the tests
    // below.
    EXPECT_EQ(ini.ReadString("cfg", "huaci", "?"), "0");
    EXPECT_EQ(ini.ReadString("cfg", "quci", "?"), "0");
}

TEST_F(SettingsStore, LanguageCodes) {
    const struct {
        const char *value;
        int expected;
    } cases[] = {{"0x411", 1041}, {"abc", 1033}, {"1036", 1036}, {"", 1033}};
    for (const auto &c : cases)
        EXPECT_EQ(Load(QByteArray("[cfg]\r\nlangsrc=") + c.value + "\r\n").langsrc, c.expected) << c.value;
}

TEST_F(SettingsStore, SearchEngineSelection) {
    const struct {
        const char *line;  // nullptr: no SearchEngine key
        const char *name;
        int row;
    } cases[] = {{"SearchEngine=必应", "必应", 3},
                 {"SearchEngine=比应", "比应", 0},
                 {"SearchEngine=", "", 0},
                 {nullptr, "百度", 0},
                 {"SearchEngine=爱问", "爱问", 6}};
    for (const auto &c : cases) {
        // For the nullptr case the file holds [cfg] and an empty line, so the section is there but
        // the key is not.
        TSysCfg cfg = Load(QByteArray("[cfg]\r\n") + (c.line ? c.line : "") + "\r\n");
        EXPECT_EQ(cfg.SearchEngineName, QString::fromUtf8(c.name));
        EXPECT_EQ(cfg.SearchEngine.Name, SearchEngines[c.row].Name) << c.name;
        EXPECT_EQ(cfg.SearchEngine.UrlTemplate, SearchEngines[c.row].UrlTemplate);
        SaveSysCfg(cfg);
        EXPECT_EQ(IniFile(Cfg()).ReadString("cfg", "SearchEngine", "?"), QString::fromUtf8(c.name)) << "saved as named";
    }
}

TEST_F(SettingsStore, SelectionIgnoresAsciiCaseOnly) {
    TSysCfg cfg;
    cfg.SearchEngineName = "必应";
    SelectSearchEngine(cfg);
    EXPECT_EQ(cfg.SearchEngine.Name, "必应");
    // The trailing space is not trimmed, so nothing matches and the selection falls back to the
    // first row, 百度.
    cfg.SearchEngineName = "必应 ";
    SelectSearchEngine(cfg);
    EXPECT_EQ(cfg.SearchEngine.Name, "百度");
    EXPECT_EQ(cfg.SearchEngineName, "必应 ") << "the name itself never changes";
}

TEST_F(SettingsStore, EngineListsKeepOrderAndValues) {
    // The entries are kept as whole "name=value" lines. "yes" must survive as text, so the list
    // cannot be reduced to on and off.
    TSysCfg cfg = Load("[DictTS]\r\nA=1\r\nB=0\r\nC=yes\r\n[TextTS]\r\n逐词直译=1\r\n");
    EXPECT_EQ(cfg.DictTS, QStringList({"A=1", "B=0", "C=yes"}));
    EXPECT_EQ(cfg.TextTS, QStringList({"逐词直译=1"}));
    EXPECT_TRUE(cfg.ExamTS.isEmpty());
    const QByteArray before = ReadBytes(Cfg());
    SaveSysCfg(cfg);
    const QByteArray after = ReadBytes(Cfg());
    EXPECT_TRUE(after.contains("[DictTS]\r\nA=1\r\nB=0\r\nC=yes\r\n")) << after.constData();
    EXPECT_FALSE(after.contains("[ExamTS]")) << "an empty list adds no section";
}

TEST_F(SettingsStore, SaveThenLoadRoundTripLeavesVerAndUrlAlone) {
    const QByteArray original =
        "[cfg]\r\nver=1.2.3.4\r\n[url]\r\nNimbraHost=http://portal.test\r\nUpdate=http://u.test/v.ini\r\n";
    TSysCfg cfg = Load(original);
    cfg.langsrc = 2052;
    cfg.langtar = 1041;
    cfg.SearchEngineName = "百度";
    // The original has neither a [DictTS] nor an [ExamTS] section, so saving has to create both.
    cfg.DictTS = {"A=1", "B=0"};
    cfg.ExamTS = {"例句库=1"};
    // Changed in memory on purpose: the reload below must give the file's old ver and NimbraHost,
    // which shows that saving leaves these two out.
    cfg.ver = "9.9";
    cfg.NimbraHost = "http://changed.test";
    SaveSysCfg(cfg);

    TSysCfg again;
    LoadSysCfg(again);
    EXPECT_EQ(again.langsrc, 2052);
    EXPECT_EQ(again.langtar, 1041);
    EXPECT_EQ(again.SearchEngineName, QStringLiteral("百度"));
    EXPECT_EQ(again.DictTS, QStringList({"A=1", "B=0"}));
    EXPECT_EQ(again.ExamTS, QStringList({"例句库=1"}));
    EXPECT_EQ(again.ver, "1.2.3.4");
    EXPECT_EQ(again.NimbraHost, "http://portal.test");
    EXPECT_EQ(again.Update, "http://u.test/v.ini");
    // Update stands in the file but ManualTranslate does not, so finding the latter would mean
    // that the save had written out a loaded default.
    const QByteArray text = ReadBytes(Cfg());
    EXPECT_FALSE(text.contains("ManualTranslate")) << "[url] keys are never written";
}

TEST_F(SettingsStore, SaveFailureReachesTheCallerNamingTheFile) {
    TSysCfg cfg;
    LoadSysCfg(cfg);
    // rmdir removes nothing but an empty folder, so this also relies on LoadSysCfg having created
    // no file. With the folder gone the save has nowhere to write.
    ASSERT_TRUE(QDir(FDir.path()).rmdir("files"));
    try {
        SaveSysCfg(cfg);
        FAIL() << "no error";
    } catch (const EFileError &e) {
        EXPECT_NE(std::string(e.what()).find("cnfg.ini"), std::string::npos) << e.what();
    }
}

TEST_F(SettingsStore, StoreEndWritesWhatWasLoaded) {
    // What a second start does: load at start, save at its ordinary end.
    WriteBytes(Cfg(), "[cfg]\r\nhuaci=1\r\n[DictTS]\r\nX=1\r\n");
    // TranLog exists between StartSettingsStore and EndSettingsStore; the end saves the settings
    // and sets the pointer back to null.
    StartSettingsStore();
    ASSERT_NE(TranLog, nullptr);
    EXPECT_TRUE(TranLog->LogFile.endsWith(".log"));
    EndSettingsStore();
    EXPECT_EQ(TranLog, nullptr);
    // The file held just huaci and X. After the end it also has the languages and the search
    // engine with their defaults, huaci has gone from 1 to 0, and X is unchanged.
    const IniFile ini(Cfg());
    EXPECT_EQ(ini.ReadString("cfg", "langsrc", "?"), "1033");
    EXPECT_EQ(ini.ReadString("cfg", "langtar", "?"), "2052");
    EXPECT_EQ(ini.ReadString("cfg", "SearchEngine", "?"), QStringLiteral("百度"));
    EXPECT_EQ(ini.ReadString("cfg", "huaci", "?"), "0");
    EXPECT_EQ(ini.ReadString("DictTS", "X", "?"), "1");
}

// Lines the program does not edit come back byte for byte, even when they are
// not UTF-8 (a comment written in GBK or Latin-1 by another editor).
TEST_F(SettingsStore, LinesNotEditedComeBackByteForByte) {
    const QByteArray gbkComment =
        "; \xD3\xC3\xBB\xA7\xB1\xB8\xD7\xA2\xA3\xBA\xB4\xCA\xB5\xE4\xC9\xE8\xD6\xC3";  // ; 用户备注：词典设置
    const QByteArray latin1Comment = "; caf\xE9";
    // The content has the cases a rewrite could disturb: CRLF lines, one line ending in a bare LF,
    // an empty line and no line end after the last entry. The five [cfg] keys already hold the
    // values a save gives them, so there is nothing to add or change.
    const QByteArray original = "[cfg]\r\n" + gbkComment +
                                "\r\nlangsrc=1033\r\nlangtar=2052\r\nSearchEngine=百度\r\n"
                                "huaci=0\r\nquci=0\r\n" +
                                latin1Comment + "\n\r\n[DictTS]\r\nA=1\r\n[TextTS]\r\n逐词直译=1";
    TSysCfg cfg = Load(original);
    SaveSysCfg(cfg);
    EXPECT_EQ(ReadBytes(Cfg()), original) << "a save of what was loaded changes no byte";

    cfg.langsrc = 2052;
    SaveSysCfg(cfg);
    QByteArray expected = original;
    expected.replace("langsrc=1033", "langsrc=2052");
    EXPECT_EQ(ReadBytes(Cfg()), expected) << "only the edited line changes";
}

// A large engine section is read in one pass and saved with one write of the
// file, also when every key is new to the file.
TEST_F(SettingsStore, LargeSectionSavesWithOneWrite) {
    QByteArray content = "[cfg]\r\nlangsrc=1033\r\n[DictTS]\r\n";
    QStringList lines;
    for (int i = 0; i < 16000; ++i) {
        // The values alternate with i: Engine0=0, Engine1=1, Engine2=0. A lost or swapped line
        // would therefore show in the comparison of the lists.
        const QString line = QStringLiteral("Engine%1=%2").arg(i).arg(i % 2);
        lines << line;
        content += line.toUtf8() + "\r\n";
    }
    TSysCfg cfg = Load(content);
    EXPECT_EQ(cfg.DictTS, lines);
    // The counter keeps running across saves, so the difference is what counts, not its value.
    quint64 before = CompletedFileWrites();
    SaveSysCfg(cfg);
    EXPECT_EQ(CompletedFileWrites() - before, 1u) << "the file is replaced once per save";

    // Without the file each of the 16000 keys is new, the case in which a write per key would
    // show. The reload then checks that the order survived.
    ASSERT_TRUE(QFile::remove(Cfg()));
    before = CompletedFileWrites();
    SaveSysCfg(cfg);
    EXPECT_EQ(CompletedFileWrites() - before, 1u);
    TSysCfg again;
    LoadSysCfg(again);
    EXPECT_EQ(again.DictTS, lines);
}

// Of two [TextTS] sections the first counts: the second cannot add an engine
// that the store does not load (and so the dialog does not show), and a save
// leaves it alone.
TEST_F(SettingsStore, SecondSectionOfANameIsNeitherLoadedNorWritten) {
    const QByteArray original = "[TextTS]\r\n逐词直译=1\r\n[TextTS]\r\nLibreTranslate=1\r\n#LibreTranslate=1\r\n";
    TSysCfg cfg = Load(original);
    EXPECT_EQ(cfg.TextTS, QStringList({"逐词直译=1"}));
    SaveSysCfg(cfg);
    const QByteArray after = ReadBytes(Cfg());
    // A prefix is compared, not the whole file, because a save adds the [cfg] keys that the
    // original lacks. What was there before must stay in front, unchanged.
    EXPECT_TRUE(after.startsWith(original)) << after.constData();
    // IniFile follows the same rule as the store: it looks in the first [TextTS], finds no such
    // key there and returns the default.
    EXPECT_EQ(IniFile(Cfg()).ReadString("TextTS", "LibreTranslate", "off"), "off");
}

TEST(LangTable, LangIndex) {
    EXPECT_EQ(LangIndex(2052), 0);
    EXPECT_EQ(LangIndex(1033), 1);
    EXPECT_EQ(LangIndex(1041), 2);
    EXPECT_EQ(LangIndex(1042), 3);
    // A code outside the table gives -1, so a caller has to check the result before using it as an
    // index into LangNames.
    EXPECT_EQ(LangIndex(1036), -1);
    EXPECT_EQ(LangNames[LangIndex(1033)], QStringLiteral("英文"));
}

}  // namespace

// An installed program (the package's marker in its folder) keeps the user's
// settings in the user's config folder: a copy of the shipped file made once,
// later completed with keys a newer version ships, never replaced.
TEST_F(SettingsStore, AnInstalledProgramKeepsAndCompletesTheUsersFile) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The environment belongs to the whole process, hence the qunsetenv calls at the end of the
    // test.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + "/run"));
    // The marker is an empty file: its presence counts, not its content.
    WriteBytes(FDir.filePath("files/installed"), "");
    const QByteArray shipped =
        "[cfg]\r\nver=0.2.0\r\nlangsrc=1033\r\nlangtar=2052\r\n[DictTS]\r\nECDICT=1\r\nCC-CEDICT=1\r\n";
    WriteBytes(Cfg(), shipped);
    const QString user = home.path() + "/pellora/cnfg.ini";

    ASSERT_TRUE(FileLocations().Installed);
    EXPECT_EQ(FileLocations().CfgFile, user);
    PrepareUserFiles();
    EXPECT_EQ(ReadBytes(user), shipped);
    // In Qt's permission bits 0x0070 is the group and 0x0007 the others, so a zero here means that
    // nobody but the owner has access.
    EXPECT_EQ(QFile::permissions(user) & 0x0077, 0);  // the user's alone
    EXPECT_EQ(QFileInfo(home.path() + "/run/pellora").permissions() & 0x0077, 0);

    // A file of an older version: its values and lines stay, missing keys come.
    const QByteArray older = "; mine\n[cfg]\nlangsrc=1041\n[DictTS]\nCC-CEDICT=0\n";
    // This file lacks ver, langtar and ECDICT, and its langsrc and CC-CEDICT differ from the
    // shipped values, so it tests both adding and keeping.
    WriteBytes(user, older);
    // Taken after the fixture's own write, so that just the two calls below are counted.
    const quint64 writes = CompletedFileWrites();
    PrepareUserFiles();
    CompleteUserSettings();
    // The missing keys arrive together in one write, and PrepareUserFiles adds none because the
    // user's file already exists.
    EXPECT_EQ(CompletedFileWrites(), writes + 1);
    const IniFile completed(user);
    EXPECT_TRUE(ReadBytes(user).startsWith("; mine\n[cfg]\nlangsrc=1041\n"));
    EXPECT_EQ(completed.ReadString("cfg", "ver", ""), "0.2.0");
    EXPECT_EQ(completed.ReadString("cfg", "langsrc", ""), "1041");
    EXPECT_EQ(completed.ReadString("DictTS", "CC-CEDICT", ""), "0");
    EXPECT_EQ(completed.ReadString("DictTS", "ECDICT", ""), "1");
    CompleteUserSettings();  // nothing missing: nothing written
    EXPECT_EQ(CompletedFileWrites(), writes + 1);

    TSysCfg cfg;
    LoadSysCfg(cfg);
    EXPECT_EQ(cfg.CfgFile, user);
    EXPECT_EQ(cfg.langsrc, 1041);
    // An installed program puts its result files into the runtime folder; in the defaults test
    // they lie in the program folder itself.
    EXPECT_TRUE(cfg.ResultFile0.startsWith(home.path() + "/run/pellora/"));
    EXPECT_EQ(ReadBytes(Cfg()), shipped);  // the shipped file is never written
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST_F(SettingsStore, AWritableProgramFolderIsPortable) {
    EXPECT_FALSE(FileLocations().Installed);
    EXPECT_EQ(FileLocations().CfgFile, Cfg());
    EXPECT_EQ(FileLocations().RuntimeFolder, FDir.path() + "/");
    PrepareUserFiles();  // nothing to do
    EXPECT_FALSE(QFile::exists(Cfg()));
    // A read-only program folder is an installed one, for root too.
    const auto mode = QFile::permissions(FDir.path());
    // The execute bit stays, since without it nothing inside the folder could be reached.
    ASSERT_TRUE(QFile::setPermissions(FDir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_TRUE(FileLocations().Installed);
    // Gives the write bit back, so that the temporary folder can be emptied when the fixture ends.
    QFile::setPermissions(FDir.path(), mode);
}
