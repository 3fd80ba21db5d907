// The real main window with the real browser and the scriptable test engine
// standing in for the three engine libraries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QOpenGLWidget>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/Browser.h"
#include "app/PortalPage.h"
#include "app/QueryBox.h"
#include "app/SelectionCapture.h"
#include "app/uMain.h"
#include "engines/EngineLibrary.h"
#include "platform/core/FileError.h"
#include "platform/core/Paths.h"
#include "platform/ui/MessageBox.h"
#include "present/PageComposer.h"
#include "settings/ViewSettings.h"
#include "settings/uConst.h"
#include "tests/app/Shots.h"
#include "tests/support/EngineDocs.h"
#include "tests/support/InProcessProgram.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"
#include "tests/testengine/TestEngineSupport.h"

using json = nlohmann::json;

namespace {

// Texts of the message boxes the program asked for.
QStringList Boxes;

// The browser engine runs with the program's flags, which must be in place
// before the application object exists.
const TTestStartup EngineFlags([](int, char **) {
    TBrowser::PrepareEngineFlags();
    return -1;
});

const QString kWorking = QStringLiteral("正在翻译...");
const QString kDone = QStringLiteral("翻译完成.");

// Counts the result messages the window receives.
class TMessageCounter : public QObject {
public:
    int Dict = 0, Exam = 0, Text = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == WM_DICTRESULT) ++Dict;
        if (event->type() == WM_EXAMRESULT) ++Exam;
        if (event->type() == WM_TEXTRESULT) ++Text;
        return false;
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.IsValid());
        const QString files = Folder.Path() + QStringLiteral("files/");
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELLORA_SOURCE_DIR "/files/model.html"), files + "model.html"));
        QFile ini(files + "cnfg.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The portal page points at a closed local port: nothing leaves the machine.
        ini.write("[cfg]\nlangsrc=1033\nlangtar=2052\n[url]\nNimbraHost=http://127.0.0.1:9\nManualTranslate=portal\n");
        ini.close();
        StartProgramParts(Folder.Path());
        Dict = std::make_unique<TTestEngine>(DictLibrary());
        Exam = std::make_unique<TTestEngine>(ExamLibrary());
        Text = std::make_unique<TTestEngine>(TextLibrary());
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Pellora"));
        Boxes.clear();
        SetMessageBoxObserver([](const TMessageBoxCall &call) {
            Boxes << call.text;
            return int(QMessageBox::Ok);
        });
    }

    void TearDown() override {
        if (W) {
            W->close();
            delete W;  // cancels the engines before the window goes
        }
        for (TTestEngine *e : {Dict.get(), Exam.get(), Text.get()})
            if (e) e->Reset();
        EndSettingsStore();
        SetProgramFolder(QString());
        SetMessageBoxObserver({});
    }

    // Creates and shows the window and waits for its first navigations.
    void Open(bool runFormShow = true) {
        W = new TVeltoMainFrm;
        W->installEventFilter(&Messages);
        QObject::connect(W->web, &TBrowser::NavigationFinished,
                         [this](const QUrl &url, bool) { Navigations << url.toLocalFile(); });
        W->show();
        ASSERT_TRUE(WaitExposed(W));
        W->activateWindow();
        ASSERT_TRUE(WaitActive(W));
        if (runFormShow) {
            ASSERT_TRUE(WaitUntil([this] { return Navigations.size() == 1; }, 20000));
            Navigations.clear();
        }
    }

    // Runs a script after everything issued to the browser so far and waits
    // for its value.
    QVariant Eval(const QString &script) { return EvalIn(W->web, script); }
    QVariant EvalPortal(const QString &script) { return EvalIn(W->webNimbra, script); }
    QVariant EvalIn(TBrowser *browser, const QString &script) {
        EXPECT_TRUE(WaitUntil([browser] { return !browser->Busy(); }, 20000));
        QVariant value;
        bool done = false;
        browser->page()->runJavaScript(script, [&](const QVariant &v) {
            value = v;
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done; }, 20000));
        return value;
    }

    void Query(const QString &text, QToolButton *mode) {
        W->cboxkey->setEditText(text);
        mode->click();
    }

    // Tab labels of the page in the result browser.
    QStringList Tabs() {
        return Eval(QStringLiteral("Array.from(document.querySelectorAll('li[id^=btn]')).map(e => e.textContent)"))
            .toStringList();
    }

    // Keeps a picture of the window for people to look at (not compared).
    void Screenshot(const QString &name) {
        RunEventsFor(300);  // let the browser paint
        const QString dir = QStringLiteral(PELLORA_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        W->screen()->grabWindow(W->winId()).save(dir + u'/' + name + QStringLiteral(".png"));
    }

    // The widget of the result browser that takes the mouse and the wheel.
    QWidget *PageInput() {
        QWidget *view = W->web->ViewWidget();
        return view->focusProxy() ? view->focusProxy() : view;
    }

    bool WaitStatus(const QString &text) {
        return WaitUntil([&] { return W->lSt->text() == text; }, 20000);
    }

    TTestProgramFolder Folder;
    // A second program folder, for a test that needs other engines; it goes
    // after the window and the settings store.
    std::unique_ptr<TTestProgramFolder> OwnFolder;
    std::unique_ptr<TTestEngine> Dict, Exam, Text;
    TVeltoMainFrm *W = nullptr;
    TMessageCounter Messages;
    QStringList Navigations;
};

TEST_F(MainWindowTest, DictionaryQueryGoesFromWaitingPageToFinishedPage) {
    ASSERT_TRUE(Dict->SetScript(
        {{"progress", 1},
         {"hold", true},
         {"completed", "auto"},
         {"documents", {DictDoc("CC-CEDICT", "n.", {"苹果"}), DictDoc("WordNet", "n.", {"fruit & <tree>"})}}}));
    Open();
    EXPECT_EQ(W->CurKind(), tkText);
    EXPECT_TRUE(W->QueryText().isEmpty());
    W->lSt->setText(QStringLiteral("before"));
    Query(QStringLiteral("  apple\t"), W->btnDict);

    // Waiting page, nothing reported yet.
    EXPECT_EQ(Eval(QStringLiteral("document.body.innerHTML")).toString(),
              QStringLiteral("<br><h4>&nbsp;&nbsp;apple</h4>"));
    EXPECT_EQ(W->QueryText(), QStringLiteral("apple"));
    EXPECT_EQ(W->CurKind(), tkDict);
    EXPECT_EQ(W->lSt->text(), QStringLiteral("before"));
    EXPECT_EQ(W->HistoryItems(), QStringList{QStringLiteral("apple")});
    const json translate = Dict->Calls("Translate");
    ASSERT_EQ(translate.size(), 1u);

    // Progress.
    ASSERT_TRUE(Dict->WaitHeld());
    Dict->Release();
    EXPECT_TRUE(WaitStatus(kWorking));

    // First engine: a page with one tab, not yet complete.
    ASSERT_TRUE(Dict->WaitHeld());
    Dict->Release();
    ASSERT_TRUE(WaitUntil([this] { return Navigations.size() == 1; }, 20000));
    EXPECT_EQ(Navigations[0], SysCfg.ResultFile0);
    EXPECT_EQ(Tabs(), QStringList{QStringLiteral("CC-CEDICT")});
    // The page is made for the result browser's height (444 at design size).
    EXPECT_EQ(Eval(QStringLiteral("document.querySelector('.tab_content').style.height")).toString(),
              QStringLiteral("364px"));
    EXPECT_EQ(W->lSt->text(), kWorking);

    // Second engine: both tabs, and the library reports the query complete.
    ASSERT_TRUE(Dict->WaitHeld());
    Dict->Release();
    ASSERT_TRUE(WaitUntil([this] { return Navigations.size() == 2; }, 20000));
    EXPECT_EQ(Navigations[1], SysCfg.ResultFile1);
    EXPECT_EQ(Tabs(), (QStringList{QStringLiteral("CC-CEDICT"), QStringLiteral("WordNet")}));
    EXPECT_TRUE(WaitStatus(kDone));
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('header').textContent.trim()")).toString(),
              QStringLiteral("apple"));
    // Engine text is shown as delivered, not as markup.
    EXPECT_TRUE(
        Eval(QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("fruit & <tree>")));
    EXPECT_EQ(Messages.Dict, 2);
    Screenshot(QStringLiteral("dictionary-page"));
}

