// The selection popup with the real main window, the real browser and the
// scriptable test engines; other programs' selections come from xclip, a
// process of its own, as they would from a browser or a terminal.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <nlohmann/json.hpp>

#include "app/Browser.h"
#include "app/QueryBox.h"
#include "app/SelectionCapture.h"
#include "app/SelectionPopup.h"
#include "app/SelectionWatcher.h"
#include "app/uMain.h"
#include "engines/EngineLibrary.h"
#include "platform/core/Paths.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PelloraApplication.h"
#include "settings/CaptureSettings.h"
#include "settings/uConfig.h"
#include "settings/uConst.h"
#include "tests/app/Shots.h"
#include "tests/support/EngineDocs.h"
#include "tests/support/InProcessProgram.h"
#include "tests/support/Wait.h"
#include "tests/testengine/TestEngineSupport.h"

using json = nlohmann::json;

namespace {

QStringList Boxes;

TEST(SelectionKind, WordsAndPhrasesGoToTheDictionaryLongerTextToTextTranslation) {
    const struct {
        const char *text;
        TTranslateKind kind;
    } cases[] = {
        {"apple", tkDict},
        {"take off", tkDict},
        {"one two three four", tkDict},
        {"one two three four five", tkText},
        {"苹果", tkDict},
        {"一二三四五六七八", tkDict},
        {"一二三四五六七八九", tkText},
        {"一二三四 五六七八九", tkText},
        {"abcdefghijklmnop", tkDict},  // one long word
    };
    for (const auto &c : cases) EXPECT_EQ(TSelectionPopup::KindFor(QString::fromUtf8(c.text)), c.kind) << c.text;
    EXPECT_EQ(TSelectionPopup::TitleFor(QStringLiteral("apple")), QStringLiteral("apple - 划词翻译"));
}

TEST(SelectionText, BlanksFoldedAndLongTextsDropped) {
    EXPECT_EQ(TSelectionWatcher::Normalized(QStringLiteral("  take\n\toff  ")), QStringLiteral("take off"));
    EXPECT_EQ(TSelectionWatcher::Normalized(QStringLiteral(" \n ")), QString());
    EXPECT_EQ(TSelectionWatcher::Normalized(QString(500, u'a')), QString(500, u'a'));
    EXPECT_EQ(TSelectionWatcher::Normalized(QString(501, u'a')), QString());
    EXPECT_EQ(TSelectionWatcher::Normalized(QString(5000, u'a')), QString());
}

class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) GTEST_SKIP() << "xclip is missing";
        ASSERT_TRUE(Folder.IsValid());
        const QString files = Folder.Path() + QStringLiteral("files/");
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELLORA_SOURCE_DIR "/files/model.html"), files + "model.html"));
        Cfg = files + QStringLiteral("cnfg.ini");
        WriteCfg("1");
        StartProgramParts(Folder.Path());
        Dict = std::make_unique<TTestEngine>(DictLibrary());
        Exam = std::make_unique<TTestEngine>(ExamLibrary());
        Text = std::make_unique<TTestEngine>(TextLibrary());
        ASSERT_TRUE(Dict->SetScript({{"documents", {DictDoc("Echo", "n.", {"释义 ${text}"})}}}));
        ASSERT_TRUE(Text->SetScript({{"documents", {TextDoc("Echo", "译文 ${text}")}}}));
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Pellora"));
        Boxes.clear();
        SetMessageBoxObserver([](const TMessageBoxCall &call) {
            Boxes << call.text;
            return int(QMessageBox::Ok);
        });

        W = new TVeltoMainFrm;
        QObject::connect(W->web, &TBrowser::NavigationFinished,
                         [this](const QUrl &url, bool) { MainNavigations << url.toLocalFile(); });
        W->show();
        ASSERT_TRUE(WaitExposed(W));
        ASSERT_TRUE(WaitUntil([this] { return MainNavigations.size() == 1; }, 20000));
        MainNavigations.clear();
        Capture = new TSelectionCapture(W, SysCfg.CfgFile, /*withTray*/ false);
        QCursor::setPos(300, 260);
    }

    void TearDown() override {
        // Takes the selection back, so the last xclip ends.
        QGuiApplication::clipboard()->setText(QStringLiteral("end"), QClipboard::Selection);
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

    void WriteCfg(const char *selection) {
        QFile ini(Cfg);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[cfg]\nlangsrc=1033\nlangtar=2052\n[url]\nNimbraHost=http://127.0.0.1:9\n"
                             "ManualTranslate=portal\n[capture]\nSelection=") +
                  selection + "\n");
    }

    QByteArray CfgText() {
        QFile ini(Cfg);
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }

    // Another program selects these texts one after the other, while this
    // process does not look: it sees all changes at once afterwards, as if
    // they had come within a moment. Each xclip keeps the selection until
    // the next owner takes it; the script goes on once that has happened.
    void SelectElsewhere(const QStringList &texts) {
        QString script = QStringLiteral("prev=%1\n").arg(LastOwner);
        for (const QString &t : texts)
            script +=
                QStringLiteral(
                    "printf %s '%1' | xclip -quiet -i -selection primary >/dev/null 2>&1 &\n"
                    "new=$!\n"
                    "if [ -n \"$prev\" ]; then while kill -0 \"$prev\" 2>/dev/null; do sleep 0.01; done; fi\n"
                    "until [ \"$(timeout 2 xclip -o -selection primary 2>/dev/null)\" = '%1' ]; do sleep 0.02; done\n"
                    "prev=$new\n")
                    .arg(t);
        script += QStringLiteral("echo $prev\n");
        QProcess sh;
        sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        ASSERT_TRUE(sh.waitForFinished(60000)) << "xclip did not take the selection";
        ASSERT_EQ(sh.exitCode(), 0);
        LastOwner = QString::fromLatin1(sh.readAllStandardOutput()).trimmed();
    }

    TSelectionPopup *Popup() const { return Capture ? Capture->Popup() : nullptr; }

    bool WaitPopupFor(const QString &text) {
        return WaitUntil(
            [&] {
                return Popup() && Popup()->isVisible() && Popup()->windowTitle() == TSelectionPopup::TitleFor(text);
            },
            20000);
    }

    QVariant EvalPopup(const QString &script) {
        TBrowser *b = Popup()->Browser();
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

    bool WaitPopupShows(const QString &needle) {
        return WaitUntil(
            [&] { return EvalPopup(QStringLiteral("document.body.innerText")).toString().contains(needle); }, 20000);
    }

    static QStringList Texts(const json &calls) {
        QStringList out;
        for (const auto &c : calls) out << QString::fromStdString(c["text"].get<std::string>());
        return out;
    }

    TTestProgramFolder Folder;
    QString Cfg;
    std::unique_ptr<TTestEngine> Dict, Exam, Text;
    TVeltoMainFrm *W = nullptr;
    TSelectionCapture *Capture = nullptr;  // owned by the window
    QString LastOwner;                     // pid of the xclip holding the selection
    QStringList MainNavigations;
};

