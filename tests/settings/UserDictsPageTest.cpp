// The settings dialog's pages of the user's dictionaries and the DICT server,
// driven like a user, in a temporary program folder holding the real engine
// libraries: the list comes from the dictionary library, OK writes the keys,
// and the library's engines then follow them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "engines/EngineLibrary.h"
#include "platform/core/Paths.h"
#include "settings/IniFile.h"
#include "settings/UserDictsPage.h"
#include "settings/uConfig.h"
#include "settings/uConst.h"
#include "tests/enginelibs/UserDictFixtures.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Wait.h"

namespace {

using json = nlohmann::json;
using namespace userdict_fixtures;

// The documents one query of the dictionary library gives.
std::vector<json> Query(const std::u16string &text, int src, int tar) {
    // The mutex is there because the documents may arrive on a thread other than the one that
    // waits and reads below.
    struct Docs {
        std::mutex Mu;
        std::vector<json> All;
    } docs;
    const TEngineLibrary &lib = DictLibrary();
    // The callbacks capture nothing; the collecting object reaches them through the context
    // pointer, which is the last argument.
    lib.Translate(
        text.c_str(), src, tar, [](void *) {}, nullptr,
        [](void *ctx, const char16_t *doc) {
            auto *d = static_cast<Docs *>(ctx);
            std::lock_guard lock(d->Mu);
            d->All.push_back(json::parse(QString::fromUtf16(doc).toStdString()));
        },
        &docs);
    // A library that never finishes fails the check after the loop instead of hanging the test:
    // the wait ends after 60 seconds at the latest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(lib.Completed() & 0xFF) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(lib.Completed() & 0xFF);
    // The library still holds the address of docs, which lives on this stack frame, so the query
    // is cancelled before the function returns.
    lib.Cancel();
    // The returned copy is made while the lock is held; the lock is released after it.
    std::lock_guard lock(docs.Mu);
    return docs.All;
}

// The engines that answered with something, in the library's order.
std::vector<std::string> Answering(const std::vector<json> &docs) {
    // A document without a Successed field counts as no answer, because value() then gives false.
    std::vector<std::string> names;
    for (const auto &d : docs)
        if (d.value("Successed", false)) names.push_back(d.value("EngineName", ""));
    return names;
}

// Reads the top-level rows from top to bottom, so comparing the result with a list checks the
// order and the number of rows as well as the texts.
QStringList Column(const QTreeWidget *tree, int column) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(column);
    return out;
}

// Gives nullptr when no row has exactly this name. Select checks for that, but a caller that uses
// the row directly must know that it exists.
QTreeWidgetItem *Row(QTreeWidget *tree, const QString &name) {
    const auto found = tree->findItems(name, Qt::MatchExactly, TUserDictsPage::colName);
    return found.isEmpty() ? nullptr : found.first();
}

// Selects by a real click, so the page reacts as it does for a user. The row is scrolled into view
// first, since its rectangle must lie inside the viewport, the widget that takes the mouse events.
// A failed ASSERT here leaves this function alone; the calling test goes on.
void Select(QTreeWidget *tree, QTreeWidgetItem *item) {
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    ASSERT_EQ(tree->currentItem(), item);
}

// Waits with qWait, which keeps the event loop running so that the page's timers and queued
// signals are still delivered; a plain sleep would hold them up. The result is false if the
// listing has not ended after 60 seconds.
bool WaitListed(const TUserDictsPage *page) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!page->ListingDone() && std::chrono::steady_clock::now() < deadline)
        QTest::qWait(10);
    return page->ListingDone();
}