TEST_F(MainWindowTest, AnswerOfAKindNoLongerShownPostsNothing) {
    ASSERT_TRUE(
        Dict->SetScript({{"progress", 1}, {"hold", true}, {"documents", {DictDoc("CC-CEDICT", "n.", {"苹果"})}}}));
    ASSERT_TRUE(Exam->SetScript(
        {{"progress", 1}, {"completed", "auto"}, {"documents", {ExamDoc("Tatoeba", "an apple", "一个苹果")}}}));
    Open();
    Query(QStringLiteral("apple"), W->btnDict);
    Query(QStringLiteral("apple"), W->btnExam);
    EXPECT_EQ(W->CurKind(), tkExam);
    ASSERT_TRUE(WaitStatus(kDone));
    // The dictionary library was neither cancelled nor asked.
    EXPECT_TRUE(Dict->Calls("Cancel").empty());

    Dict->ReleaseAll();
    ASSERT_TRUE(Dict->WaitIdle());
    RunEventsFor(200);
    EXPECT_EQ(Messages.Dict, 0);
    EXPECT_EQ(Messages.Exam, 1);
    EXPECT_EQ(Tabs(), QStringList{QStringLiteral("Tatoeba")});
    // Its progress report still reaches the status label.
    EXPECT_TRUE(WaitStatus(kWorking));
}

TEST_F(MainWindowTest, SameQueryTwiceStartsAfresh) {
    ASSERT_TRUE(Dict->SetScript({{"progress", 0},
                                 {"hold", true},
                                 {"completed", "auto"},
                                 {"documents", {DictDoc("First", "n.", {"a"}), DictDoc("Second", "n.", {"b"})}}}));
    Open();
    Query(QStringLiteral("apple"), W->btnDict);
    ASSERT_TRUE(Dict->WaitHeld());
    Dict->Release();
    ASSERT_TRUE(WaitUntil([this] { return Navigations.size() == 1; }, 20000));
    EXPECT_EQ(Tabs(), QStringList{QStringLiteral("First")});

    Query(QStringLiteral("apple"), W->btnDict);
    EXPECT_EQ(Eval(QStringLiteral("document.body.innerHTML")).toString(),
              QStringLiteral("<br><h4>&nbsp;&nbsp;apple</h4>"));
    EXPECT_EQ(W->HistoryItems(), QStringList{QStringLiteral("apple")});
    EXPECT_EQ(Dict->Calls("Translate").size(), 2u);
    EXPECT_EQ(Dict->Calls("Cancel").size(), 1u);  // the first run was unfinished

    Dict->ReleaseAll();
    ASSERT_TRUE(WaitStatus(kDone));
    // Only the answers of the second run are on the page.
    EXPECT_EQ(Tabs(), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
}

TEST_F(MainWindowTest, NoAnswerShowsTheSorryPageOnceComplete) {
    ASSERT_TRUE(Text->SetScript({{"progress", 1}, {"completed", "auto"}, {"documents", {FailedDoc("Down")}}}));
    Open();
    Query(QStringLiteral("hello"), W->btnText);
    ASSERT_TRUE(WaitStatus(kDone));
    EXPECT_EQ(Tabs(), QStringList{QStringLiteral("Sorry!")});
    EXPECT_EQ(Eval(QStringLiteral("document.querySelector('.tab_current').id")).toString(), QStringLiteral("btn0"));
    Screenshot(QStringLiteral("no-result-page"));
}

TEST_F(MainWindowTest, ResizeHandsTheContentHeightOnlyToResultPages) {
    ASSERT_TRUE(Dict->SetScript({{"queries",
                                  {{{"completed", "auto"}, {"documents", {DictDoc("CC-CEDICT", "n.", {"苹果"})}}},
                                   {{"hold", true}, {"documents", {DictDoc("CC-CEDICT", "n.", {"苹果"})}}}}}}));
    Open();
    // Blank page: nothing to call.
    W->resize(450, 600);
    Query(QStringLiteral("apple"), W->btnDict);
    ASSERT_TRUE(WaitStatus(kDone));
    Eval(
        QStringLiteral("window.calls = []; var original = setContentHeight;"
                       "setContentHeight = function (h) { calls.push(h); original(h); }; 0"));
    W->resize(500, 700);
    EXPECT_EQ(Eval(QStringLiteral("calls")).toList(), QVariantList{QVariant(W->web->height() - 80)});
    W->resize(TVeltoMainFrm::DesignWidth, TVeltoMainFrm::DesignHeight);
    EXPECT_EQ(W->web->height(), 444);
    EXPECT_EQ(W->web->height(), ResultBrowserDesignHeight);  // the height pellora-lookup composes for
    EXPECT_EQ(Eval(QStringLiteral("calls[calls.length - 1]")).toInt(), 364);

    // The waiting page has no header: the function stays uncalled.
    Query(QStringLiteral("pear"), W->btnDict);
    const int before = Eval(QStringLiteral("calls.length")).toInt();
    W->resize(520, 720);
    EXPECT_EQ(Eval(QStringLiteral("calls.length")).toInt(), before);
}

// Pressing the outermost pixel and dragging resizes toward the zone's edges;
// the window never gets smaller than its design size.
TEST_F(MainWindowTest, FrameZonesResizeTowardTheirEdges) {
    Open(false);
    struct Row {
        const char *name;
        int x, y;  // -1: the last column or row
        Qt::Edges edges;
    };
    const Row rows[] = {
        // (QTest takes the point 0,0 for "the middle of the widget".)
        {"top-left corner", 0, 1, Qt::TopEdge | Qt::LeftEdge},
        {"top-left corner, 9 px along", 9, 0, Qt::TopEdge | Qt::LeftEdge},
        {"top edge", 10, 0, Qt::TopEdge},
        {"top-right corner", -1, 0, Qt::TopEdge | Qt::RightEdge},
        {"right edge", -1, 200, Qt::RightEdge},
        {"bottom-right corner", -1, -1, Qt::BottomEdge | Qt::RightEdge},
        {"bottom edge", 200, -1, Qt::BottomEdge},
        {"bottom-left corner", 0, -1, Qt::BottomEdge | Qt::LeftEdge},
        {"left edge", 0, 200, Qt::LeftEdge},
        {"left edge, 10 px from the bottom", 0, -11, Qt::LeftEdge},
    };
    const QPoint delta(-20, 30);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        W->setGeometry(100, 100, 600, 700);
        // The window system has to have carried the change out, or the press
        // lands where the window was.
        ASSERT_TRUE(WaitUntil([this] { return W->windowHandle()->geometry() == QRect(100, 100, 600, 700); }));
        RunEventsFor(300);
        const QRect before = W->geometry();
        const QPoint at(row.x < 0 ? before.width() + row.x : row.x, row.y < 0 ? before.height() + row.y : row.y);
        QTest::mouseMove(W, at);  // the mouse comes to the edge first, as a user's does
        QTest::mousePress(W, Qt::LeftButton, {}, at);
        QTest::mouseMove(W, at + delta);
        QTest::mouseRelease(W, Qt::LeftButton, {}, at + delta);
        QRect expected = before;
        if (row.edges & Qt::LeftEdge) expected.setLeft(before.left() + delta.x());
        if (row.edges & Qt::RightEdge) expected.setRight(before.right() + delta.x());
        if (row.edges & Qt::TopEdge) expected.setTop(before.top() + delta.y());
        if (row.edges & Qt::BottomEdge) expected.setBottom(before.bottom() + delta.y());
        EXPECT_TRUE(WaitUntil([&] { return W->geometry() == expected; }, 2000))
            << "got " << W->geometry().x() << "," << W->geometry().y() << " " << W->geometry().width() << "x"
            << W->geometry().height();
    }

    // Inward past the minimum: the size stops at 408 x 570.
    W->setGeometry(100, 100, 420, 600);
    RunEventsFor(50);
    const QPoint corner(419, 599);
    QTest::mousePress(W, Qt::LeftButton, {}, corner);
    QTest::mouseMove(W, corner - QPoint(100, 100));
    QTest::mouseRelease(W, Qt::LeftButton, {}, corner - QPoint(100, 100));
    EXPECT_TRUE(WaitUntil([&] { return W->size() == QSize(408, 570); }, 2000));

    // A press just inside the frame lands on the window's contents.
    const QRect before = W->geometry();
    QTest::mousePress(W, Qt::LeftButton, {}, QPoint(1, 200));
    QTest::mouseMove(W, QPoint(40, 200));
    QTest::mouseRelease(W, Qt::LeftButton, {}, QPoint(40, 200));
    RunEventsFor(100);
    EXPECT_EQ(W->geometry(), before);
}

