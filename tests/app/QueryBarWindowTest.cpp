// The query bar of the real main window, driven like a user: typing, Enter,
// clicks on the buttons, the search button's menu, the settings dialog and
// the history file in a temporary program folder with the scriptable test
// engine in place of the engine libraries.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <functional>

#include "app/Browser.h"
#include "app/QueryBox.h"
#include "app/SuggestList.h"
#include "app/uHuaci.h"
#include "app/uMain.h"
#include "engines/EngineLibrary.h"
#include "enginelibs/userdict/Catalog.h"
#include "platform/core/Paths.h"
#include "settings/uConfig.h"
#include "settings/uConst.h"
#include "tests/app/QueryBarTestUtil.h"
#include "tests/app/Shots.h"
#include "tests/enginelibs/UserDictFixtures.h"
#include "tests/support/Wait.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

QByteArray Utf16(const QString &text) {
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Bytes of a history file as the program writes it.
QByteArray HistoryBytes(const QStringList &entries) {
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString &entry : entries) bytes += Utf16(entry + QStringLiteral("\r\n"));
    return bytes;
}

// Receives the URLs the desktop would open, instead of a browser.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    TUrlCatcher() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
    }
    ~TUrlCatcher() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl &url) { Urls << url; }
};

// Runs act on the first visible widget that find returns, from inside the
// nested loop of a modal dialog or menu.
void WhenShown(std::function<QWidget *()> find, std::function<void(QWidget *)> act) {
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, find, act] {
        QWidget *w = find();
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start(10);
}

class QueryBarWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.IsValid());
        const QString files = Folder.Path() + QStringLiteral("files/");
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELLORA_SOURCE_DIR "/files/model.html"), files + "model.html"));
        WriteIni();
        SetProgramFolder(Folder.Path());
        LoadEngineLibraries(Folder.Path());
        TVeltoMainFrm::ExitProcess = [] {};
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Pellora"));
    }

    void TearDown() override {
        Close();
        EndSettingsStore();
        SetProgramFolder(QString());
    }

    // The portal and the update check point at a closed local port: nothing
    // leaves the machine.
    void WriteIni(const QByteArray &cfgSection = {}) {
        QFile ini(Folder.Path() + QStringLiteral("files/cnfg.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(cfgSection +
                  "[url]\nNimbraHost=http://127.0.0.1:9\nUpdate=http://127.0.0.1:9/update.ini\n"
                  "ManualTranslate=portal\nAdvise=dialog.php?do=suggest&v=1\n");
    }

    void WriteHistory(const QByteArray &bytes) {
        QFile file(Folder.Path() + QStringLiteral("files/history.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray ReadHistory() {
        QFile file(Folder.Path() + QStringLiteral("files/history.dat"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the settings store, creates and shows the window and waits for
    // the show handler to have run.
    void Open() {
        StartSettingsStore();
        Dict = std::make_unique<TTestEngine>(DictLibrary());
        Exam = std::make_unique<TTestEngine>(ExamLibrary());
        Text = std::make_unique<TTestEngine>(TextLibrary());
        W = new TVeltoMainFrm;
        bool blank = false;
        QObject::connect(W->web, &TBrowser::NavigationFinished, [&blank](const QUrl &, bool) { blank = true; });
        W->show();
        ASSERT_TRUE(WaitUntil([&] { return blank; }, 20000));
        QObject::disconnect(W->web, &TBrowser::NavigationFinished, nullptr, nullptr);
        W->activateWindow();
        EXPECT_TRUE(WaitActive(W));
    }

    // Closing the window writes the history file.
    void Close() {
        if (!W) return;
        W->close();
        delete W;
        W = nullptr;
        for (TTestEngine *e : {Dict.get(), Exam.get(), Text.get()})
            if (e) e->Reset();
    }

    void Type(const QString &text) {
        W->cboxkey->lineEdit()->clear();
        QTest::keyClicks(W->cboxkey, text);
    }
    void Enter() { QTest::keyClick(W->cboxkey, Qt::Key_Return); }
    void Click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }
    // The main part of the search button, away from its arrow.
    void ClickSearch() { QTest::mouseClick(W->btnSearch, Qt::LeftButton, {}, QPoint(8, W->btnSearch->height() / 2)); }
    // The arrow part of the search button opens pm; item is clicked in it.
    void ChooseFromMenu(QAction *item) {
        bool chosen = false;
        WhenShown([this] { return W->pm; },
                  [&, item](QWidget *) {
                      QTest::mouseClick(W->pm, Qt::LeftButton, {}, W->pm->actionGeometry(item).center());
                      chosen = true;
                  });
        QTest::mouseClick(W->btnSearch, Qt::LeftButton, {},
                          QPoint(W->btnSearch->width() - 4, W->btnSearch->height() / 2));
        ASSERT_TRUE(WaitUntil([&] { return chosen && !W->pm->isVisible(); }, 10000));
    }

    // The texts each engine library was asked to translate.
    static QStringList Asked(TTestEngine &engine) {
        QStringList texts;
        for (const auto &call : engine.Calls("Translate"))
            texts << QString::fromStdString(call["text"].get<std::string>());
        return texts;
    }

    // Whether the portal panel covers the query bar.
    bool PortalInFront() {
        QWidget *top = W->pMain->childAt(W->AdvPanel1->geometry().center());
        return top && (top == W->pManualTS || W->pManualTS->isAncestorOf(top));
    }

    // Opens the settings dialog with open, lets act work in it, and returns
    // the page it showed first.
    int InSettings(const std::function<void()> &open, const std::function<void(TfConfig *)> &act) {
        int page = -1;
        WhenShown([] { return qobject_cast<TfConfig *>(QApplication::activeModalWidget()); },
                  [&](QWidget *w) {
                      auto *dialog = static_cast<TfConfig *>(w);
                      page = dialog->PageCtrl->currentIndex();
                      act(dialog);
                  });
        open();
        return page;
    }

    TTestProgramFolder Folder;
    std::unique_ptr<TTestEngine> Dict, Exam, Text;
    TVeltoMainFrm *W = nullptr;
};

TEST_F(QueryBarWindowTest, TypedCaseRunsButTheEntryKeepsItsOwn) {
    WriteHistory(HistoryBytes(L({"x", "y", "z", "apple"})));
    Open();
    ASSERT_EQ(W->HistoryItems(), L({"x", "y", "z", "apple"}));
    // A mode button runs the text as typed.
    Type(QStringLiteral("Apple"));
    Click(W->btnDict);
    EXPECT_EQ(Asked(*Dict), L({"Apple"}));
    EXPECT_EQ(W->QueryText(), QStringLiteral("Apple"));
    EXPECT_EQ(W->HistoryItems(), L({"apple", "x", "y", "z"}));
    EXPECT_EQ(W->cboxkey->currentText(), QStringLiteral("Apple"));
    // Enter first takes the entry's letter case.
    Type(QStringLiteral("X"));
    Enter();
    EXPECT_EQ(Asked(*Dict), L({"Apple", "x"}));
    EXPECT_EQ(W->HistoryItems(), L({"x", "apple", "y", "z"}));
    EXPECT_EQ(W->cboxkey->currentText(), QStringLiteral("x"));
}

TEST_F(QueryBarWindowTest, SameQueryTwiceLeavesTheHistory) {
    Open();
    Type(QStringLiteral("  pear\t"));
    Click(W->btnText);
    const QStringList once = W->HistoryItems();
    EXPECT_EQ(once, L({"pear"}));
    Click(W->btnText);
    Enter();
    ClickSearch();
    EXPECT_EQ(Asked(*Text), L({"pear", "pear", "pear", "pear"}));
    EXPECT_EQ(W->HistoryItems(), once);
}

TEST_F(QueryBarWindowTest, BlankQueryOnlyFocusesTheBox) {
    WriteHistory(HistoryBytes(L({"b", "a"})));
    Open();
    Click(W->btnOrder);
    ASSERT_TRUE(PortalInFront());
    W->btnPM->setFocus();  // somewhere else
    Type(QStringLiteral("   "));
    W->web->setFocus();
    Click(W->btnExam);
    EXPECT_FALSE(PortalInFront());
    EXPECT_TRUE(W->btnExam->isChecked());
    EXPECT_FALSE(W->btnOrder->isChecked());
    EXPECT_TRUE(WaitUntil([&] { return W->cboxkey->lineEdit()->hasFocus(); }));
    EXPECT_EQ(W->HistoryItems(), L({"b", "a"}));
    EXPECT_TRUE(Exam->Calls("Translate").empty());
    // The blank run still made example sentences the current mode.
    Type(QStringLiteral("c"));
    ClickSearch();
    EXPECT_EQ(Asked(*Exam), L({"c"}));
    EXPECT_TRUE(Dict->Calls("Translate").empty());
}

TEST_F(QueryBarWindowTest, MenuItemRunsAtOnceAndBecomesTheSearchMode) {
    Open();
    Type(QStringLiteral("tree"));
    ChooseFromMenu(W->nExam);
    EXPECT_EQ(Asked(*Exam), L({"tree"}));
    EXPECT_TRUE(W->btnExam->isChecked());
    EXPECT_EQ(W->CurKind(), tkExam);
    // Enter and the search button now run example sentence queries.
    Type(QStringLiteral("leaf"));
    Enter();
    Type(QStringLiteral("root"));
    ClickSearch();
    EXPECT_EQ(Asked(*Exam), L({"tree", "leaf", "root"}));
    EXPECT_TRUE(Dict->Calls("Translate").empty());
    EXPECT_EQ(W->HistoryItems(), L({"root", "leaf", "tree"}));
    // The other items share the buttons' handlers too.
    ChooseFromMenu(W->nText);
    EXPECT_EQ(Asked(*Text), L({"root"}));
    EXPECT_TRUE(W->btnText->isChecked());
    ChooseFromMenu(W->nDict);
    EXPECT_EQ(Asked(*Dict), L({"root"}));
    EXPECT_TRUE(W->btnDict->isChecked());
}

TEST_F(QueryBarWindowTest, PortalPanelComesForwardAndGoesBack) {
    Open();
    EXPECT_FALSE(PortalInFront());
    Type(QStringLiteral("word"));
    Click(W->btnText);
    Click(W->btnOrder);
    EXPECT_TRUE(PortalInFront());
    EXPECT_TRUE(W->btnOrder->isChecked());
    EXPECT_FALSE(W->btnText->isChecked());
    // The status strip stays uncovered.
    EXPECT_EQ(W->pMain->childAt(W->lHint->geometry().center()), W->lHint);
    // The current mode is still text translation.
    ClickSearch();
    EXPECT_FALSE(PortalInFront());
    EXPECT_TRUE(W->btnText->isChecked());
    EXPECT_EQ(Asked(*Text), L({"word", "word"}));
}

TEST_F(QueryBarWindowTest, SettingsButtonOpensThePageOfThePressedMode) {
    Open();
    const struct {
        QToolButton *button;
        int page;
    } cases[] = {{W->btnOrder, 0}, {W->btnExam, 3}, {W->btnText, 2}, {W->btnDict, 1}, {W->btnOrder, 0}};
    for (const auto &c : cases) {
        Click(c.button);
        const int page = InSettings([this] { Click(W->btnPM); }, [](TfConfig *d) { d->RzBitBtn2->click(); });
        EXPECT_EQ(page, c.page) << c.button->objectName().toStdString();
    }
    EXPECT_EQ(
        InSettings([this] { QTest::mouseClick(W->lHint, Qt::LeftButton); }, [](TfConfig *d) { d->RzBitBtn2->click(); }),
        0);
}

TEST_F(QueryBarWindowTest, SettingsAreAppliedAfterOkAndAfterCancel) {
    Open();
    const auto updates = [this] {
        return std::array{Text->Calls("UpdateConfig").size(), Dict->Calls("UpdateConfig").size(),
                          Exam->Calls("UpdateConfig").size()};
    };
    using Counts = std::array<size_t, 3>;
    ASSERT_EQ(updates(), (Counts{0, 0, 0}));
    EXPECT_EQ(W->lHint->text(), QStringLiteral("翻译方向: 英文->中文"));

    // Cancel: whatever the record holds is applied again.
    SysCfg.langsrc = 1041;
    SysCfg.huaci = true;
    InSettings([this] { QTest::mouseClick(W->lHint, Qt::LeftButton); }, [](TfConfig *d) { d->RzBitBtn2->click(); });
    EXPECT_EQ(W->lHint->text(), QStringLiteral("翻译方向: 日文->中文"));
    EXPECT_EQ(updates(), (Counts{1, 1, 1}));
    EXPECT_TRUE(W->Huaci().Huaci());
    EXPECT_FALSE(W->Huaci().Quci());
    // A word of the set source language, so it runs in the set direction.
    W->cboxkey->setEditText(QStringLiteral("すし"));  // typed keys reach ASCII only
    Click(W->btnDict);
    ASSERT_EQ(Dict->Calls("Translate").size(), 1u);
    EXPECT_EQ(Dict->Calls("Translate")[0]["langSrc"], 1041);
    EXPECT_EQ(Dict->Calls("Translate")[0]["langTar"], 2052);

    // OK with another direction and the capture switches changed.
    InSettings([this] { Click(W->btnPM); },
               [](TfConfig *d) {
                   d->cboxlangSrc->setCurrentIndex(0);  // 中文
                   d->cboxlangTar->setCurrentIndex(3);  // 韩文
                   d->cHuaci->setChecked(false);
                   d->cQuci->setChecked(true);
                   d->RzBitBtn1->click();
               });
    EXPECT_EQ(W->lHint->text(), QStringLiteral("翻译方向: 中文->韩文"));
    EXPECT_EQ(updates(), (Counts{2, 2, 2}));
    EXPECT_FALSE(W->Huaci().Huaci());
    EXPECT_TRUE(W->Huaci().Quci());
    W->cboxkey->setEditText(QStringLiteral("学校"));  // typed keys reach ASCII only
    Click(W->btnDict);
    ASSERT_EQ(Dict->Calls("Translate").size(), 2u);
    EXPECT_EQ(Dict->Calls("Translate")[1]["langSrc"], 2052);
    EXPECT_EQ(Dict->Calls("Translate")[1]["langTar"], 1042);
}

// The check box on the direction page switches the automatic direction off
// and on ([cfg] AutoDirection); the set direction is used while it is off.
TEST_F(QueryBarWindowTest, AutomaticDirectionHasItsCheckBox) {
    Open();
    const QString cfg = Folder.Path() + QStringLiteral("files/cnfg.ini");
    W->cboxkey->setEditText(QStringLiteral("学习"));  // typed keys reach ASCII only
    Click(W->btnDict);
    ASSERT_EQ(Dict->Calls("Translate").size(), 1u);
    EXPECT_EQ(Dict->Calls("Translate")[0]["langSrc"], 2052);
    EXPECT_EQ(Dict->Calls("Translate")[0]["langTar"], 1033);

    bool shownOn = false;
    InSettings([this] { QTest::mouseClick(W->lHint, Qt::LeftButton); },
               [&](TfConfig *d) {
                   shownOn = d->cAutoDirection->isChecked() && d->cAutoDirection->isVisibleTo(d->TabSheet1);
                   d->cAutoDirection->setChecked(false);
                   d->RzBitBtn1->click();
               });
    EXPECT_TRUE(shownOn);
    QFile file(cfg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("AutoDirection=0"));
    file.close();
    Click(W->btnDict);
    ASSERT_EQ(Dict->Calls("Translate").size(), 2u);
    EXPECT_EQ(Dict->Calls("Translate")[1]["langSrc"], 1033);
    EXPECT_EQ(Dict->Calls("Translate")[1]["langTar"], 2052);
    EXPECT_TRUE(W->lDirection->text().isEmpty());

    // Cancel keeps it off; on again with OK.
    InSettings([this] { Click(W->btnPM); },
               [](TfConfig *d) {
                   EXPECT_FALSE(d->cAutoDirection->isChecked());
                   d->cAutoDirection->setChecked(true);
                   d->RzBitBtn2->click();
               });
    Click(W->btnDict);
    EXPECT_EQ(Dict->Calls("Translate")[2]["langSrc"], 1033);
    InSettings([this] { Click(W->btnPM); },
               [](TfConfig *d) {
                   d->cAutoDirection->setChecked(true);
                   d->RzBitBtn1->click();
               });
    Click(W->btnDict);
    ASSERT_EQ(Dict->Calls("Translate").size(), 4u);
    EXPECT_EQ(Dict->Calls("Translate")[3]["langSrc"], 2052);
}

TEST_F(QueryBarWindowTest, NextAndPreviousStepThroughTheHistory) {
    WriteHistory(HistoryBytes(L({"c", "b", "a"})));
    Open();
    ASSERT_EQ(W->cboxkey->SelectedIndex(), -1);
    const struct {
        bool next;
        const char *text;
        int index;
    } steps[] = {{true, "c", 0}, {true, "b", 1}, {false, "c", 0}, {false, "c", 0},
                 {true, "b", 1}, {true, "a", 2}, {true, "a", 2}};
    for (const auto &s : steps) {
        Click(s.next ? W->btnNext : W->btnPiror);
        EXPECT_EQ(W->cboxkey->currentText(), QString::fromUtf8(s.text));
        EXPECT_EQ(W->cboxkey->SelectedIndex(), s.index);
    }
    // Stepping starts no query.
    for (TTestEngine *e : {Dict.get(), Exam.get(), Text.get()}) EXPECT_TRUE(e->Calls("Translate").empty());
    // A query moves "a" to the front; the selection stays at index 2, now "b".
    Click(W->btnDict);
    EXPECT_EQ(W->HistoryItems(), L({"a", "c", "b"}));
    Click(W->btnPiror);
    EXPECT_EQ(W->cboxkey->currentText(), QStringLiteral("c"));
}

TEST_F(QueryBarWindowTest, HistoryFileIsReadLooselyAndWrittenBackWithCrLf) {
    const QString nul(QChar(0));
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList entries;
    } cases[] = {
        {"LF only", HistoryBytes({}) + Utf16(QStringLiteral("c\nb\na\n")), L({"c", "b", "a"})},
        {"no mark", Utf16(QStringLiteral("c\r\nb\ra")), L({"c", "b", "a"})},
        {"NUL ends", HistoryBytes({}) + Utf16(QStringLiteral("c\r\nb") + nul + QStringLiteral("\r\nlost\r\n")),
         L({"c", "b"})},
        {"blank lines stay", HistoryBytes({}) + Utf16(QStringLiteral(" c \n\n苹果\r\n")), L({" c ", "", "苹果"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteHistory(c.bytes);
        Open();
        EXPECT_EQ(W->HistoryItems(), c.entries);
        EXPECT_EQ(W->cboxkey->SelectedIndex(), -1);
        EXPECT_TRUE(W->cboxkey->currentText().isEmpty());
        Close();
        EndSettingsStore();
        EXPECT_EQ(ReadHistory(), HistoryBytes(c.entries));
    }
}

TEST_F(QueryBarWindowTest, DirectionLabelNamesTheLanguages) {
    const struct {
        QByteArray cfg;
        QString label;
    } cases[] = {
        {"", QStringLiteral("翻译方向: 英文->中文")},  // the default direction
        {"[cfg]\nlangsrc=2052\nlangtar=1041\n", QStringLiteral("翻译方向: 中文->日文")},
        {"[cfg]\nlangsrc=1036\nlangtar=2052\n", QStringLiteral("翻译方向: 未知(1036)->中文")},
    };
    for (const auto &c : cases) {
        WriteIni(c.cfg);
        Open();
        EXPECT_EQ(W->lHint->text(), c.label);
        EXPECT_EQ(W->lTitle->text(), QStringLiteral("Pellora"));
        Close();
        EndSettingsStore();
    }
}

TEST_F(QueryBarWindowTest, DirectionLabelUnderlinesUnderTheMouse) {
    Open();
    const QFont before = W->lHint->font();
    ASSERT_FALSE(before.underline());
    QTest::mouseMove(W->lHint, W->lHint->rect().center());
    EXPECT_TRUE(WaitUntil([&] { return W->lHint->font().underline(); }));
    QFont expected = before;
    expected.setUnderline(true);
    EXPECT_EQ(W->lHint->font(), expected);
    QTest::mouseMove(W->cboxkey, W->cboxkey->rect().center());
    EXPECT_TRUE(WaitUntil([&] { return !W->lHint->font().underline(); }));
    EXPECT_EQ(W->lHint->font(), before);
}

TEST_F(QueryBarWindowTest, FeedbackLinkOpensThePortalPageAsAUrl) {
    TUrlCatcher catcher;
    Open();
    QTest::mouseClick(W->lAdVise, Qt::LeftButton);
    ASSERT_EQ(catcher.Urls.size(), 1);
    EXPECT_EQ(catcher.Urls[0].toString(), QStringLiteral("http://127.0.0.1:9/dialog.php?do=suggest&v=1"));
}

TEST_F(QueryBarWindowTest, CapturedTextRunsTheCurrentMode) {
    Open();
    Click(W->btnExam);
    ASSERT_TRUE(W->Huaci().OnHuaciText);
    ASSERT_TRUE(W->Huaci().OnQuciText);
    W->Huaci().OnHuaciText(u"\t picked words \r\n");
    EXPECT_EQ(W->cboxkey->currentText(), QStringLiteral("picked words"));
    W->Huaci().OnQuciText(u"   ");
    EXPECT_EQ(Asked(*Exam), L({"picked words"}));
    EXPECT_EQ(W->HistoryItems(), L({"picked words"}));
}


// The list of candidates under the query box, with the real suggestion
// module and the indexes built from the dictionary data.
class SuggestListTest : public QueryBarWindowTest {
protected:
    void SetUp() override {
        QueryBarWindowTest::SetUp();
        const QString app = QStringLiteral(PELLORA_APP_DIR "/");
        if (!QFile::exists(app + QStringLiteral("files/dict/ecdict.idx")))
            GTEST_SKIP() << "no indexes in " << app.toStdString() << " (dictionary data missing)";
        for (const char *lib : {"libPelloraSuggest.so", "libPelloraIndex.so"})
            ASSERT_TRUE(QFile::copy(app + QLatin1String(lib), Folder.Path() + QLatin1String(lib)));
        ASSERT_TRUE(QFile::link(app + QStringLiteral("files/dict"), Folder.Path() + QStringLiteral("files/dict")));
    }

    TSuggestList *List() { return W->findChild<TSuggestList *>(QStringLiteral("SuggestList")); }
    QStringList Rows() {
        QStringList rows;
        for (int i = 0; List() && i < List()->count(); ++i) rows << List()->item(i)->text();
        return rows;
    }
    // Waits for the list to show candidates for the text in the box.
    bool ListShown() {
        return WaitUntil([&] { return List()->isVisible() && List()->ForText() == W->cboxkey->TypedText(); });
    }
    // Typed through the input method, as Chinese and Japanese arrive.
    void Compose(const QString &text) {
        W->cboxkey->lineEdit()->clear();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(W->cboxkey->lineEdit(), &commit);
    }
    void Key(Qt::Key key) { QTest::keyClick(W->cboxkey, key); }
};

TEST_F(SuggestListTest, ArrowsMarkARowAndEnterLooksItUp) {
    Open();
    Type(QStringLiteral("recieve"));  // nothing begins so: the nearest words
    ASSERT_TRUE(ListShown());
    EXPECT_EQ(Rows().value(0), QStringLiteral("receive")) << Rows().join(u' ').toStdString();
    // Marking rows never changes what was typed.
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(List()->currentRow(), 1);
    Key(Qt::Key_Up);
    EXPECT_EQ(List()->currentRow(), 0);
    EXPECT_EQ(W->cboxkey->currentText(), QStringLiteral("recieve"));
    const QString marked = List()->currentItem()->text();
    Enter();
    EXPECT_FALSE(List()->isVisible());
    EXPECT_EQ(Asked(*Dict), QStringList{marked});
    EXPECT_EQ(W->cboxkey->currentText(), marked);
    EXPECT_EQ(W->HistoryItems(), QStringList{marked});
    // Up above the first row marks none: Enter then runs the typed text.
    Type(QStringLiteral("wate"));
    ASSERT_TRUE(ListShown());
    Key(Qt::Key_Down);
    Key(Qt::Key_Up);
    EXPECT_EQ(List()->currentRow(), -1);
    Enter();
    EXPECT_FALSE(List()->isVisible());
    EXPECT_EQ(Asked(*Dict), (QStringList{marked, QStringLiteral("wate")}));
}

TEST_F(SuggestListTest, EscClosesTheListBeforeItEmptiesTheBox) {
    Open();
    Type(QStringLiteral("appl"));
    ASSERT_TRUE(ListShown());
    Key(Qt::Key_Down);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(List()->isVisible());
    EXPECT_EQ(W->cboxkey->currentText(), QStringLiteral("appl"));
    // With the list closed the keys are the box's again.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(W->cboxkey->currentText().isEmpty());
    EXPECT_TRUE(Dict->Calls("Translate").empty());
}

TEST_F(SuggestListTest, AClickOnARowLooksItUp) {
    Open();
    SysCfg.langsrc = 2052;  // Chinese -> English: Latin letters are pinyin first
    SysCfg.langtar = 1033;
    Type(QStringLiteral("pinggu"));
    ASSERT_TRUE(ListShown());
    const int row = Rows().indexOf(QStringLiteral("苹果"));
    ASSERT_GE(row, 0) << Rows().join(u' ').toStdString();
    ShotOf(W, QStringLiteral("suggest-pinyin"));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(row)).center());
    EXPECT_FALSE(List()->isVisible());
    EXPECT_EQ(Asked(*Dict), L({"苹果"}));
}

TEST_F(SuggestListTest, BeginningsOfEachLanguageAndPatterns) {
    Open();
    const struct {
        std::int32_t src, tar;
        const char *typed;
        bool composed;
        const char *expected;
        const char *shot;
    } cases[] = {
        {1033, 2052, "transl", false, "translate", "suggest-english"},
        {1033, 2052, "colo?r", false, "colour", nullptr},
        {1041, 2052, "たべ", true, "食べる", "suggest-kana"},
        {2052, 1033, "中国", true, "中国共产党", nullptr},
    };
    for (const auto &c : cases) {
        SysCfg.langsrc = c.src;
        SysCfg.langtar = c.tar;
        if (c.composed)
            Compose(QString::fromUtf8(c.typed));
        else
            Type(QString::fromUtf8(c.typed));
        ASSERT_TRUE(ListShown()) << c.typed;
        EXPECT_TRUE(Rows().contains(QString::fromUtf8(c.expected))) << c.typed << ": " << Rows().join(u' ').toStdString();
        EXPECT_EQ(W->cboxkey->currentText(), QString::fromUtf8(c.typed));
        if (c.shot) ShotOf(W, QString::fromLatin1(c.shot));
        Key(Qt::Key_Escape);
    }
    EXPECT_TRUE(Dict->Calls("Translate").empty());
}

// While a history entry begins with the typed text the box completes it as
// it always did and the list stays closed, so the arrow keys and Enter do
// what they did before.
TEST_F(SuggestListTest, HistoryCompletionGoesFirst) {
    WriteHistory(HistoryBytes(L({"banana", "apple pie", "cherry"})));
    Open();
    Type(QStringLiteral("appl"));
    EXPECT_EQ(W->cboxkey->currentText(), QStringLiteral("apple pie"));
    EXPECT_EQ(W->cboxkey->TypedText(), QStringLiteral("appl"));
    RunEventsFor(300);  // longer than the pause the list waits for
    EXPECT_FALSE(List()->isVisible());
    Key(Qt::Key_Down);
    EXPECT_EQ(W->cboxkey->currentText(), QStringLiteral("cherry"));
    EXPECT_EQ(W->cboxkey->SelectedIndex(), 2);
    Type(QStringLiteral("ban"));
    Enter();
    EXPECT_EQ(Asked(*Dict), L({"banana"}));
    EXPECT_FALSE(List()->isVisible());
}

TEST_F(SuggestListTest, OnlyTheDictionaryModeOffersWords) {
    Open();
    Click(W->btnText);  // with an empty box: only the mode changes
    Type(QStringLiteral("appl"));
    RunEventsFor(300);
    EXPECT_FALSE(List()->isVisible());
    Click(W->btnDict);
    EXPECT_EQ(Asked(*Dict), L({"appl"}));
    W->cboxkey->setFocus();  // clicked into, as a user would
    Type(QStringLiteral("bana"));
    EXPECT_TRUE(ListShown());
}

TEST_F(SuggestListTest, ItsKeySwitchesTheListOff) {
    WriteIni("[cfg]\nSuggestList=0\n");
    Open();
    Type(QStringLiteral("appl"));
    RunEventsFor(300);
    EXPECT_FALSE(List()->isVisible());
    Enter();
    EXPECT_EQ(Asked(*Dict), L({"appl"}));
}

// A dictionary of the user's own, indexed, offers its headwords too, after
// the common words of ours.
TEST_F(SuggestListTest, TheUsersOwnDictionariesOfferTheirHeadwords) {
    WriteIni("[dicts]\nSystemFolders=0\n");
    const std::string program = Folder.Path().toStdString();
    userdict_fixtures::SdOptions o;
    o.Name = "Made Up";
    std::filesystem::create_directories(program + "files/dicts");
    userdict_fixtures::WriteStarDict(program + "files/dicts", "made-up",
                                     {{"zorblax", "a made-up word"}, {"Zorbling", "a young zorblax"},
                                      {"transluminate", "a made-up word"}},
                                     o);
    namespace ud = pellora::userdict;
    ud::Catalog c(ud::DictFolders(program, "", false), ud::IndexFolder(program));
    for (const auto &d : c.Dictionaries()) ASSERT_TRUE(d->BuildIndex(nullptr));
    Open();
    Type(QStringLiteral("zorbl"));
    ASSERT_TRUE(ListShown());
    EXPECT_EQ(Rows().mid(0, 2), L({"zorblax", "Zorbling"})) << Rows().join(u' ').toStdString();
    ShotOf(W, QStringLiteral("suggest-user-dictionary"));
    Key(Qt::Key_Escape);
    Type(QStringLiteral("zor?lax"));
    ASSERT_TRUE(ListShown());
    EXPECT_EQ(Rows(), L({"zorblax"}));
    Key(Qt::Key_Escape);
    // Our common words come before the user's.
    Type(QStringLiteral("transl"));
    ASSERT_TRUE(ListShown());
    EXPECT_EQ(Rows().value(0), QStringLiteral("translate")) << Rows().join(u' ').toStdString();
}

}  // namespace

#include "QueryBarWindowTest.moc"