TEST_F(SelectionTest, SelectionElsewhereOpensThePopupNearThePointerWithTheAnswer) {
    const QPoint pointer = QCursor::pos();
    SelectElsewhere({QStringLiteral("apple")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("apple")));
    EXPECT_TRUE(WaitPopupShows(QStringLiteral("释义 apple")));
    const QRect g = Popup()->frameGeometry();
    EXPECT_LE((g.topLeft() - pointer).manhattanLength(), 80) << g.x() << "," << g.y();
    // The line of text under the pointer stays in sight.
    EXPECT_TRUE(g.bottom() < pointer.y() - 10 || g.top() > pointer.y() + 10) << g.y() << "+" << g.height();
    ShotOf(nullptr, QStringLiteral("popup-placement"));
    ShotOf(Popup(), QStringLiteral("popup"));
    // A lookup of the popup says nothing in the main window's status.
    EXPECT_TRUE(W->lSt->text().isEmpty()) << W->lSt->text().toStdString();
    EXPECT_EQ(Texts(Dict->Calls("Translate")), QStringList{QStringLiteral("apple")});
    // The page comes from the popup's own files; the main window's page is untouched.
    EXPECT_TRUE(Popup()->Browser()->page()->url().toLocalFile().endsWith(QStringLiteral("popup0.html")) ||
                Popup()->Browser()->page()->url().toLocalFile().endsWith(QStringLiteral("popup1.html")))
        << Popup()->Browser()->page()->url().toString().toStdString();
    EXPECT_TRUE(MainNavigations.isEmpty());
    EXPECT_TRUE(W->HistoryItems().isEmpty());

    // Esc closes it.
    QTest::keyClick(Popup(), Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([this] { return !Popup()->isVisible(); }, 5000));

    // The same text again at once does not bring it back; another one does.
    SelectElsewhere({QStringLiteral("apple")});
    SelectElsewhere({QStringLiteral("pear")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("pear")));
    EXPECT_TRUE(WaitPopupShows(QStringLiteral("释义 pear")));
    EXPECT_EQ(Texts(Dict->Calls("Translate")), (QStringList{QStringLiteral("apple"), QStringLiteral("pear")}));
}