// A drag on a picture strip moves the window (followed by hand here: there is
// no window manager to do it); a drag on the title text, the icon or the
// query box does not.
TEST_F(MainWindowTest, DraggingAPictureStripMovesTheWindow) {
    Open(false);
    struct Row {
        const char *name;
        QWidget *widget;
        QPoint at;
        bool moves;
    };
    const Row rows[] = {
        {"title strip", W->Image1, QPoint(150, 15), true},
        {"mode strip, right of the buttons", W->Image2, QPoint(370, 15), true},
        {"status strip, between the labels", W->Image4, QPoint(250, 11), true},
        {"title text", W->lTitle, QPoint(5, 5), false},
        {"program icon", W->Image5, QPoint(12, 12), false},
        {"query box", W->cboxkey, QPoint(100, 13), false},
    };
    const QPoint delta(40, 30);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        W->move(100, 100);
        ASSERT_TRUE(WaitUntil([this] { return W->windowHandle()->position() == QPoint(100, 100); }));
        RunEventsFor(300);
        QWidget *under = W->childAt(row.widget->mapTo(W, row.at));
        ASSERT_TRUE(under == row.widget || row.widget->isAncestorOf(under));
        QTest::mousePress(row.widget, Qt::LeftButton, {}, row.at);
        QTest::mouseMove(row.widget, row.at);
        QTest::mouseMove(row.widget, row.at + delta);
        QTest::mouseRelease(row.widget, Qt::LeftButton, {}, row.at + delta);
        const QPoint expected = row.moves ? QPoint(100, 100) + delta : QPoint(100, 100);
        if (row.moves)
            EXPECT_TRUE(WaitUntil([&] { return W->pos() == expected; }, 2000));
        else
            RunEventsFor(300);
        EXPECT_EQ(W->pos(), expected) << "at " << W->pos().x() << "," << W->pos().y();
    }
}

TEST_F(MainWindowTest, LayoutAtDesignSize) {
    Open();
    EXPECT_EQ(W->size(), QSize(408, 570));
    EXPECT_EQ(W->minimumSize(), QSize(408, 570));
    EXPECT_EQ(W->windowTitle(), QStringLiteral("Pellora"));
    EXPECT_TRUE(W->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(W->Panel1->geometry(), QRect(1, 1, 406, 568));
    EXPECT_EQ(W->web->geometry(), QRect(0, 42, 406, 444));
    EXPECT_EQ(W->web->mapTo(W, QPoint(0, 0)), QPoint(1, 103));
    EXPECT_EQ(W->cboxkey->geometry(), QRect(43, 8, 300, 26));
    EXPECT_EQ(W->btnSearch->geometry(), QRect(343, 8, 51, 26));
    EXPECT_EQ(W->btnClose->geometry(), QRect(381, 2, 22, 16));
    EXPECT_EQ(W->pManualTS->geometry(), QRect(0, 0, 406, 486));
    EXPECT_EQ(W->lHint->text(), QStringLiteral("翻译方向: 英文->中文"));
    EXPECT_TRUE(W->btnDict->isChecked());

    // Anchored controls keep their distance to the right and bottom edges.
    W->resize(508, 670);
    EXPECT_EQ(W->cboxkey->geometry(), QRect(43, 8, 400, 26));
    EXPECT_EQ(W->btnClose->geometry(), QRect(481, 2, 22, 16));
    EXPECT_EQ(W->lSt->pos(), QPoint(430, 590));
    EXPECT_EQ(W->web->geometry(), QRect(0, 42, 506, 544));

    // The portal panel comes forward only for its button; a mode sends it back.
    auto onTop = [this](QWidget *w) {
        return W->pMain->childAt(200, 200) == w || w->isAncestorOf(W->pMain->childAt(200, 200));
    };
    EXPECT_TRUE(onTop(W->web));
    W->btnOrder->click();
    EXPECT_TRUE(onTop(W->pManualTS));
    EXPECT_TRUE(W->btnOrder->isChecked());
    W->cboxkey->setEditText(QStringLiteral("   "));
    W->btnExam->click();
    EXPECT_TRUE(onTop(W->web));
    EXPECT_TRUE(W->btnExam->isChecked());
    EXPECT_TRUE(Exam->Calls("Translate").empty());
}

TEST_F(MainWindowTest, MissingTemplateStopsTheShowAndKeepsTheHistoryFile) {
    QFile::remove(SysCfg.ModelFile);
    QFile history(SysCfg.HistoryFile);
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write(
        QByteArray("\xFF\xFE"
                   "o\0l\0d\0\r\0\n\0",
                   12));
    history.close();

    Open(false);
    // The show handler's error is reported and the window stays open.
    ASSERT_TRUE(WaitUntil([] { return !Boxes.isEmpty(); }, 20000));
    EXPECT_TRUE(Boxes[0].contains(QStringLiteral("model.html"))) << Boxes[0].toStdString();
    EXPECT_TRUE(W->isVisible());
    EXPECT_THROW(W->FormShow(), EFileError);
    EXPECT_FALSE(W->HistoryLoaded());
    EXPECT_FALSE(W->web->HasDocument());
    // Without the template the query does not start, and every query says
    // which file is missing, as the start did.
    try {
        W->StartDict(QStringLiteral("apple"));
        ADD_FAILURE() << "the query started";
    } catch (const EFileError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), Boxes[0]);
    }
    // (Through the event loop, as a user's clicks and keys come, so the
    // application object reports the error.)
    W->cboxkey->setEditText(QStringLiteral("apple"));
    for (QToolButton *mode : {W->btnDict, W->btnText}) {
        qsizetype before = Boxes.size();
        QTest::mouseClick(mode, Qt::LeftButton);
        ASSERT_EQ(Boxes.size(), before + 1);
        EXPECT_EQ(Boxes.last(), Boxes[0]);
        before = Boxes.size();
        QTest::keyClick(W->cboxkey, Qt::Key_Return);
        ASSERT_EQ(Boxes.size(), before + 1);
        EXPECT_EQ(Boxes.last(), Boxes[0]);
    }
    EXPECT_TRUE(W->QueryText().isEmpty());
    EXPECT_TRUE(Dict->Calls("Translate").empty());
    EXPECT_TRUE(Text->Calls("Translate").empty());

    W->FormDestroy();
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_EQ(history.readAll(), QByteArray("\xFF\xFE"
                                            "o\0l\0d\0\r\0\n\0",
                                            12));
}

TEST_F(MainWindowTest, HistoryIsLoadedAtShowAndWrittenAtTheEnd) {
    QFile history(SysCfg.HistoryFile);
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write(QByteArray("p\0e\0a\0r\0\n\0a\0p\0p\0l\0e\0", 20));  // no mark, LF only
    history.close();
    ASSERT_TRUE(Dict->SetScript({{"completed", "auto"}, {"documents", json::array()}}));
    Open();
    EXPECT_EQ(W->HistoryItems(), (QStringList{QStringLiteral("pear"), QStringLiteral("apple")}));
    EXPECT_EQ(W->cboxkey->currentIndex(), -1);
    Query(QStringLiteral("Apple"), W->btnDict);
    EXPECT_EQ(W->HistoryItems(), (QStringList{QStringLiteral("apple"), QStringLiteral("pear")}));
    W->FormDestroy();
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_EQ(history.readAll(), QByteArray("\xFF\xFE"
                                            "a\0p\0p\0l\0e\0\r\0\n\0p\0e\0a\0r\0\r\0\n\0",
                                            28));
}

