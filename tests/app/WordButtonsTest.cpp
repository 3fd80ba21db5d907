// The stars and speakers of result pages and of the popup, with the real
// main window, the real browser, the scriptable test engines and the real
// wordbook and speech modules in the test's program folder. One process:
// the first test also shows that Qt SQL is mapped only once a word is kept.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <iostream>

#include "app/Browser.h"
#include "app/QueryBox.h"
#include "app/SelectionCapture.h"
#include "app/SelectionPopup.h"
#include "app/WordButtons.h"
#include "app/uMain.h"
#include "platform/core/Locations.h"
#include "platform/ui/MessageBox.h"
#include "settings/uConst.h"
#include "speech/Speech.h"
#include "tests/app/Shots.h"
#include "tests/support/EngineDocs.h"
#include "tests/support/InProcessProgram.h"
#include "tests/support/SilentSocket.h"
#include "tests/support/Wait.h"
#include "tests/testengine/TestEngineSupport.h"
#include "wordbook/module/WordbookLoader.h"

using json = nlohmann::json;

namespace {

bool SqlMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Sql");
}

class WordButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.IsValid());
        for (const auto &[from, to] : {std::pair{PELLORA_WORDBOOK_MODULE, "libPelloraWordbook.so"},
                                       std::pair{PELLORA_SPEECH_MODULE, "libPelloraSpeech.so"}})
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(from), Folder.Path() + QString::fromLatin1(to)));
        const QString files = Folder.Path() + QStringLiteral("files/");
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELLORA_SOURCE_DIR "/files/model.html"), files + "model.html"));
        QFile ini(files + QStringLiteral("cnfg.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[cfg]\nlangsrc=1033\nlangtar=2052\n[url]\nNimbraHost=http://127.0.0.1:9\nManualTranslate=portal\n");
        ini.close();
        StartProgramParts(Folder.Path());
        Dict = std::make_unique<TTestEngine>(DictLibrary());
        Exam = std::make_unique<TTestEngine>(ExamLibrary());
        Text = std::make_unique<TTestEngine>(TextLibrary());
        // An inflected form: the first dictionary names its dictionary form
        // and reading in headings; the second says nothing of the kind.
        const json echo = {{"Successed", true},
                           {"EngineName", "Echo"},
                           {"result",
                            {{{"Cixing", "${text}：go 的过去式"}, {"Explain", json::array()}},
                             {{"Cixing", "go /ɡəʊ/"}, {"Explain", json::array()}},
                             {{"Cixing", "vi."}, {"Explain", {"去；走"}}}}}};
        ASSERT_TRUE(Dict->SetScript({{"documents", {echo, DictDoc("Other", "n.", {"释义 ${text}"})}}}));
        ASSERT_TRUE(Text->SetScript({{"documents", {TextDoc("EchoText", "译文 ${text}")}}}));
        SetMessageBoxObserver([](const TMessageBoxCall &) { return int(QMessageBox::Ok); });
        W = new TVeltoMainFrm;
        W->show();
        ASSERT_TRUE(WaitExposed(W));
        ASSERT_TRUE(WaitUntil([this] { return W->web->HasDocument() && !W->web->Busy(); }, 20000));
        Capture = new TSelectionCapture(W, SysCfg.CfgFile, /*withTray*/ false);
    }

    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("WordbookWindow")) w->close();
        if (W) {
            W->close();
            delete W;
        }
        for (TTestEngine *e : {Dict.get(), Exam.get(), Text.get()})
            if (e) e->Reset();
        EndSettingsStore();
        SetProgramFolder(QString());
        SetMessageBoxObserver({});
    }

    QString WordbookFile() const {
        return QString::fromStdString(pellora::LocateFiles(Folder.Path().toStdString()).WordbookFile);
    }

    static QVariant Eval(TBrowser *b, const QString &script) {
        EXPECT_TRUE(WaitUntil([b] { return !b->Busy(); }, 20000));
        QVariant value;
        bool done = false;
        b->page()->runJavaScript(script, [&](const QVariant &v) {
            value = v;
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done; }, 20000));
        return value;
    }

    // Opens the wordbook window from the search button's menu: its list once
    // it shows at least `rows` words, else null.
    QTreeWidget *OpenWordbook(int rows) {
        W->nWordbook->trigger();
        QTreeWidget *list = nullptr;
        const bool shown = WaitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName() == QLatin1String("WordbookWindow"))
                    list = w->findChild<QTreeWidget *>(QStringLiteral("WordbookList"));
            return list && list->topLevelItemCount() >= rows;
        });
        return shown ? list : nullptr;
    }

    // Waits until the script gives a true value.
    static bool WaitFor(TBrowser *b, const QString &script) {
        return WaitUntil([&] { return Eval(b, script).toBool(); }, 20000);
    }

    // Clicks the first element matching `selector` with the mouse, as a user.
    static void Click(TBrowser *b, const QString &selector) {
        const QVariantList r =
            Eval(b, QStringLiteral("(function () { var e = document.querySelector(%1); if (!e) return [];"
                                   " var r = e.getBoundingClientRect(); return [r.left + r.width / 2,"
                                   " r.top + r.height / 2]; })()")
                        .arg(TBrowser::JsString(selector)))
                .toList();
        ASSERT_EQ(r.size(), 2) << selector.toStdString();
        const qreal zoom = b->View()->zoomFactor();
        const QPoint at(qRound(r[0].toDouble() * zoom), qRound(r[1].toDouble() * zoom));
        QWidget *target = b->View()->focusProxy() ? b->View()->focusProxy() : b->View();
        QTest::mouseMove(target, at);
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
    }

    void Query(void (TVeltoMainFrm::*mode)(), const QString &text) {
        W->cboxkey->setEditText(text);
        (W->*mode)();
    }

    static QString Head(int tab) {
        return QStringLiteral("#body%1 .pelloraHead").arg(tab);
    }

    TTestProgramFolder Folder;
    std::unique_ptr<TTestEngine> Dict, Exam, Text;
    TVeltoMainFrm *W = nullptr;
    TSelectionCapture *Capture = nullptr;  // owned by the window
};