// Gives each test its own program folder with copies of the engine libraries, points the program
// at it and loads them from there. A test first puts its dictionaries in place, then calls
// WriteIni, and only then opens a dialog.
class UserDictsPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = fs::path(dir.path().toStdString());
        for (const char *lib : {"libDictTranslate.so", "libTextTranslate.so", "libExamTranslate.so",
                                "libPelloraIndex.so"})
            fs::copy_file(fs::path(PELLORA_APP_DIR) / lib, root / lib);
        // Needed before WriteIni, because an ofstream does not create the folders on its path.
        fs::create_directories(root / "files");
        SetProgramFolder(dir.path() + u'/');
        LoadEngineLibraries(dir.path());
    }
    void TearDown() override {
        // Ending the store saves the settings, so it comes while the temporary folder is still the
        // program folder.
        EndSettingsStore();
        SetProgramFolder(QString());
    }
    void WriteIni(const std::string &text) {
        // The stream is a temporary, destroyed at the end of this statement, so the text is on
        // disk and the file closed before LoadSysCfg reads it. Binary mode keeps the line ends as
        // the test wrote them.
        std::ofstream(root / "files" / "cnfg.ini", std::ios::binary | std::ios::trunc) << text;
        LoadSysCfg(SysCfg);
    }
    // An unreadable file gives an empty string, which differs from the texts the tests compare it
    // with.
    QString IniText() const {
        QFile f(QString::fromStdString((root / "files" / "cnfg.ini").string()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    fs::path root;
};

TEST_F(UserDictsPage, ListsChoosesAndKeepsAndTheEnginesFollow) {
    const fs::path dicts = root / "files" / "dicts";
    SdOptions o;
    o.Name = "Animals";
    // Placed one folder deeper than the others to show that subfolders are searched; the folder
    // column is checked for it below. All three dictionaries of this test know "cat", so the
    // answers to that word reveal both the order and the switches.
    WriteStarDict(dicts / "sub", "animals", {{"cat", "a cat"}, {"dog", "a dog"}, {"eel", "an eel"}}, o);
    WriteDictd(dicts, "eng-deu", "Test English-German", {{"cat", "cat\nKatze\n"}, {"dog", "dog\nHund\n"}});
    std::ofstream(dicts / "broken.ifo") << "not a dictionary";
    // Lies outside the program folder, so Birds cannot turn up until its path is typed in.
    TempDir extra;
    o.Name = "Birds";
    WriteStarDict(extra.Dir, "birds", {{"cat", "a cat bird"}, {"owl", "an owl"}}, o);
    // Only the user's dictionaries answer "cat" in this folder.
    WriteIni("[DictTS]\r\nECDICT=0\r\nCC-CEDICT=0\r\nWordNet=0\r\n[dicts]\r\nSystemFolders=0\r\n"
             "[dictserver]\r\nPort=2629\r\n");

    TfConfig dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    TUserDictsPage *page = dialog.UserDicts;
    // Nothing is listed before the page is shown.
    EXPECT_EQ(page->twDicts->topLevelItemCount(), 0);
    // Opening the page is what starts the listing, so the wait comes after this click.
    QTest::mouseClick(dialog.btnUserDicts, Qt::LeftButton);
    EXPECT_EQ(dialog.PageCtrl->currentWidget(), dialog.TabSheet8);
    ASSERT_TRUE(WaitListed(page));
    EXPECT_FALSE(page->cSystemFolders->isChecked());
    EXPECT_EQ(Column(page->twDicts, TUserDictsPage::colName),
              QStringList({"Test English-German", "Animals", "broken.ifo"}));
    EXPECT_EQ(Column(page->twDicts, TUserDictsPage::colFormat), QStringList({"dictd", "StarDict", "—"}));
    // The refused file has an empty cell here, not a zero, because it was never counted.
    EXPECT_EQ(Column(page->twDicts, TUserDictsPage::colEntries), QStringList({"2", "3", ""}));
    EXPECT_EQ(Column(page->twDicts, TUserDictsPage::colState), QStringList({"已索引", "已索引", "不可用"}));
    EXPECT_EQ(page->twDicts->topLevelItem(1)->text(TUserDictsPage::colFolder),
              QString::fromStdString((dicts / "sub").string()));
    EXPECT_EQ(page->lblState->text(), QStringLiteral("2 部词典，1 个文件无法使用"));
    // A refused file is no dictionary: no switch, no order, its reason shown.
    Select(page->twDicts, Row(page->twDicts, "broken.ifo"));
    EXPECT_FALSE(page->twDicts->currentItem()->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(page->lblInfo->text().contains(QStringLiteral("无法使用：not a StarDict"))) << page->lblInfo->text().toStdString();
    EXPECT_TRUE(page->lblInfo->toolTip().contains("not a StarDict .ifo file"));
    EXPECT_FALSE(page->btnUp->isEnabled());
    EXPECT_FALSE(page->edtLangs->isEnabled());

    // Another folder, typed in: listed at once, without OK.
    page->edtPaths->setFocus();
    QTest::keyClicks(page->edtPaths, QString::fromStdString(extra.Dir.string()));
    QTest::keyClick(page->edtPaths, Qt::Key_Return);
    ASSERT_TRUE(WaitListed(page));
    // Birds comes in after the dictionaries already listed but before broken.ifo, so a refused
    // file stays below the usable ones.
    ASSERT_EQ(Column(page->twDicts, TUserDictsPage::colName),
              QStringList({"Test English-German", "Animals", "Birds", "broken.ifo"}));

    // Birds first, Animals off, Birds only from English to Chinese.
    Select(page->twDicts, Row(page->twDicts, "Birds"));
    // Birds starts at index 2, and the two clicks take it to 1 and then 0. This works because the
    // selection moves along with the row. At the top there is nowhere further to go, so the button
    // is disabled.
    QTest::mouseClick(page->btnUp, Qt::LeftButton);
    QTest::mouseClick(page->btnUp, Qt::LeftButton);
    EXPECT_FALSE(page->btnUp->isEnabled());
    EXPECT_EQ(Column(page->twDicts, TUserDictsPage::colName),
              QStringList({"Birds", "Test English-German", "Animals", "broken.ifo"}));
    page->edtLangs->setFocus();
    // The field belongs to the selected row, still Birds. The capitals are deliberate: the file
    // must hold "en-zh" in the end.
    QTest::keyClicks(page->edtLangs, "EN-zh");
    QTreeWidgetItem *animals = Row(page->twDicts, "Animals");
    const QRect box = page->twDicts->visualItemRect(animals);
    // The check box sits at the start of the name's cell.
    QTest::mouseClick(page->twDicts->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 12, box.center().y()));
    EXPECT_EQ(animals->checkState(TUserDictsPage::colName), Qt::Unchecked);

    // The DICT server's page: the port as it was, the server switched off.
    QTest::mouseClick(dialog.btnDictServer, Qt::LeftButton);
    EXPECT_EQ(dialog.PageCtrl->currentWidget(), dialog.TabSheet9);
    EXPECT_EQ(page->edtServerPort->text(), "2629");
    EXPECT_TRUE(page->cServerOn->isChecked());
    QTest::keyClicks(page->edtServerHost, "127.0.0.1");
    // The test asks through the library, with the fields as edited: nobody
    // listens on that port.
    page->edtServerPort->setText(QString::number(LocalHttpServer::UnusedPort()));
    QTest::mouseClick(page->btnServerTest, Qt::LeftButton);
    // The answer comes later, so the label is checked again and again for up to 20 seconds while
    // events are processed.
    QTRY_COMPARE_WITH_TIMEOUT(page->lblServerTest->text(), QStringLiteral("失败：无法连接 DICT 服务器"), 20000);
    EXPECT_TRUE(page->btnServerTest->isEnabled());
    // The unused port served the connection test alone. The old value goes back before OK, since
    // the file is expected to keep 2629.
    page->edtServerPort->setText("2629");
    // Switching the server off greys out the host but does not clear it: the checks below find
    // both Enabled=0 and the typed address.
    QTest::mouseClick(page->cServerOn, Qt::LeftButton);
    EXPECT_FALSE(page->edtServerHost->isEnabled());

    QTest::mouseClick(dialog.RzBitBtn1, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const IniFile ini(QString::fromStdString((root / "files" / "cnfg.ini").string()));
    EXPECT_EQ(ini.ReadString("dicts", "Paths", {}), QString::fromStdString(extra.Dir.string()));
    EXPECT_EQ(ini.ReadString("dicts", "SystemFolders", {}), "0");
    EXPECT_EQ(ini.ReadString("dicts", "Animals", {}), "0");
    EXPECT_EQ(ini.ReadString("dicts", "Birds.Langs", {}), "en-zh");
    // The order holds the three usable dictionaries; broken.ifo is left out.
    EXPECT_EQ(ini.ReadString("dicts", "Order", {}), "Birds;Test English-German;Animals");
    EXPECT_EQ(ini.ReadString("dictserver", "Host", {}), "127.0.0.1");
    EXPECT_EQ(ini.ReadString("dictserver", "Enabled", {}), "0");
    EXPECT_EQ(ini.ReadString("dictserver", "Port", {}), "2629");
    // Untouched keys are not written.
    EXPECT_FALSE(IniText().contains("Birds=")) << IniText().toStdString();

    // The library's engines follow the settings.
    DictLibrary().UpdateConfig();
    // From English to Chinese, Birds fits its "en-zh" limit and comes first by the saved order,
    // while Animals is switched off. In the opposite direction Birds drops out, and the dictd
    // dictionary, which has no language limit, answers alone.
    EXPECT_EQ(Answering(Query(u"cat", 1033, 2052)), (std::vector<std::string>{"Birds", "Test English-German"}));
    EXPECT_EQ(Answering(Query(u"cat", 2052, 1033)), (std::vector<std::string>{"Test English-German"}));
}

TEST_F(UserDictsPage, CancelKeepsNothingAndABadChoiceKeepsTheDialogOpen) {
    SdOptions o;
    o.Name = "Animals";
    WriteStarDict(root / "files" / "dicts", "animals", {{"cat", "a cat"}}, o);
    // A value written by hand that the page would not take stays as it is
    // and keeps nothing else from being kept.
    const std::string initial = "[dicts]\r\nSystemFolders=0\r\nGone.Langs=english\r\n";
    WriteIni(initial);
    {
        TfConfig dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.btnUserDicts, Qt::LeftButton);
        ASSERT_TRUE(WaitListed(dialog.UserDicts));
        Select(dialog.UserDicts->twDicts, Row(dialog.UserDicts->twDicts, "Animals"));
        // An edit is made first so that Cancel has something to discard; the file must then equal
        // the initial text to the byte.
        QTest::keyClicks(dialog.UserDicts->edtLangs, "en-de");
        QTest::mouseClick(dialog.RzBitBtn2, Qt::LeftButton);
        EXPECT_EQ(IniText().toStdString(), initial);
    }
    // A second dialog, opened after the first one is destroyed, starts again from the unchanged
    // file.
    TfConfig dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.btnUserDicts, Qt::LeftButton);
    ASSERT_TRUE(WaitListed(dialog.UserDicts));
    EXPECT_EQ(Column(dialog.UserDicts->twDicts, TUserDictsPage::colName), QStringList({"Animals"}));
    // A dictionary added meanwhile shows after a rescan, its index built.
    WriteDictd(root / "files" / "dicts", "plants", "Plants", {{"oak", "oak\nEiche\n"}});
    // The new files were written while the dialog was open, and it is this click that brings them
    // into the list.
    QTest::mouseClick(dialog.UserDicts->btnRescan, Qt::LeftButton);
    ASSERT_TRUE(WaitListed(dialog.UserDicts));
    EXPECT_EQ(Column(dialog.UserDicts->twDicts, TUserDictsPage::colName), QStringList({"Animals", "Plants"}));
    EXPECT_EQ(Column(dialog.UserDicts->twDicts, TUserDictsPage::colState), QStringList({"已索引", "已索引"}));
    Select(dialog.UserDicts->twDicts, Row(dialog.UserDicts->twDicts, "Animals"));
    QTest::keyClicks(dialog.UserDicts->edtLangs, "english");
    // The error box is answered as a user would; the dialog stays, the file too.
    QString shown;
    QTimer answer;
    // The error box is modal and runs its own event loop inside the click on OK, so the code after
    // the click cannot answer it. The timer can, which is why it is started before the click.
    // Ticks without a message box do nothing, and the first one that finds a box notes its text,
    // closes it and stops the timer.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
            answer.stop();
        }
    });
    answer.start(5);
    QTest::mouseClick(dialog.RzBitBtn1, Qt::LeftButton);
    QTRY_VERIFY(!shown.isEmpty());
    // The message has to quote the refused text, so that the user can tell which entry is meant.
    EXPECT_TRUE(shown.contains("english")) << shown.toStdString();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(IniText().toStdString(), initial);
    // Corrected, it is kept; the hand-written value stays as it was.
    dialog.UserDicts->edtLangs->clear();
    // Spaces around the semicolon and capitals are accepted on input, and the file gets the tidy
    // form: "en-de ; DE-en" becomes "en-de;de-en".
    QTest::keyClicks(dialog.UserDicts->edtLangs, "en-de ; DE-en");
    QTest::mouseClick(dialog.RzBitBtn1, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const IniFile ini(QString::fromStdString((root / "files" / "cnfg.ini").string()));
    EXPECT_EQ(ini.ReadString("dicts", "Animals.Langs", {}), "en-de;de-en");
    EXPECT_EQ(ini.ReadString("dicts", "Gone.Langs", {}), "english");
}