// Above the pointer's line where there is room, below it where there is
// not, and left of the pointer at the screen's right edge.
TEST(SelectionPlace, ClearOfThePointersLineAndOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(380, 300);
    const int gap = TSelectionPopup::LineClearance;
    struct Row {
        QPoint pointer;
        QPoint expected;
    };
    const Row rows[] = {
        {{300, 600}, {312, 600 - gap - 300 + 1}},
        {{300, 100}, {312, 100 + gap}},
        {{area.right() - 20, 600}, {area.right() - 20 - 12 - 380 + 1, 600 - gap - 300 + 1}},
        {{300, area.bottom() - 5}, {312, area.bottom() - 5 - gap - 300 + 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "pointer " << row.pointer.x() << "," << row.pointer.y());
        const QPoint at = TSelectionPopup::PlaceFor(row.pointer, size);
        EXPECT_EQ(at, row.expected) << at.x() << "," << at.y();
        EXPECT_TRUE(area.contains(QRect(at, size)));
    }
}

// A lookup in the popup while the main window's own query is under way
// ends that query's progress in the status strip; none of the popup's own
// progress reaches it.
TEST_F(SelectionTest, PopupLookupLeavesNoProgressInTheMainStatus) {
    ASSERT_TRUE(Dict->SetScript(
        {{"queries",
          {{{"progress", 1}, {"hold", true}, {"documents", {DictDoc("Echo", "n.", {"释义 ${text}"})}}},
           {{"progress", 1}, {"completed", "auto"}, {"documents", {DictDoc("Echo", "n.", {"释义 ${text}"})}}}}}}));
    W->cboxkey->setEditText(QStringLiteral("plum"));
    W->btnDict->click();
    ASSERT_TRUE(Dict->WaitHeld());
    Dict->Release();
    ASSERT_TRUE(WaitUntil([this] { return W->lSt->text() == QStringLiteral("正在翻译..."); }, 20000));
    SelectElsewhere({QStringLiteral("peach")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("peach")));
    EXPECT_TRUE(WaitPopupShows(QStringLiteral("释义 peach")));
    Dict->ReleaseAll();
    RunEventsFor(500);
    EXPECT_NE(W->lSt->text(), QStringLiteral("正在翻译..."));
}

// A Chinese word selected while English -> Chinese is set is looked up
// Chinese -> English; the popup says so, the main window's strip does not.
TEST_F(SelectionTest, ChineseSelectionRunsChineseToEnglish) {
    SelectElsewhere({QStringLiteral("学习")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("学习")));
    ASSERT_TRUE(WaitUntil([this] { return !Dict->Calls("Translate").empty(); }, 20000));
    EXPECT_EQ(Dict->Calls("Translate")[0]["langSrc"], 2052);
    EXPECT_EQ(Dict->Calls("Translate")[0]["langTar"], 1033);
    EXPECT_TRUE(WaitUntil([this] { return Popup()->DirectionLabel()->isVisible(); }, 5000));
    EXPECT_EQ(Popup()->DirectionLabel()->text(), QStringLiteral("已自动改为中文→英文"));
    EXPECT_TRUE(W->lDirection->text().isEmpty());

    // An English word then: the set direction, and no note.
    SelectElsewhere({QStringLiteral("pear")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("pear")));
    ASSERT_TRUE(WaitUntil([this] { return Dict->Calls("Translate").size() == 2; }, 20000));
    EXPECT_EQ(Dict->Calls("Translate")[1]["langSrc"], 1033);
    EXPECT_TRUE(WaitUntil([this] { return !Popup()->DirectionLabel()->isVisible(); }, 5000));
}

TEST_F(SelectionTest, TenRapidChangesMakeOneQuery) {
    QStringList texts;
    for (int i = 1; i <= 10; ++i) texts << QStringLiteral("word%1").arg(i);
    SelectElsewhere(texts);
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("word10")));
    EXPECT_TRUE(WaitPopupShows(QStringLiteral("释义 word10")));
    EXPECT_EQ(Texts(Dict->Calls("Translate")), QStringList{QStringLiteral("word10")});
}

TEST_F(SelectionTest, LongerTextIsTranslatedAndOverlongTextIgnored) {
    const QString sentence = QStringLiteral("the quick brown fox jumps");
    SelectElsewhere({sentence});
    ASSERT_TRUE(WaitPopupFor(sentence));
    EXPECT_TRUE(WaitPopupShows(QStringLiteral("译文 ") + sentence));
    EXPECT_TRUE(Dict->Calls("Translate").empty());

    SelectElsewhere({QString(501, u'x')});
    SelectElsewhere({QStringLiteral("after")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("after")));
    EXPECT_EQ(Texts(Dict->Calls("Translate")), QStringList{QStringLiteral("after")});
    EXPECT_EQ(Text->Calls("Translate").size(), 1u);
}