TEST_F(WordButtonsTest, StarKeepsTheDictionaryFormAndLaterPagesAndThePopupShowItFilled) {
    // Nothing of the wordbook is loaded before a word is kept.
    ASSERT_FALSE(pellora::wordbook::WordbookModuleOpened());
    EXPECT_FALSE(SqlMapped());
    Query(&TVeltoMainFrm::btnDictClick, QStringLiteral("went"));
    TBrowser *web = W->web;
    ASSERT_TRUE(WaitFor(web, QStringLiteral("!!document.querySelector('#body1 .pelloraHead')")));
    EXPECT_EQ(Eval(web, QStringLiteral("document.querySelector('%1 .pelloraWord').textContent").arg(Head(0))).toString(),
              QStringLiteral("go"));
    EXPECT_EQ(Eval(web, QStringLiteral("document.querySelector('%1 .pelloraReading').textContent").arg(Head(0))).toString(),
              QStringLiteral("/ɡəʊ/"));
    // The second answer names no other form: the word as looked up.
    EXPECT_EQ(Eval(web, QStringLiteral("document.querySelector('%1 .pelloraWord').textContent").arg(Head(1))).toString(),
              QStringLiteral("went"));
    EXPECT_FALSE(Eval(web, QStringLiteral("document.querySelector('%1 .pelloraStar').classList.contains('on')").arg(Head(0)))
                     .toBool());
    EXPECT_FALSE(QFile::exists(WordbookFile()));
    EXPECT_FALSE(pellora::wordbook::WordbookModuleOpened());
    EXPECT_FALSE(SqlMapped());
    // The page as written keeps none of it: the buttons come with the shown page only.
    QFile written(web->page()->url().toLocalFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_FALSE(written.readAll().contains("pellora"));
    ShotOf(W, QStringLiteral("word-buttons"));

    Click(web, Head(0) + QStringLiteral(" .pelloraStar"));
    ASSERT_TRUE(WaitFor(web, QStringLiteral("document.querySelector('%1 .pelloraStar').classList.contains('on')").arg(Head(0))));
    EXPECT_EQ(Eval(web, QStringLiteral("document.querySelector('%1 .pelloraStar').title").arg(Head(0))).toString(),
              QStringLiteral("已在单词本中"));
    EXPECT_FALSE(Eval(web, QStringLiteral("document.querySelector('%1 .pelloraStar').classList.contains('on')").arg(Head(1)))
                     .toBool());
    EXPECT_TRUE(QFile::exists(WordbookFile()));
    EXPECT_TRUE(SqlMapped());
    EXPECT_TRUE(W->lSt->text().contains(QStringLiteral("go"))) << W->lSt->text().toStdString();

    // The wordbook window, from the search button's menu, holds the word as kept.
    QTreeWidget *list = OpenWordbook(1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->topLevelItemCount(), 1);
    const QTreeWidgetItem *item = list->topLevelItem(0);
    EXPECT_EQ(item->text(0), QStringLiteral("go"));
    EXPECT_EQ(item->text(1), QStringLiteral("ɡəʊ"));
    EXPECT_EQ(item->text(2), QStringLiteral("vi. 去；走"));
    EXPECT_EQ(item->text(3), QStringLiteral("en→zh"));
    list->window()->close();

    // Another word, then the same one again: its star is filled from the start.
    Query(&TVeltoMainFrm::btnDictClick, QStringLiteral("apple"));
    ASSERT_TRUE(WaitFor(web, QStringLiteral("document.querySelector('#header h1').textContent === 'apple' &&"
                                            " !!document.querySelector('#body1 .pelloraHead')")));
    EXPECT_FALSE(Eval(web, QStringLiteral("document.querySelector('%1 .pelloraStar').classList.contains('on')").arg(Head(1)))
                     .toBool());
    Query(&TVeltoMainFrm::btnDictClick, QStringLiteral("went"));
    ASSERT_TRUE(WaitFor(web, QStringLiteral("document.querySelector('#header h1').textContent === 'went' &&"
                                            " !!document.querySelector('#body1 .pelloraHead')")));
    EXPECT_TRUE(Eval(web, QStringLiteral("document.querySelector('%1 .pelloraStar').classList.contains('on')").arg(Head(0)))
                    .toBool());

    // The popup's page too; its star keeps words as well.
    Capture->ShowPopup(QStringLiteral("went"));
    ASSERT_TRUE(WaitUntil([this] { return Capture->Popup() && Capture->Popup()->isVisible(); }));
    TBrowser *popup = Capture->Popup()->Browser();
    ASSERT_TRUE(WaitFor(popup, QStringLiteral("!!document.querySelector('#body1 .pelloraHead')")));
    EXPECT_TRUE(Eval(popup, QStringLiteral("document.querySelector('%1 .pelloraStar').classList.contains('on')").arg(Head(0)))
                    .toBool());
    ShotOf(Capture->Popup(), QStringLiteral("word-buttons-popup"));
    // The selection was the word itself: there is no sentence to keep.
    ASSERT_EQ(W->WordButtons()->PageWords(popup).size(), 2);
    EXPECT_EQ(W->WordButtons()->PageWords(popup)[1].Example, QString());
    Click(popup, QStringLiteral("#btn1"));
    ASSERT_TRUE(WaitFor(popup, QStringLiteral("document.getElementById('body1').style.display === 'block'")));
    Click(popup, Head(1) + QStringLiteral(" .pelloraStar"));
    ASSERT_TRUE(WaitFor(popup, QStringLiteral("document.querySelector('%1 .pelloraStar').classList.contains('on')").arg(Head(1))));
    QString why;
    pellora::wordbook::IWordbookModule *book = pellora::wordbook::OpenWordbookModule({}, {}, &why);
    ASSERT_TRUE(book) << why.toStdString();
    pellora::wordbook::Entry went;
    went.Word = QStringLiteral("went");
    went.From = QStringLiteral("en");
    went.To = QStringLiteral("zh");
    EXPECT_EQ(book->Kept({went}, &why), QList<bool>{true});
}

TEST_F(WordButtonsTest, SpeakersAskTheSpeechModuleAndSayWhyNothingCanBeSpoken) {
    // A speech service that does not run.
    qputenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/pellora-test/speechd.sock");
    Query(&TVeltoMainFrm::btnDictClick, QStringLiteral("went"));
    TBrowser *web = W->web;
    ASSERT_TRUE(WaitFor(web, QStringLiteral("!!document.querySelector('#body0 .pelloraHead .pelloraSpeak')")));
    EXPECT_EQ(Eval(web, QStringLiteral("document.querySelector('#body0 .pelloraSpeak').title")).toString(),
              QStringLiteral("朗读"));
    Click(web, QStringLiteral("#body0 .pelloraSpeak"));
    // The reason comes from the speech module itself, beside the button and as its tooltip.
    ASSERT_TRUE(WaitFor(web, QStringLiteral("!!document.querySelector('#body0 .pelloraWhy')")));
    const QString why = Eval(web, QStringLiteral("document.querySelector('#body0 .pelloraWhy').textContent")).toString();
    EXPECT_TRUE(why.startsWith(QStringLiteral("无法朗读：the speech service does not run"))) << why.toStdString();
    EXPECT_EQ(Eval(web, QStringLiteral("document.querySelector('#body0 .pelloraSpeak').title")).toString(), why);
    ShotOf(W, QStringLiteral("word-buttons-no-speech"));

    // Text translation: the query and each translation have a speaker, each
    // in its own language.
    Query(&TVeltoMainFrm::btnTextClick, QStringLiteral("good morning"));
    ASSERT_TRUE(WaitFor(web, QStringLiteral("document.querySelectorAll('.pelloraSpeak').length === 2")));
    const QStringList links =
        Eval(web, QStringLiteral("Array.from(document.querySelectorAll('.pelloraSpeak')).map(function (a) {"
                                 " return a.getAttribute('href'); })"))
            .toStringList();
    ASSERT_EQ(links.size(), 2);
    EXPECT_TRUE(links[0].startsWith(QStringLiteral("pellora:speak?lang=en&text=good%20morning&id="))) << links[0].toStdString();
    EXPECT_TRUE(links[1].startsWith(ProgramLink(QStringLiteral("speak"), {{QStringLiteral("lang"), QStringLiteral("zh")},
                                                                          {QStringLiteral("text"), QStringLiteral("译文 good morning")}})))
        << links[1].toStdString();
    ShotOf(W, QStringLiteral("word-buttons-text"));

    // The shortcut speaks the query box; why it cannot is in the status strip.
    W->cboxkey->setEditText(QStringLiteral("hello"));
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W));
    W->cboxkey->setFocus();
    QTest::keyClick(W->cboxkey, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([this] { return W->lSt->text() == QStringLiteral("无法朗读"); }));
    EXPECT_TRUE(W->lSt->toolTip().startsWith(QStringLiteral("the speech service does not run")))
        << W->lSt->toolTip().toStdString();
    qunsetenv("SPEECHD_ADDRESS");
}