// A session that starts without a history file: the first write makes it,
// and every later write (after each query, and at the end) replaces it.
TEST_F(MainWindowTest, HistoryStartedWithoutAFileIsWrittenAfterEachQuery) {
    QFile::remove(SysCfg.HistoryFile);
    ASSERT_TRUE(Dict->SetScript({{"completed", "auto"}, {"documents", json::array()}}));
    Open();
    QFile history(SysCfg.HistoryFile);
    const auto read = [&history] {
        EXPECT_TRUE(history.open(QIODevice::ReadOnly));
        const QByteArray bytes = history.readAll();
        history.close();
        return bytes;
    };
    Query(QStringLiteral("alpha"), W->btnDict);
    W->SaveHistory();
    EXPECT_EQ(read(), QByteArray("\xFF\xFE"
                                 "a\0l\0p\0h\0a\0\r\0\n\0",
                                 16));
    Query(QStringLiteral("beta"), W->btnDict);
    W->SaveHistory();
    EXPECT_EQ(read(), QByteArray("\xFF\xFE"
                                 "b\0e\0t\0a\0\r\0\n\0a\0l\0p\0h\0a\0\r\0\n\0",
                                 28));
    Query(QStringLiteral("gamma"), W->btnDict);
    W->FormDestroy();
    EXPECT_TRUE(read().startsWith(QByteArray("\xFF\xFE"
                                             "g\0a\0m\0m\0a\0",
                                             12)));
}

// The window comes up before any browser engine view. The result browser's
// view follows its first paint inside the same native window (no second
// native window, which would flicker and change the window id); the portal's
// is made only when its panel is first brought forward, on the same profile.
// The browsers draw in software where OpenGL is itself drawn by the
// processor (as on the test display), and the window then holds no OpenGL
// surface; the same test runs again with OpenGL chosen (tests/app/CMakeLists).
TEST_F(MainWindowTest, BrowsersFollowTheWindowInItsOwnNativeWindow) {
    W = new TVeltoMainFrm;
    EXPECT_FALSE(W->web->ViewCreated());
    EXPECT_EQ(W->findChild<QOpenGLWidget *>() != nullptr, !TBrowser::SoftwareRendering());
    if (qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("rhi")) {
        EXPECT_FALSE(TBrowser::SoftwareRendering());
    }
    W->show();
    ASSERT_TRUE(WaitExposed(W));
    const WId id = W->winId();
    ASSERT_TRUE(WaitUntil([this] { return W->web->ViewCreated() && W->web->HasDocument() && !W->web->Busy(); }, 20000));
    EXPECT_EQ(W->winId(), id);
    EXPECT_EQ(QQuickWindow::sceneGraphBackend() == QLatin1String("software"), TBrowser::SoftwareRendering());
    EXPECT_FALSE(W->webNimbra->ViewCreated());
    W->btnOrder->click();
    ASSERT_TRUE(W->webNimbra->ViewCreated());
    EXPECT_EQ(W->webNimbra->page()->profile(), W->web->page()->profile());
    EXPECT_TRUE(W->web->page()->profile()->isOffTheRecord());
    EXPECT_TRUE(WaitUntil([this] { return !W->webNimbra->Busy(); }, 20000));
    EXPECT_EQ(W->winId(), id);
    EXPECT_EQ(W->webNimbra->page()->url(), QUrl(QStringLiteral("http://127.0.0.1:9/portal")));
}

// The portal's pages come from a web server, but none of them can leave a
// service worker behind: its script is never fetched.
TEST_F(MainWindowTest, PortalPagesRegisterNoServiceWorker) {
    LocalHttpServer site;
    site.Serve("/portal", LocalHttpServer::Reply::Ok(R"(<script>
        navigator.serviceWorker.register('/sw.js').then(() => document.title = 'registered',
                                                        () => document.title = 'refused');
        </script>)")
                              .Header("Content-Type", "text/html"));
    site.Serve("/sw.js", LocalHttpServer::Reply::Ok("self.addEventListener('fetch', () => {});")
                             .Header("Content-Type", "text/javascript"));
    Open();
    W->btnOrder->click();
    ASSERT_TRUE(W->webNimbra->ViewCreated());
    W->webNimbra->Navigate(QString::fromStdString(site.Url("/portal")));
    const auto outcome = [this] { return W->webNimbra->page()->title(); };
    ASSERT_TRUE(WaitUntil([&] { return outcome() == "refused" || outcome() == "registered"; }, 20000))
        << outcome().toStdString();
    EXPECT_EQ(outcome().toStdString(), "refused");
    for (const auto &request : site.ParsedRequests()) EXPECT_NE(request.Target, "/sw.js");
}

// A query that comes before the result browser exists is not lost: its
// waiting page and its result page show once the browser is there.
TEST_F(MainWindowTest, QueryBeforeTheBrowserIsReadyRunsOnceItIs) {
    ASSERT_TRUE(Dict->SetScript({{"completed", "auto"}, {"documents", {DictDoc("CC-CEDICT", "n.", {"苹果"})}}}));
    W = new TVeltoMainFrm;
    QObject::connect(W->web, &TBrowser::NavigationFinished,
                     [this](const QUrl &url, bool) { Navigations << url.toLocalFile(); });
    bool before = false;
    W->WhenSetUp([this, &before] {
        before = !W->web->ViewCreated();
        Query(QStringLiteral("apple"), W->btnDict);
    });
    W->show();
    ASSERT_TRUE(WaitUntil([this] { return Navigations.size() == 2; }, 20000));
    EXPECT_TRUE(before);
    EXPECT_EQ(Navigations, (QStringList{QString(), SysCfg.ResultFile0}));
    EXPECT_EQ(Tabs(), QStringList{QStringLiteral("CC-CEDICT")});
    EXPECT_TRUE(WaitStatus(kDone));
}

// The window's icon and the tray icon are not needed for its first sight:
// they are made once it was first painted, after the result browser, the
// tray with the window's icon (read once).
TEST_F(MainWindowTest, IconsAreMadeOnceTheWindowWasFirstPainted) {
    W = new TVeltoMainFrm;
    auto *capture = new TSelectionCapture(W, SysCfg.CfgFile);  // owned by the window
    bool browserFirst = false;
    W->WhenPainted([&] { browserFirst = W->web->ViewCreated(); });
    EXPECT_TRUE(W->windowIcon().availableSizes().isEmpty());
    EXPECT_EQ(capture->Tray(), nullptr);
    W->show();
    ASSERT_TRUE(WaitUntil([&] { return capture->Tray() != nullptr; }, 20000));
    EXPECT_TRUE(browserFirst);
    EXPECT_EQ(W->windowIcon().availableSizes().size(), 7);
    EXPECT_EQ(capture->Tray()->icon().cacheKey(), W->windowIcon().cacheKey());
}

// The update check waits for its downloads in steps of a tenth of a second,
// holding the window's events meanwhile: where a query waits for the browser
// (one from the command line), it starts only once that query's page is in;
// also on a machine so busy that the window's first events come a second
// late, together with the timer that makes the browser of a window never
// painted.
TEST_F(MainWindowTest, UpdateCheckStartsAfterTheFirstQuerysPage) {
    for (const int stallMs : {0, 1200}) {
        SCOPED_TRACE(stallMs);
        std::atomic<int> asked{0};
        LocalHttpServer updates([&](const LocalHttpServer::Request &) {
            ++asked;
            return LocalHttpServer::Reply::Ok("[update]\nversion=0.0.0.1\n");  // nothing newer
        });
        SysCfg.Update = QString::fromStdString(updates.Url("/u.ini"));
        ASSERT_TRUE(Dict->SetScript({{"completed", "auto"}, {"documents", {DictDoc("CC-CEDICT", "n.", {"苹果"})}}}));
        W = new TVeltoMainFrm;
        int askedWhenShown = -1;
        QObject::connect(W->web, &TBrowser::NavigationFinished, [&](const QUrl &url, bool ok) {
            // The query's first page in: its waiting page, or its answer where
            // that replaced the waiting page before it was loaded.
            const QString file = url.toLocalFile();
            if (ok && (file == SysCfg.ResultFile0 || file == SysCfg.ResultFile1) && askedWhenShown < 0)
                askedWhenShown = asked;
        });
        W->WhenSetUp([this] { W->RunCommandLineQuery(QStringLiteral("dict"), 0, 0, QStringLiteral("apple")); });
        W->show();
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));  // no events meanwhile
        ASSERT_TRUE(WaitUntil([&] { return askedWhenShown >= 0 && asked > 0; }, 20000));
        EXPECT_EQ(askedWhenShown, 0);
        EXPECT_EQ(Tabs(), QStringList{QStringLiteral("CC-CEDICT")});
        W->close();
        delete W;  // before what its handlers refer to goes
        W = nullptr;
    }
}