// An answer that arrives in pieces grows in the popup's page in place: the
// page is not loaded again for each piece, and what the user selected in
// it stays selected.
TEST_F(SelectionTest, StreamedAnswerGrowsInThePopupInPlace) {
    // The later pieces wait for the test.
    auto piece = [](const std::string &text, bool partial, bool hold) {
        json doc = TextDoc("Stream", text);
        if (partial) doc["Partial"] = true;
        return json{{"$doc", doc}, {"hold", hold}};
    };
    ASSERT_TRUE(Text->SetScript({{"documents",
                                  {piece("第一句。", true, false), piece("第一句。第二句。", true, true),
                                   piece("第一句。第二句。第三句。", false, true)}}}));
    const QString sentence = QStringLiteral("the answer comes in pieces");
    SelectElsewhere({sentence});
    ASSERT_TRUE(WaitPopupFor(sentence));
    ASSERT_TRUE(WaitPopupShows(QStringLiteral("第一句。")));
    ASSERT_FALSE(EvalPopup(QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("第三句")));
    const QString mark = QStringLiteral(
        "(function () { window.pelloraTestMark = 1;"
        " var w = document.createTreeWalker(document.querySelector('.tab_content'), NodeFilter.SHOW_TEXT), n;"
        " while ((n = w.nextNode()) && n.data.indexOf('第一句') < 0);"
        " if (!n) return '';"
        " var i = n.data.indexOf('第一句'), r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + 3);"
        " var s = getSelection(); s.removeAllRanges(); s.addRange(r); return s.toString(); })()");
    ASSERT_EQ(EvalPopup(mark).toString(), QStringLiteral("第一句"));
    Text->Release();
    ASSERT_TRUE(WaitPopupShows(QStringLiteral("第二句。")));
    Text->Release();
    ASSERT_TRUE(WaitPopupShows(QStringLiteral("第三句。")));
    EXPECT_EQ(EvalPopup(QStringLiteral("window.pelloraTestMark")).toInt(), 1) << "the page was loaded again";
    EXPECT_EQ(EvalPopup(QStringLiteral("getSelection().toString()")).toString(), QStringLiteral("第一句"));
}

TEST_F(SelectionTest, SelectionInsidePelloraOpensNothing) {
    // What the query box or a result page does when the user selects in it.
    QGuiApplication::clipboard()->setText(QStringLiteral("inside"), QClipboard::Selection);
    ASSERT_TRUE(QGuiApplication::clipboard()->ownsSelection());
    W->cboxkey->setEditText(QStringLiteral("typed"));
    W->cboxkey->lineEdit()->selectAll();
    SelectElsewhere({QStringLiteral("outside")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("outside")));
    EXPECT_EQ(Texts(Dict->Calls("Translate")), QStringList{QStringLiteral("outside")});
}

TEST_F(SelectionTest, SwitchedOffNothingOpensAndTheMenuSwitchWritesTheFile) {
    // Off through the menu: the file follows and a selection opens nothing.
    Capture->SelectionAction()->trigger();
    EXPECT_FALSE(Capture->SelectionAction()->isChecked());
    EXPECT_TRUE(CfgText().contains("[capture]\nSelection=0\n")) << CfgText().constData();
    {
        QSignalSpy changes(QGuiApplication::clipboard(), &QClipboard::selectionChanged);
        SelectElsewhere({QStringLiteral("quiet")});
        ASSERT_TRUE(WaitUntil([&] { return changes.count() > 0; }, 20000));  // seen while off
    }
    // On again: the check mark and the file follow, and the next selection opens.
    Capture->SelectionAction()->trigger();
    EXPECT_TRUE(Capture->SelectionAction()->isChecked());
    EXPECT_TRUE(CfgText().contains("[capture]\nSelection=1\n")) << CfgText().constData();
    SelectElsewhere({QStringLiteral("loud")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("loud")));
    EXPECT_EQ(Texts(Dict->Calls("Translate")), QStringList{QStringLiteral("loud")});

    // A file written elsewhere with "0" (e.g. by the settings dialog) is followed too.
    WriteCfg("0");
    Capture->Apply();
    EXPECT_FALSE(Capture->SelectionAction()->isChecked());
    EXPECT_FALSE(Popup()->isVisible());
    {
        QSignalSpy changes(QGuiApplication::clipboard(), &QClipboard::selectionChanged);
        SelectElsewhere({QStringLiteral("silent")});
        ASSERT_TRUE(WaitUntil([&] { return changes.count() > 0; }, 20000));
    }
    Capture->SetSelection(true);
    SelectElsewhere({QStringLiteral("heard")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("heard")));
    EXPECT_EQ(Texts(Dict->Calls("Translate")), (QStringList{QStringLiteral("loud"), QStringLiteral("heard")}));
}