// The page with Debian's test-only dictionaries, saved as a picture when
// PELLORA_USERDICTS_SHOT names a file.
TEST_F(UserDictsPage, ShowsDebiansDictionaries) {
    // Needs one StarDict and one dictd package from the system, because both formats are looked
    // for in the list below. Without either of them the test is skipped and does not fail.
    if (!fs::exists("/usr/share/stardict/dic/czech-cizi.ifo") || !fs::exists("/usr/share/dictd/freedict-eng-deu.index"))
        GTEST_SKIP() << "stardict-czech or dict-freedict-eng-deu is not installed (scripts/setup)";
    TempDir extra;
    // Adds one refused file to the list, so that its last row is known in advance.
    std::ofstream(extra.Dir / "broken.ifo") << "not a dictionary";
    // Unlike in the tests above, SystemFolders is not switched off, so the dictionaries installed
    // on the system are listed too.
    WriteIni("[dicts]\r\nXMLittre.Langs=fr-fr\r\nPaths=" + extra.Dir.string() + "\r\n");
    TfConfig dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.btnUserDicts, Qt::LeftButton);
    if (const char *indexing = getenv("PELLORA_INDEXING_SHOT")) {
        // The page while the indexes are built, when the display is quick enough to see it.
        while (!dialog.UserDicts->ListingDone() && !dialog.UserDicts->lblState->text().startsWith(u"正在索引"))
            QTest::qWait(2);
        if (!dialog.UserDicts->ListingDone()) dialog.grab().save(QString::fromLocal8Bit(indexing));
    }
    ASSERT_TRUE(WaitListed(dialog.UserDicts));
    const QStringList formats = Column(dialog.UserDicts->twDicts, TUserDictsPage::colFormat);
    EXPECT_TRUE(formats.contains("StarDict"));
    EXPECT_TRUE(formats.contains("dictd"));
    QStringList states = Column(dialog.UserDicts->twDicts, TUserDictsPage::colState);
    ASSERT_FALSE(states.isEmpty());
    // Takes the refused file's state off the end, so that the loop below can expect "已索引" of all
    // the rest. The list must not be empty for takeLast, hence the ASSERT before it.
    EXPECT_EQ(states.takeLast(), QStringLiteral("不可用"));
    for (const QString &state : states) EXPECT_EQ(state, QStringLiteral("已索引"));
    QTreeWidgetItem *first = dialog.UserDicts->twDicts->topLevelItem(0);
    Select(dialog.UserDicts->twDicts, first);
    if (const char *shot = getenv("PELLORA_USERDICTS_SHOT")) {
        // Gives the page time to repaint after the selection before it is grabbed, as do the same
        // waits below.
        QTest::qWait(100);
        EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(shot)));
        // This picture and the next are taken only if PELLORA_USERDICTS_SHOT is set as well, since
        // both sit inside its branch.
        if (const char *refused = getenv("PELLORA_REFUSED_SHOT")) {
            Select(dialog.UserDicts->twDicts, Row(dialog.UserDicts->twDicts, "broken.ifo"));
            QTest::qWait(100);
            EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(refused)));
        }
        if (const char *server = getenv("PELLORA_DICTSERVER_SHOT")) {
            QTest::mouseClick(dialog.btnDictServer, Qt::LeftButton);
            QTest::qWait(100);
            EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(server)));
        }
    }
}

}  // namespace