// A navigation that a later one replaces before it started is not loaded,
// nor are the scripts issued for it: a view made after a query's page was
// written shows that page at once, without the blank page before it.
TEST_F(MainWindowTest, NavigationReplacedBeforeItStartedIsSkippedWithItsScripts) {
    const QString page = Folder.Path() + QStringLiteral("page.html");
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body><p id=\"p\">page</p></body></html>");
    file.close();
    TBrowser browser({}, nullptr);
    browser.resize(400, 300);
    QList<std::pair<QUrl, bool>> finished;
    QObject::connect(&browser, &TBrowser::NavigationFinished,
                     [&](const QUrl &url, bool ok) { finished.append({url, ok}); });
    browser.Navigate(QUrl(QStringLiteral("about:blank")));
    browser.RunScript(QStringLiteral("document.title = 'blank';"));
    browser.Navigate(page);
    browser.RunScript(QStringLiteral("document.body.dataset.after = 'yes';"));
    browser.show();
    browser.CreateView();
    ASSERT_TRUE(WaitUntil([&] { return !browser.Busy() && finished.size() == 2; }));
    EXPECT_EQ(finished[0], std::make_pair(QUrl(QStringLiteral("about:blank")), false));
    EXPECT_EQ(finished[1], std::make_pair(QUrl::fromLocalFile(page), true));
    // The page's own script ran on it; the blank page's never did.
    EXPECT_EQ(EvalIn(&browser, QStringLiteral("document.body.dataset.after + '/' + document.title")).toString(),
              QStringLiteral("yes/"));
}

// A page that more answers will soon replace waits for them: the one that
// follows within the quiet time is loaded in its place, not after it; one
// that nothing follows starts once the quiet time is over.
TEST_F(MainWindowTest, PageThatIsSoonReplacedWaitsForItsSuccessor) {
    const QString first = Folder.Path() + QStringLiteral("first.html");
    const QString second = Folder.Path() + QStringLiteral("second.html");
    for (const QString &path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><body>page</body></html>");
    }
    TBrowser browser({}, nullptr);
    browser.resize(400, 300);
    browser.show();
    browser.CreateView();
    browser.Navigate(QUrl(QStringLiteral("about:blank")));
    ASSERT_TRUE(WaitUntil([&] { return !browser.Busy(); }));
    QList<std::pair<QUrl, bool>> finished;
    QObject::connect(&browser, &TBrowser::NavigationFinished,
                     [&](const QUrl &url, bool ok) { finished.append({url, ok}); });
    // Generous times: the event loop runs meanwhile, as between two answers.
    browser.NavigateSoon(QUrl::fromLocalFile(first), 2000, 10000);
    QTest::qWait(100);
    EXPECT_TRUE(finished.isEmpty());
    browser.NavigateSoon(QUrl::fromLocalFile(second), 300, 10000);
    ASSERT_TRUE(WaitUntil([&] { return !browser.Busy() && finished.size() == 2; }));
    EXPECT_EQ(finished[0], std::make_pair(QUrl::fromLocalFile(first), false));
    EXPECT_EQ(finished[1], std::make_pair(QUrl::fromLocalFile(second), true));

    // A page issued at once after a waiting one ends the wait.
    finished.clear();
    browser.NavigateSoon(QUrl::fromLocalFile(first), 2000, 10000);
    QTest::qWait(100);
    browser.Navigate(QUrl::fromLocalFile(second));
    ASSERT_TRUE(WaitUntil([&] { return !browser.Busy() && finished.size() == 2; }, 1500));
    EXPECT_EQ(finished[1], std::make_pair(QUrl::fromLocalFile(second), true));
}

// As soon as the window's browser is made, the engine loads the template
// once in a page nothing shows, which goes when it has loaded; the start
// page waits for it. A browser's warm-up is given up when a navigation of
// its own issued after it starts first.
TEST_F(MainWindowTest, EngineLoadsTheTemplateOnceUnseenBeforeTheStartPage) {
    // The warm-up's page is the application's child while it lives.
    struct TPageWatch : QObject {
        QStringList Loaded;  // the addresses of the unseen pages made
        QList<QPointer<QObject>> Made;
        QList<bool> Finished;  // whether each one's load finished
        bool eventFilter(QObject *watched, QEvent *e) override {
            if (watched != qApp || e->type() != QEvent::ChildAdded) return false;
            QPointer<QObject> child = static_cast<QChildEvent *>(e)->child();
            // Inspected once it is made whole, long before its load ends.
            QTimer::singleShot(0, this, [this, child] {
                if (auto *page = qobject_cast<QWebEnginePage *>(child.data())) {
                    Loaded << page->requestedUrl().toLocalFile();
                    Made << child;
                    Finished << false;
                    const qsizetype i = Finished.size() - 1;
                    QObject::connect(page, &QWebEnginePage::loadFinished, this, [this, i] { Finished[i] = true; });
                }
            });
            return false;
        }
        bool AllGone() const {
            return std::all_of(Made.begin(), Made.end(), [](const QPointer<QObject> &p) { return p.isNull(); });
        }
    } watch;
    qApp->installEventFilter(&watch);
    Open();
    ASSERT_FALSE(watch.Finished.isEmpty());
    EXPECT_TRUE(watch.Finished[0]) << "the start page is in before the warm-up was over";
    ASSERT_TRUE(WaitUntil([&] { return !watch.Loaded.isEmpty() && watch.AllGone(); }));
    EXPECT_EQ(watch.Loaded, QStringList{QFileInfo(SysCfg.ModelFile).absoluteFilePath()});
    W->web->WarmUp(QUrl::fromLocalFile(SysCfg.ModelFile));  // once per browser
    QTest::qWait(50);
    EXPECT_EQ(watch.Loaded.size(), 1);

    // A browser whose own page comes first: the unseen one goes at once.
    TBrowser other({}, nullptr);
    other.CreateView();
    other.Navigate(QUrl(QStringLiteral("about:blank")));
    ASSERT_TRUE(WaitUntil([&] { return !other.Busy(); }));
    other.WarmUp(QUrl::fromLocalFile(SysCfg.ModelFile));
    ASSERT_TRUE(WaitUntil([&] { return watch.Made.size() == 2; }));
    ASSERT_FALSE(watch.Made[1].isNull());
    other.Navigate(QUrl(QStringLiteral("about:blank")));
    ASSERT_TRUE(WaitUntil([&] { return watch.Made[1].isNull(); }));
    EXPECT_FALSE(watch.Finished[1]) << "given up before its load finished";
    ASSERT_TRUE(WaitUntil([&] { return !other.Busy(); }));

    // A browser warmed up before its first page: that page waits, and one
    // issued after the warm-up gives the warm-up up and loads in its place.
    TBrowser third({}, nullptr);
    QList<std::pair<QUrl, bool>> finished;
    QObject::connect(&third, &TBrowser::NavigationFinished,
                     [&](const QUrl &url, bool ok) { finished.append({url, ok}); });
    QObject::connect(&third, &TBrowser::ViewReady, [&] { third.WarmUp(QUrl::fromLocalFile(SysCfg.ModelFile)); });
    third.Navigate(QUrl(QStringLiteral("about:blank#start")));
    third.CreateView();
    ASSERT_TRUE(WaitUntil([&] { return watch.Made.size() == 3; }));
    EXPECT_TRUE(third.NavigationWaiting());
    third.Navigate(QUrl(QStringLiteral("about:blank#query")));
    ASSERT_TRUE(WaitUntil([&] { return !third.Busy() && finished.size() == 2; }));
    EXPECT_TRUE(watch.Made[2].isNull());
    EXPECT_FALSE(watch.Finished[2]) << "given up before its load finished";
    EXPECT_EQ(finished, (QList<std::pair<QUrl, bool>>{{QUrl(QStringLiteral("about:blank#start")), false},
                                                       {QUrl(QStringLiteral("about:blank#query")), true}}));
    qApp->removeEventFilter(&watch);
}

