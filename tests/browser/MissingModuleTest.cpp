// TBrowser in a program folder without the browser module: it says so in its
// area, and what was issued to it finishes instead of waiting for ever. One
// process opens the module once, so this test has a process of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "app/Browser.h"
#include "platform/core/Paths.h"
#include "tests/support/TestMain.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

// The browser engine runs with the program's flags, which must be in place
// before the application object exists.
const TTestStartup EngineFlags([](int, char **) {
    TBrowser::PrepareEngineFlags();
    return -1;
});

}  // namespace

TEST(MissingBrowserModule, BrowserSaysSoAndNothingWaits) {
    TTestProgramFolder folder;
    ASSERT_TRUE(folder.IsValid());
    ASSERT_TRUE(QFile::remove(folder.Path() + "libPelloraBrowser.so"));
    SetProgramFolder(folder.Path());

    TBrowser browser({}, nullptr);
    browser.setObjectName("web");
    browser.resize(400, 300);
    QSignalSpy finished(&browser, &TBrowser::NavigationFinished);
    QSignalSpy ready(&browser, &TBrowser::ViewReady);
    // Issued before the view is wanted, as the window does at start.
    browser.Navigate(QUrl("about:blank"));
    browser.RunScript("document.title = 'x';");
    EXPECT_TRUE(browser.Busy());
    EXPECT_TRUE(TBrowser::ModuleError().isEmpty());  // not tried yet

    browser.show();
    browser.CreateView();
    EXPECT_FALSE(browser.ViewCreated());
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(browser.ViewWidget(), nullptr);
    EXPECT_EQ(browser.PageObject(), nullptr);
    EXPECT_FALSE(browser.Busy());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toUrl(), QUrl("about:blank"));
    EXPECT_FALSE(finished[0][1].toBool());
    EXPECT_TRUE(TBrowser::ModuleError().contains(folder.Path() + "libPelloraBrowser.so"))
        << TBrowser::ModuleError().toStdString();

    // The browser's area says what is wrong, in plain words.
    auto *label = browser.findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains("browser component")) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains("libPelloraBrowser.so")) << label->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->isVisible() && label->width() > 300; }, 10000)) << label->width();

    // A query's page and its scripts after that: nothing waits, nothing throws.
    EXPECT_TRUE(browser.HasDocument());
    EXPECT_NO_THROW(browser.SetBodyHtml("<p>waiting</p>"));
    browser.Navigate(folder.Path() + "result0.html");
    EXPECT_FALSE(browser.Busy());
    ASSERT_EQ(finished.count(), 2);
    EXPECT_FALSE(finished[1][1].toBool());

    // Another browser (the popup's) says the same; the module is not tried again.
    TBrowser second({}, nullptr);
    second.CreateView();
    ASSERT_NE(second.findChild<QLabel *>(), nullptr);
    EXPECT_EQ(second.findChild<QLabel *>()->text(), label->text());
    SetProgramFolder(QString());
}
