// The loader against real libraries in temporary program folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engines/DoTranslate.h"
#include "engines/EngineLibrary.h"
#include "tests/support/EngineDocs.h"
#include "tests/testengine/TestEngineSupport.h"

using json = nlohmann::json;

namespace {

// Turns a load into a string that tests can compare: the error's message, or a fixed marker on
// success. Only EngineLoadError is caught; any other exception fails the calling test. The marker
// holds no colon followed by a space, so a load that wrongly succeeds also fails the check for the
// system loader's words.
std::string LoadError(const QString &folder) {
    try {
        LoadEngineLibraries(folder);
    } catch (const EngineLoadError &e) {
        return e.what();
    }
    return "(loaded)";
}

// Before any load there is nothing to bind an adapter to.
TEST(Loader, AdaptersNeedLoadedLibraries) {
    // The libraries are held for the whole program, not per test, so once any test has loaded them
    // this state cannot be reached again.
    if (TextLibrary().Loaded()) GTEST_SKIP() << "runs only before the first load";
    EXPECT_THROW(TDoTranslate(), EngineLoadError);
}

TEST(Loader, MissingLibraryOrExportIsNamed) {
    struct Case {
        const char *what;
        const char *replaced;  // library file replaced or removed
        const char *with;      // "" removes it; "missing" = library without Completed; "junk" = no ELF
        std::vector<std::string> mentions;
    };
    const Case cases[] = {
        {"missing library", "libExamTranslate.so", "", {"libExamTranslate.so"}},
        {"missing export", "libDictTranslate.so", "missing", {"libDictTranslate.so", "Completed"}},
        {"not a library", "libTextTranslate.so", "junk", {"libTextTranslate.so"}},
    };
    // May be null if nothing was loaded yet, or the handle of an earlier load. Either way every
    // failing case below must leave it as it was.
    void *const before = TextLibrary().Handle;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that only the one library named in the case is broken.
        TTestProgramFolder folder;
        ASSERT_TRUE(folder.IsValid());
        const QString path = folder.Path() + QString::fromLatin1(c.replaced);
        // For the empty case this is the whole change. For the missing export it must come first,
        // since QFile::copy does not overwrite an existing file.
        QFile::remove(path);
        // Wrapped in a string to compare the characters; comparing the two pointers would compare
        // addresses.
        if (std::string(c.with) == "missing") {
            ASSERT_TRUE(QFile::copy(QStringLiteral(MISSING_EXPORT_LIB), path));
        } else if (std::string(c.with) == "junk") {
            // Closed by its destructor at the end of this block, so the text is on disk before the
            // load below.
            QFile junk(path);
            ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
            junk.write("this is no shared object\n");
        }
        const std::string message = LoadError(folder.Path());
        for (const auto &m : c.mentions) EXPECT_NE(message.find(m), std::string::npos) << message;
        // The system loader's own words follow the name.
        EXPECT_NE(message.find(": "), std::string::npos) << message;
        // The text library is looked at even when another one is broken, so a load that replaced
        // it before reaching the failure would be noticed.
        EXPECT_EQ(TextLibrary().Handle, before) << "a failed load must leave no half-loaded set";
    }
}