// Engines that answer with an error are named in the status strip with
// their reasons, one click from the details; the page stays the one the
// answers make ("Sorry!" when none answered), and the next query starts clean.
TEST_F(MainWindowTest, FailedEnginesAreNamedInTheStatusStrip) {
    auto failed = [](const std::string &engine, const std::string &reason) {
        json doc = FailedDoc(engine);
        doc["Error"] = reason;
        return doc;
    };
    ASSERT_TRUE(Text->SetScript(
        {{"queries",
          {{{"completed", "auto"},
            {"documents", {failed("DeepL", "服务器错误 (501)"), failed("百度翻译", "服务器错误 (501)")}}},
           {{"completed", "auto"}, {"documents", {TextDoc("Echo", "你好")}}}}}}));
    Open();
    Query(QStringLiteral("hello"), W->btnText);
    ASSERT_TRUE(WaitStatus(kDone));
    ASSERT_TRUE(WaitUntil([this] { return W->Failures().size() == 2; }, 20000));
    EXPECT_EQ(Tabs(), QStringList{QStringLiteral("Sorry!")});
    EXPECT_TRUE(W->lFailed->isVisible());
    EXPECT_TRUE(W->lFailed->text().startsWith(QStringLiteral("2 个引擎出错"))) << W->lFailed->text().toStdString();
    EXPECT_TRUE(W->lFailed->toolTip().contains(QStringLiteral("DeepL：服务器错误 (501)")));
    // It does not cover the direction or the status.
    EXPECT_FALSE(W->lFailed->geometry().intersects(W->lHint->geometry()));
    EXPECT_FALSE(W->lFailed->geometry().intersects(W->lSt->geometry()));
    ShotOf(W, QStringLiteral("status-failed-engines"));
    Boxes.clear();
    QTest::mouseClick(W->lFailed, Qt::LeftButton);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].contains(QStringLiteral("【百度翻译】服务器错误 (501)"))) << Boxes[0].toStdString();

    Query(QStringLiteral("hello"), W->btnText);
    ASSERT_TRUE(WaitStatus(kDone));
    ASSERT_TRUE(WaitUntil([this] { return Eval(QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("你好")); }, 20000));
    EXPECT_TRUE(W->Failures().isEmpty());
    EXPECT_FALSE(W->lFailed->isVisible());
}

// The portal that cannot be reached (a closed port, then an HTTP error from
// a real server) shows a page of our own that says why and retries; while
// it is in front the status says so, and a mode gives the status back.
TEST_F(MainWindowTest, PortalThatCannotBeReachedShowsOurOwnPage) {
    // A port nobody listens on any more.
    auto gone = std::make_unique<LocalHttpServer>();
    const QString closed = QString::fromStdString(gone->Url("/portal"));
    gone.reset();
    Open();
    W->lSt->setText(kDone);
    W->btnOrder->click();
    const auto reason = [this] {
        return EvalPortal(QStringLiteral("(document.getElementById('reason') || {}).textContent || ''")).toString();
    };
    // The portal of the settings, on a port the browser refuses to ask.
    ASSERT_TRUE(WaitUntil([&] { return !reason().isEmpty(); }, 30000));
    W->webNimbra->Navigate(closed);
    ASSERT_TRUE(WaitUntil([&] { return reason() == PortalFailureReason(false, -102); }, 30000)) << reason().toStdString();
    EXPECT_TRUE(EvalPortal(QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("无法打开精准翻译")));
    // Still the portal's address, so a retry asks it again.
    EXPECT_EQ(W->webNimbra->page()->url(), QUrl(closed));
    EXPECT_EQ(EvalPortal(QStringLiteral("document.getElementById('retry').href")).toString(), closed);
    EXPECT_TRUE(WaitStatus(PortalUnreachableStatus));
    ShotOf(W, QStringLiteral("portal-offline"));
    W->btnDict->click();  // the box is empty: no query, the status comes back
    EXPECT_EQ(W->lSt->text(), kDone);

    LocalHttpServer site;
    site.Serve("/portal", LocalHttpServer::Reply::Status(503, "Service Unavailable", "<p>down</p>")
                              .Header("Content-Type", "text/html"));
    W->btnOrder->click();
    W->webNimbra->Navigate(QString::fromStdString(site.Url("/portal")));
    ASSERT_TRUE(WaitUntil([&] { return reason() == PortalFailureReason(true, 503); }, 30000)) << reason().toStdString();
    EXPECT_TRUE(reason().contains(QStringLiteral("503")));
    EXPECT_EQ(W->lSt->text(), PortalUnreachableStatus);

    // The retry loads the portal again; once it answers, all is as before.
    site.Serve("/portal", LocalHttpServer::Reply::Ok("<title>portal up</title><p>ok</p>").Header("Content-Type", "text/html"));
    EvalPortal(QStringLiteral("document.getElementById('retry').click(); 0"));
    ASSERT_TRUE(WaitUntil([this] { return W->webNimbra->page()->title() == QStringLiteral("portal up"); }, 30000))
        << W->webNimbra->page()->title().toStdString();
    EXPECT_TRUE(WaitUntil([this] { return W->PortalFailure().isEmpty(); }, 5000));
    EXPECT_EQ(W->lSt->text(), kDone);
}

// On a busy machine a portal page's failure can be told only once the next
// page started loading: its error page stays off that page.
TEST_F(MainWindowTest, LateFailureOfAReplacedPortalPageStaysOffTheNextOne) {
    LocalHttpServer site;
    site.Serve("/portal", LocalHttpServer::Reply::Ok("<title>portal up</title><p>ok</p>")
                              .Header("Content-Type", "text/html")
                              .Slowly(8, std::chrono::milliseconds(100)));
    Open();
    W->btnOrder->click();
    ASSERT_TRUE(WaitUntil([this] { return W->webNimbra->ViewCreated() && !W->webNimbra->Busy(); }, 30000));
    const QUrl page(QString::fromStdString(site.Url("/portal")));
    W->webNimbra->Navigate(page);
    ASSERT_TRUE(WaitUntil([&] { return W->webNimbra->LoadingUrl() == page; }, 30000));
    // As the engine tells the failure of the page before.
    emit W->webNimbra->LoadFailed(QUrl(QStringLiteral("http://127.0.0.1:9/portal")), false, -102, QString());
    ASSERT_TRUE(WaitUntil([this] { return !W->webNimbra->Busy(); }, 30000));
    EXPECT_EQ(EvalPortal(QStringLiteral("document.title")).toString().toStdString(), "portal up");
    EXPECT_TRUE(W->PortalFailure().isEmpty());
}

// Zooming a result page with Ctrl and the wheel: the page's contents get the
// height the browser has at that zoom, so their end can be reached, and the
// zoom is kept for the next start.
TEST_F(MainWindowTest, ZoomedPageKeepsItsEndInSightAndTheZoomIsKept) {
    std::vector<std::string> senses;
    for (int i = 1; i <= 40; ++i) senses.push_back("sense " + std::to_string(i));
    ASSERT_TRUE(Dict->SetScript({{"completed", "auto"}, {"documents", {DictDoc("WordNet", "v.", senses)}}}));
    Open();
    Query(QStringLiteral("run"), W->btnDict);
    ASSERT_TRUE(WaitStatus(kDone));
    ASSERT_TRUE(WaitUntil([this] { return Navigations.size() == 1; }, 20000));
    Eval(QStringLiteral("window.calls = []; var original = setContentHeight;"
                        "setContentHeight = function (h) { calls.push(h); original(h); }; 0"));
    QWidget *input = PageInput();
    const QPointF at(input->width() / 2.0, input->height() / 2.0);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(at, input->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(input, &wheel);
        RunEventsFor(250);
    }
    ASSERT_TRUE(WaitUntil([this] { return W->web->Zoom() > 1.2; }, 10000)) << W->web->Zoom();
    const qreal zoom = W->web->Zoom();
    RunEventsFor(700);
    const int expected = qRound(W->web->height() / zoom) - 80;
    EXPECT_EQ(Eval(QStringLiteral("calls[calls.length - 1]")).toInt(), expected);
    // The contents end inside the browser: the last sense can be scrolled to.
    EXPECT_TRUE(Eval(QStringLiteral("document.querySelector('.tab_content').getBoundingClientRect().bottom"
                                    " <= window.innerHeight + 1"))
                    .toBool())
        << Eval(QStringLiteral("document.querySelector('.tab_content').getBoundingClientRect().bottom")).toDouble()
        << " > " << Eval(QStringLiteral("window.innerHeight")).toDouble();
    EXPECT_EQ(ReadZoomPercent(SysCfg.CfgFile, QStringLiteral("ResultZoom")), qRound(zoom * 100));
    EXPECT_EQ(ReadZoomPercent(SysCfg.CfgFile, QStringLiteral("PortalZoom")), 100);
    ShotOf(W, QStringLiteral("zoomed-page"));

    // Ctrl+0 goes back to the page's own size.
    QTest::keyClick(input, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([this] { return W->web->Zoom() == 1.0; }, 5000));
    EXPECT_EQ(ReadZoomPercent(SysCfg.CfgFile, QStringLiteral("ResultZoom")), 100);

    // A browser made later starts at the zoom kept.
    WriteZoomPercent(SysCfg.CfgFile, QStringLiteral("ResultZoom"), 150);
    TBrowser later({}, nullptr);
    later.KeepZoom(SysCfg.CfgFile, QStringLiteral("ResultZoom"));
    EXPECT_EQ(later.Zoom(), 1.5);
}