TEST_F(SelectionTest, MainWindowButtonRunsTheQueryThereWithHistory) {
    SelectElsewhere({QStringLiteral("banana")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("banana")));
    EXPECT_TRUE(WaitPopupShows(QStringLiteral("释义 banana")));
    Popup()->MainButton()->click();
    EXPECT_TRUE(WaitUntil([this] { return !MainNavigations.isEmpty(); }, 20000));
    EXPECT_EQ(W->HistoryItems(), QStringList{QStringLiteral("banana")});
    EXPECT_EQ(W->QueryText(), QStringLiteral("banana"));
    EXPECT_TRUE(W->btnDict->isChecked());
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_EQ(Texts(Dict->Calls("Translate")), (QStringList{QStringLiteral("banana"), QStringLiteral("banana")}));
}

TEST_F(SelectionTest, PinnedPopupStaysWhenAnotherWindowIsActivated) {
    SelectElsewhere({QStringLiteral("cherry")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("cherry")));
    // The popup asks to be activated when it shows; once the window system
    // has done so, that request can no longer land after the main window's.
    ASSERT_TRUE(WaitActive(Popup()));
    Popup()->SetPinned(true);
    W->activateWindow();
    ASSERT_TRUE(WaitActive(W));
    RunEventsFor(200);  // a close would be queued behind the activation
    EXPECT_TRUE(Popup()->isVisible());
    Popup()->SetPinned(false);
    Popup()->activateWindow();
    ASSERT_TRUE(WaitActive(Popup()));
    W->activateWindow();
    EXPECT_TRUE(WaitUntil([this] { return !Popup()->isVisible(); }, 5000));
}

TEST_F(SelectionTest, PopupSizeIsKept) {
    SelectElsewhere({QStringLiteral("plum")});
    ASSERT_TRUE(WaitPopupFor(QStringLiteral("plum")));
    EXPECT_EQ(Popup()->size(), QSize(TCaptureSettings::DefaultPopupWidth, TCaptureSettings::DefaultPopupHeight));
    Popup()->resize(450, 333);
    Popup()->close();
    EXPECT_TRUE(CfgText().contains("PopupWidth=450\nPopupHeight=333\n")) << CfgText().constData();
    EXPECT_EQ(ReadCaptureSettings(Cfg).PopupSize, QSize(450, 333));
}

TEST_F(SelectionTest, SettingsCheckBoxWritesOnOkOnly) {
    const QByteArray before = CfgText();
    {
        TfConfig dialog;
        dialog.show();
        ASSERT_TRUE(WaitExposed(&dialog));
        EXPECT_TRUE(dialog.cSelection->isChecked());
        EXPECT_FALSE(dialog.cCloseToTray->isChecked());
        // The test display has no tray: closing would end the program, and
        // the dialog says so while the popup is on.
        EXPECT_FALSE(dialog.cCloseToTray->isEnabled());
        EXPECT_TRUE(dialog.lblCloseNote->text().contains(QStringLiteral("退出"))) << dialog.lblCloseNote->text().toStdString();
        ShotOf(&dialog, QStringLiteral("settings-close-to-tray"));
        dialog.cSelection->setChecked(false);
        EXPECT_TRUE(dialog.lblCloseNote->text().isEmpty());
        QTest::mouseClick(dialog.RzBitBtn2, Qt::LeftButton);  // cancel
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(CfgText(), before);

    // Through the window's own way in (the direction label, page 0): the
    // popup follows once the dialog has closed with OK.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<TfConfig *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll.stop();
        dialog->cSelection->setChecked(false);
        QTest::mouseClick(dialog->RzBitBtn1, Qt::LeftButton);  // OK
    });
    poll.start(20);
    W->ShowConfig(0);
    EXPECT_TRUE(CfgText().contains("[capture]\nSelection=0\n")) << CfgText().constData();
    EXPECT_TRUE(CfgText().contains("[cfg]\nlangsrc=1033\nlangtar=2052\n")) << CfgText().constData();
    EXPECT_FALSE(Capture->SelectionAction()->isChecked());
    EXPECT_FALSE(Capture->Watcher().Enabled());
}

}  // namespace