TEST(Loader, LoadsThreeIndependentInstancesAndKeepsThemOnLaterFailure) {
    TTestProgramFolder good;
    ASSERT_TRUE(good.IsValid());
    LoadEngineLibraries(good.Path());
    // In the same order as the names below; the loop pairs them by index.
    const TEngineLibrary *libs[] = {&TextLibrary(), &DictLibrary(), &ExamLibrary()};
    const char *names[] = {"libTextTranslate.so", "libDictTranslate.so", "libExamTranslate.so"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(libs[i]->Loaded());
        EXPECT_EQ(libs[i]->FileName.toStdString(), names[i]);
        EXPECT_TRUE(libs[i]->Translate && libs[i]->Cancel && libs[i]->Completed && libs[i]->UpdateConfig);
        EXPECT_EQ(TTestEngine(*libs[i]).Name(), names[i]);
    }
    EXPECT_NE(TextLibrary().Handle, DictLibrary().Handle);

    // Separate state: a script set on one copy is not seen by another.
    TTestEngine(TextLibrary()).SetScript({{"completed", 0}});
    // The script is already set, yet its 0 takes effect only once a query has been made.
    EXPECT_EQ(TextLibrary().Completed(), 1) << "no query yet";
    // Called directly, without an adapter: the engine has to run a query with no callbacks and no
    // contexts.
    TextLibrary().Translate(u"x", 0, 0, nullptr, nullptr, nullptr, nullptr);
    DictLibrary().Translate(u"x", 0, 0, nullptr, nullptr, nullptr, nullptr);
    // The dictionary has no script for completed and must be idle before it is asked. The text
    // library's scripted 0 needs no such wait.
    ASSERT_TRUE(TTestEngine(DictLibrary()).WaitIdle());
    EXPECT_EQ(TextLibrary().Completed(), 0);
    EXPECT_EQ(DictLibrary().Completed(), 1);

    void *before = TextLibrary().Handle;
    TTestProgramFolder broken;
    QFile::remove(broken.Path() + QStringLiteral("libDictTranslate.so"));
    EXPECT_NE(LoadError(broken.Path()), "(loaded)");
    // This time a working set is in place, and the failed load must keep it rather than unload it.
    EXPECT_EQ(TextLibrary().Handle, before);
    // The library outlives the test, so its script would otherwise still answer 0 in later ones.
    TTestEngine(TextLibrary()).Reset();
}

}  // namespace

namespace {

// The path end-to-end tests take: scripts as files beside the libraries, read
// at every Translate, and a call log written back beside them.
TEST(TestEngineFiles, ScriptFilesInTheProgramFolderDriveTheEngines) {
    TTestProgramFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const json echo = {{"delayMs", 1}, {"log", true}, {"documents", {TextDoc("Echo", "${text}/${src}")}}};
    const json dict = {{"documents", {DictDoc("Own", "n.", {"${text}"})}}};
    // Written without a library name, this script drives the text library here, while the one
    // named for the dictionary decides what that library sends: its entry is called Own, not Echo.
    ASSERT_TRUE(WriteTestEngineScript(folder.Path(), QString(), echo));
    ASSERT_TRUE(WriteTestEngineScript(folder.Path(), QStringLiteral("libDictTranslate.so"), dict));
    LoadEngineLibraries(folder.Path());
    {
        // Lives only in this block, so that the Cancel from its destruction is in the log before
        // the file is read.
        TDoTranslate d;
        d.SetLangSrc(1033);
        d.TranslateText(QStringLiteral("hello"));
        d.TranslateDict(QStringLiteral("word"));
        ASSERT_TRUE(TTestEngine(TextLibrary()).WaitIdle());
        ASSERT_TRUE(TTestEngine(DictLibrary()).WaitIdle());
        const TtextInfoList text = d.GetTextResult();
        ASSERT_EQ(text.size(), 1);
        // The engine fills in the placeholders: the query for the text and 1033, set above, for
        // the source language.
        EXPECT_EQ(text[0].Text, QStringLiteral("hello/1033"));
        const TDictInfoList words = d.GetDictResult();
        ASSERT_EQ(words.size(), 1);
        EXPECT_EQ(words[0].EngineName, QStringLiteral("Own"));
        EXPECT_EQ(words[0].Items[0].Explain, QStringList{QStringLiteral("word")});
    }
    QFile log(folder.Path() + QStringLiteral("testengine-libTextTranslate.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    EXPECT_TRUE(lines.contains("\"fn\":\"Translate\"")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("\"text\":\"hello\""));
    EXPECT_TRUE(lines.contains("\"fn\":\"Cancel\"")) << "the dispatcher's destruction";
}

TEST(TestEngineFiles, CMakeHelperInstallsTheThreeEngines) {
    // A library missing from the installed folder makes the load throw and fails the test, so
    // checking one name afterwards is enough.
    LoadEngineLibraries(QStringLiteral(INSTALLED_ENGINES_DIR));
    EXPECT_EQ(TTestEngine(ExamLibrary()).Name(), "libExamTranslate.so");
}

}  // namespace