// Measures how long the window's event loop goes without running a timer of
// 20 ms: the longest gap while it lives.
class LoopWatch {
public:
    LoopWatch() {
        FClock.start();
        QObject::connect(&FTick, &QTimer::timeout, [this] {
            FLongest = std::max(FLongest, FClock.restart());
            ++FTicks;
        });
        FTick.start(20);
    }
    qint64 Longest() const { return FLongest; }
    int Ticks() const { return FTicks; }

private:
    QTimer FTick;
    QElapsedTimer FClock;
    qint64 FLongest = 0;
    int FTicks = 0;
};

// Speaking runs on a thread of its own: while the speech service is being
// asked, the window keeps running its event loop, and the answer (the
// service does not run, or does not answer) comes when it is known.
TEST_F(WordButtonsTest, SpeakingNeverHoldsUpTheWindow) {
    // No service at the address: connecting fails after a few seconds.
    qputenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/pellora-test/speechd.sock");
    W->cboxkey->setEditText(QStringLiteral("hello"));
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W));
    W->cboxkey->setFocus();
    {
        LoopWatch watch;
        QElapsedTimer asked;
        asked.start();
        QTest::keyClick(W->cboxkey, Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(WaitUntil([this] { return W->lSt->text() == QStringLiteral("无法朗读"); }));
        std::cout << "[ dead socket ] answer after " << asked.elapsed() << " ms; the event loop's longest gap "
                  << watch.Longest() << " ms\n";
        EXPECT_TRUE(W->lSt->toolTip().startsWith(QStringLiteral("the speech service does not run")))
            << W->lSt->toolTip().toStdString();
        // A window held up for the whole connection attempt would show one
        // gap as long as the wait; a live one ticks on.
        EXPECT_LT(watch.Longest(), 1000);
        EXPECT_GT(watch.Ticks(), 10);
    }

    // A service that takes the connection and never answers.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString socket = dir.filePath(QStringLiteral("speechd.sock"));
    {
        TSilentSocket silent(socket);
        ASSERT_TRUE(silent.Listening());
        qputenv("SPEECHD_ADDRESS", ("unix_socket:" + socket).toLocal8Bit());
        Query(&TVeltoMainFrm::btnDictClick, QStringLiteral("went"));
        TBrowser *web = W->web;
        ASSERT_TRUE(WaitFor(web, QStringLiteral("!!document.querySelector('#body0 .pelloraHead .pelloraSpeak')")));
        LoopWatch watch;
        QElapsedTimer asked;
        asked.start();
        Click(web, QStringLiteral("#body0 .pelloraSpeak"));
        ASSERT_TRUE(WaitFor(web, QStringLiteral("!!document.querySelector('#body0 .pelloraWhy')")));
        const QString why =
            Eval(web, QStringLiteral("document.querySelector('#body0 .pelloraWhy').textContent")).toString();
        std::cout << "[ silent socket ] answer after " << asked.elapsed() << " ms; the event loop's longest gap "
                  << watch.Longest() << " ms\n";
        EXPECT_TRUE(why.startsWith(QStringLiteral("无法朗读：语音服务没有回应"))) << why.toStdString();
        // (Qt's coarse timers may fire up to 5 % early.)
        EXPECT_GE(asked.elapsed(), pellora::speech::TSpeech::AnswerMs * 9 / 10);
        EXPECT_LT(watch.Longest(), 1000);
        ShotOf(W, QStringLiteral("word-buttons-speech-no-answer"));

        // Asked again while the service still hangs: refused at once, not
        // queued behind the request that hangs.
        W->cboxkey->setEditText(QStringLiteral("hello"));
        W->lSt->clear();
        W->cboxkey->setFocus();
        QTest::keyClick(W->cboxkey, Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(WaitUntil([this] { return W->lSt->text() == QStringLiteral("无法朗读"); }, 2000));
        EXPECT_TRUE(W->lSt->toolTip().startsWith(QStringLiteral("语音服务没有回应"))) << W->lSt->toolTip().toStdString();
    }
    // The silent service gone, the speech thread is free again: the next
    // request is asked of the service anew and gets its real answer.
    qputenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/pellora-test/speechd.sock");
    // (A request may still find it held up while the reset reaches it.)
    bool real = false;
    for (int i = 0; i < 5 && !real; ++i) {
        W->lSt->clear();
        W->lSt->setToolTip(QString());
        W->SpeakQuery();
        ASSERT_TRUE(WaitUntil([this] { return W->lSt->text() == QStringLiteral("无法朗读"); }));
        real = W->lSt->toolTip().startsWith(QStringLiteral("the speech service does not run"));
        if (!real) QTest::qWait(500);
    }
    EXPECT_TRUE(real) << W->lSt->toolTip().toStdString();
    qunsetenv("SPEECHD_ADDRESS");
}

TEST(SentenceAround, TheSentenceOfTheSelectionAWordStandsIn) {
    struct Case {
        const char *text, *word, *sentence;
    } cases[] = {
        {"He went home after school.", "went", "He went home after school."},
        {"She went home early. Then she slept!  And woke.", "slept", "Then she slept!"},
        {"It costs 3.5 dollars. Cheap", "dollars", "It costs 3.5 dollars."},
        {"I READ a book; it was long", "read", "I READ a book;"},
        // A whole word only: "went" is not in "Wentworth".
        {"Wentworth is where she went", "went", "Wentworth is where she went"},
        {"The Wentworth estate.", "went", ""},
        {"我今天吃了苹果。很好吃！", "苹果", "我今天吃了苹果。"},
        {"first line\nthe apple tree\nlast", "apple", "the apple tree"},
        // The selection is the word, or does not hold it: no sentence.
        {"went", "went", ""},
        {"  Went ", "went", ""},
        {"She went home.", "去", ""},
        {"", "went", ""},
        {"went home", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SentenceAround(QString::fromUtf8(c.text), QString::fromUtf8(c.word)), QString::fromUtf8(c.sentence))
            << c.text << " / " << c.word;
}

// A word looked up from a longer selection in the popup (double-clicked in
// its answer) keeps the sentence it stands in; the wordbook window shows it.
TEST_F(WordButtonsTest, PopupWordKeepsTheSentenceItWasSelectedFrom) {
    const QString selected = QStringLiteral("She went home early. Then she slept.");
    Capture->ShowPopup(selected);
    ASSERT_TRUE(WaitUntil([this] { return Capture->Popup() && Capture->Popup()->isVisible(); }));
    TSelectionPopup *popup = Capture->Popup();
    // Pinned: it stays whatever the pointer (not moved by these clicks) does.
    popup->SetPinned(true);
    TBrowser *web = popup->Browser();
    ASSERT_EQ(popup->Kind(), tkText);
    ASSERT_TRUE(WaitFor(web, QStringLiteral("!!document.querySelector('.pelloraSpeak')")));

    emit web->WordDoubleClicked(QStringLiteral("went"));
    ASSERT_TRUE(WaitFor(web, QStringLiteral("!!document.querySelector('#body1 .pelloraHead')")));
    EXPECT_EQ(popup->Text(), QStringLiteral("went"));
    EXPECT_EQ(popup->Selected(), selected);
    const QList<pellora::wordbook::Entry> words = W->WordButtons()->PageWords(web);
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0].Word, QStringLiteral("go"));
    EXPECT_EQ(words[0].Example, QStringLiteral("She went home early."));
    Click(web, Head(0) + QStringLiteral(" .pelloraStar"));
    ASSERT_TRUE(WaitFor(web, QStringLiteral("document.querySelector('%1 .pelloraStar').classList.contains('on')").arg(Head(0))));

    // Nor does the same word looked up in the main window.
    Query(&TVeltoMainFrm::btnDictClick, QStringLiteral("went"));
    ASSERT_TRUE(WaitFor(W->web, QStringLiteral("document.querySelector('#header h1').textContent === 'went' &&"
                                               " !!document.querySelector('#body1 .pelloraHead')")));
    EXPECT_EQ(W->WordButtons()->PageWords(W->web).value(0).Example, QString());

    QTreeWidget *list = OpenWordbook(1);
    ASSERT_TRUE(list);
    // (The wordbook of this process is the first test's: it may hold more;
    // the window may be the first test's, brought up to date as it shows.)
    const auto sentence = [list] {
        const QList<QTreeWidgetItem *> go = list->findItems(QStringLiteral("go"), Qt::MatchExactly, 0);
        return go.size() == 1 ? go[0]->text(5) : QString();
    };
    EXPECT_TRUE(WaitUntil([&] { return sentence() == QStringLiteral("She went home early."); }, 5000))
        << sentence().toStdString();
    ShotOf(list->window(), QStringLiteral("wordbook-sentence"));
}

}  // namespace
