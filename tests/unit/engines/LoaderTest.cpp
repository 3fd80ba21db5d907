// The loader against real libraries in temporary program folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "EngineLibrary.h"
#include "TestEngineSupport.h"
#include "uDoTranslate.h"

namespace {

// Turns the outcome of a load into text, so a test can search the message for file names. Only
// EngineLoadError is caught; an exception of another type fails the calling test.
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
    // The library objects outlive a single test, so this must run before the test that loads them.
    // Google Test keeps the order of definition within a suite unless shuffling is asked for.
    ASSERT_FALSE(TextLibrary().Loaded());
    EXPECT_THROW(TDoTranslate(), EngineLoadError);
}

TEST(Loader, MissingLibraryOrExportIsNamed) {
    struct Case {
        const char *what;
        const char *replaced;   // library file replaced or removed
        const char *with;       // "" removes it; "missing" = library without Completed; "junk" = no ELF
        std::vector<std::string> mentions;
    };
    const Case cases[] = {
        {"missing library", "libExamTranslate.so", "", {"libExamTranslate.so"}},
        {"missing export", "libDictTranslate.so", "missing", {"libDictTranslate.so", "Completed"}},
        {"not a library", "libTextTranslate.so", "junk", {"libTextTranslate.so"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TTestProgramFolder folder;
        ASSERT_TRUE(folder.IsValid());
        const QString path = folder.Path() + QString::fromLatin1(c.replaced);
        // Needed for the replacing cases too, since QFile::copy refuses to overwrite an existing
        // file.
        QFile::remove(path);
        if (std::string(c.with) == "missing") {
            ASSERT_TRUE(QFile::copy(QStringLiteral(MISSING_EXPORT_LIB), path));
        } else if (std::string(c.with) == "junk") {
            // Leaving this block destroys the QFile, which flushes and closes it, so the text is
            // on disk before the load below.
            QFile junk(path);
            ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
            junk.write("this is no shared object\n");
        }
        const std::string message = LoadError(folder.Path());
        for (const auto &m : c.mentions) EXPECT_NE(message.find(m), std::string::npos) << message;
        // The system loader's own words follow the name.
        EXPECT_NE(message.find(": "), std::string::npos) << message;
        // This also relies on no earlier test having loaded successfully, because a later failure
        // keeps the set that was there.
        EXPECT_FALSE(TextLibrary().Loaded()) << "a failed load must leave no half-loaded set";
    }
}

TEST(Loader, LoadsThreeIndependentInstancesAndKeepsThemOnLaterFailure) {
    TTestProgramFolder good;
    ASSERT_TRUE(good.IsValid());
    LoadEngineLibraries(good.Path());
    // Kept in the same order as names, since index i pairs a library with its expected file name.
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
    EXPECT_EQ(TextLibrary().Completed(), 1) << "no query yet";
    // Both copies get the same call, but only the first has a script. The answers 0 and 1 below
    // can therefore differ only if each copy keeps its own state.
    TextLibrary().Translate(u"x", 0, 0, nullptr, nullptr, nullptr, nullptr);
    DictLibrary().Translate(u"x", 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(TextLibrary().Completed(), 0);
    EXPECT_EQ(DictLibrary().Completed(), 1);

    void *before = TextLibrary().Handle;
    TTestProgramFolder broken;
    // Only the second library is taken away, so the other two files are still there to be loaded
    // when the load fails.
    QFile::remove(broken.Path() + QStringLiteral("libDictTranslate.so"));
    EXPECT_NE(LoadError(broken.Path()), "(loaded)");
    EXPECT_EQ(TextLibrary().Handle, before);
    TTestEngine(TextLibrary()).Reset();
}

}  // namespace