// A double-click on a word of the result page looks it up in the mode shown;
// Esc empties the query box. The page still has no context menu.
TEST_F(MainWindowTest, DoubleClickedWordIsLookedUpAndEscEmptiesTheBox) {
    ASSERT_TRUE(Exam->SetScript(
        {{"completed", "auto"}, {"documents", {ExamDoc("Tatoeba", "an orange and a lemon", "一个橙子和一个柠檬")}}}));
    Open();
    Query(QStringLiteral("orange"), W->btnExam);
    ASSERT_TRUE(WaitStatus(kDone));
    ASSERT_TRUE(WaitUntil([this] { return Navigations.size() == 1; }, 20000));
    // Where the word "lemon" is on the page.
    const QVariantList rect =
        Eval(QStringLiteral("(function () {"
                            " var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
                            " while (walker.nextNode()) {"
                            "  var at = walker.currentNode.data.indexOf('lemon'); if (at < 0) continue;"
                            "  var r = document.createRange(); r.setStart(walker.currentNode, at);"
                            "  r.setEnd(walker.currentNode, at + 5); var b = r.getBoundingClientRect();"
                            "  return [b.left + b.width / 2, b.top + b.height / 2]; }"
                            " return []; })()"))
            .toList();
    ASSERT_EQ(rect.size(), 2);
    const QPoint word(qRound(rect[0].toDouble()), qRound(rect[1].toDouble()));
    // A real double-click through the X server (XTest), as a user's.
    const QPoint at = PageInput()->mapToGlobal(word);
    QProcess xdotool;
    xdotool.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")),
                  {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                   QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"),
                   QStringLiteral("1")});
    ASSERT_TRUE(WaitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
    ASSERT_TRUE(WaitUntil([this] { return Exam->Calls("Translate").size() == 2; }, 10000))
        << PageInput()->metaObject()->className() << " selection: "
        << Eval(QStringLiteral("window.getSelection().toString()")).toString().toStdString() << " at " << word.x()
        << "," << word.y();
    EXPECT_EQ(Exam->Calls("Translate")[1]["text"], "lemon");
    EXPECT_EQ(W->cboxkey->currentText(), QStringLiteral("lemon"));
    EXPECT_EQ(W->CurKind(), tkExam);
    EXPECT_EQ(W->web->ViewWidget()->contextMenuPolicy(), Qt::NoContextMenu);

    W->activateWindow();
    ASSERT_TRUE(WaitActive(W));
    QTest::keyClick(W->cboxkey, Qt::Key_Escape);
    EXPECT_TRUE(W->cboxkey->currentText().isEmpty());
    EXPECT_EQ(W->HistoryItems(), (QStringList{QStringLiteral("lemon"), QStringLiteral("orange")}));
}

// Japanese and Korean pages are marked with their language when loaded, so
// they take that language's glyphs; the page as written stays as it is.
TEST_F(MainWindowTest, JapaneseAndKoreanPagesAreMarkedWithTheirLanguage) {
    ASSERT_TRUE(Dict->SetScript({{"completed", "auto"}, {"documents", {DictDoc("EDICT", "v.", {"直す 改正；修理"})}}}));
    Open();
    // Each text is in the set source language, so the query keeps that
    // direction.
    struct Row {
        std::int32_t src;
        const char *lang;
        const char16_t *text;
    };
    for (const Row &row : {Row{LangCodes[2], "ja", u"直す"}, Row{LangCodes[3], "ko", u"고치다"},
                           Row{LangCodes[1], "zh-CN", u"mend"}}) {
        SCOPED_TRACE(row.lang);
        SysCfg.langsrc = row.src;
        SysCfg.langtar = LangCodes[0];
        Navigations.clear();
        Query(QString::fromUtf16(row.text), W->btnDict);
        ASSERT_TRUE(WaitStatus(kDone));
        ASSERT_TRUE(WaitUntil([this] { return Navigations.size() == 1; }, 20000));
        ASSERT_TRUE(WaitUntil([&] { return Eval(QStringLiteral("document.documentElement.lang")).toString() == QLatin1String(row.lang); }, 10000))
            << Eval(QStringLiteral("document.documentElement.lang")).toString().toStdString();
        const QString font = Eval(QStringLiteral("getComputedStyle(document.body).fontFamily")).toString();
        if (row.lang == std::string("ja")) {
            EXPECT_TRUE(font.startsWith(QStringLiteral("\"Noto Sans CJK JP\""))) << font.toStdString();
            ShotOf(W, QStringLiteral("japanese-glyphs"));
        } else if (row.lang == std::string("ko")) {
            EXPECT_TRUE(font.startsWith(QStringLiteral("\"Noto Sans CJK KR\""))) << font.toStdString();
        } else {
            EXPECT_TRUE(font.startsWith(QStringLiteral("\"Noto Sans CJK SC\""))) << font.toStdString();
        }
        // The file written is the page as composed.
        QFile page(Navigations[0]);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_TRUE(page.readAll().contains("<html lang=\"zh-CN\">"));
    }
}

// Before any query the result browser shows a short guide of ours on the
// blank page; the first query's waiting page replaces it whole, as it would
// the blank page.
TEST_F(MainWindowTest, FirstStartShowsAGuideThatTheFirstQueryReplaces) {
    ASSERT_TRUE(Dict->SetScript(
        {{"hold", true}, {"completed", "auto"}, {"documents", {DictDoc("CC-CEDICT", "n.", {"苹果"})}}}));
    Open();
    EXPECT_EQ(Eval(QStringLiteral("location.href")).toString(), QStringLiteral("about:blank"));
    const QString guide = Eval(QStringLiteral("document.body.innerText")).toString();
    for (const char *part : {"怎样查询", "词典", "句库", "翻译", "回车"})
        EXPECT_TRUE(guide.contains(QString::fromUtf8(part))) << part << " " << guide.toStdString();
    // Not taken for a result page: a resize hands it no height.
    EXPECT_FALSE(Eval(QStringLiteral("!!document.getElementById('header')")).toBool());
    Screenshot(QStringLiteral("start-page"));

    W->cboxkey->setEditText(QStringLiteral("apple"));
    W->btnDict->click();
    EXPECT_EQ(Eval(QStringLiteral("document.body.innerHTML")).toString(),
              QStringLiteral("<br><h4>&nbsp;&nbsp;apple</h4>"));
    // Its styles went with it: the waiting page looks as on the blank page.
    EXPECT_EQ(Eval(QStringLiteral("document.querySelectorAll('style').length")).toInt(), 0);
    EXPECT_EQ(Eval(QStringLiteral("getComputedStyle(document.body).marginTop")).toString(), QStringLiteral("8px"));
    Dict->ReleaseAll();
    ASSERT_TRUE(WaitStatus(kDone));
    EXPECT_EQ(Tabs(), QStringList{QStringLiteral("CC-CEDICT")});
}

// Chinese typed while English -> Chinese is set runs Chinese -> English; the
// status strip says so, and the set direction stays for the next query.
TEST_F(MainWindowTest, AQueryInTheOtherLanguageRunsInItsDirection) {
    // The engine answers with the direction it was asked in.
    ASSERT_TRUE(Dict->SetScript({{"completed", "auto"}, {"documents", {DictDoc("Echo", "dir", {"${src}->${tar}"})}}}));
    ASSERT_TRUE(Text->SetScript({{"completed", "auto"}, {"documents", {TextDoc("Echo", "${src}->${tar}")}}}));
    Open();
    const QString label = W->lHint->text();
    Query(QStringLiteral("学习"), W->btnDict);
    ASSERT_TRUE(WaitStatus(kDone));
    EXPECT_TRUE(Eval(QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("2052->1033")));
    EXPECT_EQ(W->lDirection->text(), QStringLiteral("已自动改为中文→英文"));
    EXPECT_TRUE(W->lDirection->isVisible());
    // It lies on the status strip, clear of the direction label and the status.
    EXPECT_TRUE(W->Image4->geometry().contains(W->lDirection->geometry()));
    EXPECT_FALSE(W->lDirection->geometry().intersects(W->lHint->geometry()));
    EXPECT_FALSE(W->lDirection->geometry().intersects(W->lSt->geometry()));
    // The settings are not changed.
    EXPECT_EQ(W->lHint->text(), label);
    EXPECT_EQ(SysCfg.langsrc, 1033);
    EXPECT_EQ(SysCfg.langtar, 2052);
    Screenshot(QStringLiteral("auto-direction"));

    // English again: the set direction, and the note is gone.
    Query(QStringLiteral("learn"), W->btnDict);
    ASSERT_TRUE(WaitUntil([this] { return Dict->Calls("Translate").size() == 2; }, 20000));
    EXPECT_EQ(Dict->Calls("Translate")[1]["langSrc"], 1033);
    EXPECT_EQ(Dict->Calls("Translate")[1]["langTar"], 2052);
    EXPECT_TRUE(W->lDirection->text().isEmpty());

    // A Chinese text in text mode is translated into English, not echoed.
    Query(QStringLiteral("我今天很忙"), W->btnText);
    ASSERT_TRUE(WaitUntil([this] { return Eval(QStringLiteral("document.body.textContent")).toString().contains(
                                              QStringLiteral("2052->1033")); },
                          20000));
    EXPECT_EQ(W->lDirection->text(), QStringLiteral("已自动改为中文→英文"));
    // The other kinds were left in the set direction.
    ASSERT_TRUE(Exam->SetScript({{"completed", "auto"}}));
    Query(QStringLiteral("learn"), W->btnExam);
    ASSERT_EQ(Exam->Calls("Translate").size(), 1u);
    EXPECT_EQ(Exam->Calls("Translate")[0]["langSrc"], 1033);
}

// 大模型翻译 against a stand-in server on 127.0.0.1 that streams its answer
// (server-sent events) in small pieces and stops half-way until the test
// has scrolled: the status says the answer is arriving, the page grows in
// place (one page load for the whole answer), and the place the user
// scrolled to stays while it grows and once it is complete.
TEST_F(MainWindowTest, StreamedAnswerGrowsInPlaceAndKeepsTheUsersScroll) {
    std::string events;
    for (int i = 1; i <= 80; ++i) {
        const json chunk = {{"choices",
                             {{{"index", 0},
                               {"delta", {{"content", "第" + std::to_string(i) + "行：流式回答的一行文字。\n"}}},
                               {"finish_reason", nullptr}}}}};
        events += "data: " + chunk.dump() + "\n\n";
    }
    events += "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
    std::atomic<bool> scrolled{false};
    LocalHttpServer server([&](const LocalHttpServer::Request &) {
        return LocalHttpServer::Reply::Ok(events)
            .Header("Content-Type", "text/event-stream")
            .Slowly(97, std::chrono::milliseconds(10))
            .AtHalfWay([&] {
                for (int i = 0; i < 6000 && !scrolled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
    });
    // The real text engines with the language model alone switched on, in
    // a program folder of their own (the loader keeps a library it has
    // opened from a path).
    EndSettingsStore();
    OwnFolder = std::make_unique<TTestProgramFolder>();
    const QString folder = OwnFolder->Path();
    ASSERT_TRUE(OwnFolder->IsValid());
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("libTextTranslate.so")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELLORA_TEXT_ENGINE), folder + QStringLiteral("libTextTranslate.so")));
    // Beside it, the index library it links.
    ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(PELLORA_TEXT_ENGINE)).absolutePath() + "/libPelloraIndex.so",
                            folder + QStringLiteral("libPelloraIndex.so")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELLORA_SOURCE_DIR "/files/model.html"), folder + "files/model.html"));
    QFile ini(folder + QStringLiteral("files/cnfg.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[cfg]\nlangsrc=1033\nlangtar=2052\n[url]\nNimbraHost=http://127.0.0.1:9\nManualTranslate=portal\n"
               "[TextTS]\n逐词直译=0\n大模型翻译=1\n[大模型翻译]\nBaseUrl=" +
               server.Url("/v1") + "\nModel=m\n")
                  .c_str());
    ini.close();
    StartProgramParts(folder);
    Open();

    Query(QStringLiteral("Write a long answer."), W->btnText);
    const auto text = [this] { return Eval(QStringLiteral("document.body.textContent")).toString(); };
    const auto scrollTop = [this] {
        return Eval(QStringLiteral("document.querySelector('.tab_content').scrollTop")).toInt();
    };
    // Half the answer, held there by the server.
    ASSERT_TRUE(WaitUntil([&] { return text().contains(QStringLiteral("第40行")); }, 60000)) << text().toStdString();
    EXPECT_EQ(W->lSt->text(), QStringLiteral("正在接收回答..."));
    // The user scrolls down with the wheel.
    QWidget *input = PageInput();
    const QPointF at(input->width() / 2.0, input->height() / 2.0);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(at, input->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(input, &wheel);
    }
    ASSERT_TRUE(WaitUntil([&] { return scrollTop() > 100; }, 10000)) << scrollTop();
    RunEventsFor(300);
    const int place = scrollTop();
    // The user selects a few words of what has arrived.
    const QString selectThird = QStringLiteral(
        "(function () {"
        " var w = document.createTreeWalker(document.querySelector('.tab_content'), NodeFilter.SHOW_TEXT), n;"
        " while ((n = w.nextNode()) && n.data.indexOf('第3行') < 0);"
        " if (!n) return '';"
        " var i = n.data.indexOf('第3行'), r = document.createRange();"
        " r.setStart(n, i); r.setEnd(n, i + 6);"
        " var s = getSelection(); s.removeAllRanges(); s.addRange(r); return s.toString(); })()");
    ASSERT_EQ(Eval(selectThird).toString(), QStringLiteral("第3行：流式"));
    Screenshot(QStringLiteral("streaming-half-way"));
    scrolled = true;

    // The rest arrives: more lines, still arriving, the place kept.
    ASSERT_TRUE(WaitUntil([&] { return text().contains(QStringLiteral("第60行")); }, 60000)) << text().toStdString();
    const bool arriving = W->lSt->text() == QStringLiteral("正在接收回答...");
    const int whileArriving = scrollTop();
    ASSERT_TRUE(WaitStatus(kDone));
    EXPECT_TRUE(arriving) << "the last line came before the check";
    EXPECT_EQ(whileArriving, place);
    const QString all = text();
    EXPECT_TRUE(all.contains(QStringLiteral("第1行")) && all.contains(QStringLiteral("第80行")));
    EXPECT_EQ(all.count(QStringLiteral("第1行：")), 1);
    EXPECT_EQ(scrollTop(), place);
    // What the user selected stays selected while the rest arrives.
    EXPECT_EQ(Eval(QStringLiteral("getSelection().toString()")).toString(), QStringLiteral("第3行：流式"));
    // One page load for the whole answer: the updates went into it.
    EXPECT_EQ(Navigations.size(), 1) << Navigations.join(' ').toStdString();
    // Its file holds the page shown, complete.
    QFile shown(Navigations.value(0));
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(shown.readAll()).contains(QStringLiteral("第80行")));
}

}  // namespace
