// Rich entries of the user's dictionaries in the real window: the real
// dictionary library with an MDict dictionary in the program folder, the
// real browser module serving its files, pictures shown, sounds played,
// links between entries looked up, and nothing asked of the network.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QVariant>
#include <QWebEnginePage>

#include <filesystem>
#include <fstream>

#include "app/Browser.h"
#include "app/SelectionCapture.h"
#include "app/SelectionPopup.h"
#include "app/uMain.h"
#include "enginelibs/userdict/Catalog.h"
#include "engines/EngineLibrary.h"
#include "platform/core/Paths.h"
#include "platform/ui/MessageBox.h"
#include "present/PageComposer.h"
#include "present/ResultPage.h"
#include "settings/uConst.h"
#include "tests/support/InProcessProgram.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/MdictWriter.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"
#include "tests/testengine/TestEngineSupport.h"

namespace {

namespace fs = std::filesystem;

const TTestStartup EngineFlags([](int, char **) {
    TBrowser::PrepareEngineFlags();
    return -1;
});

const QString kDone = QStringLiteral("翻译完成.");

std::string PngOf(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xc4, 0x30));
    QPainter p(&image);
    p.setBrush(QColor(0xc0, 0x20, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(w / 8, h / 8, w * 3 / 4, h * 3 / 4));
    p.setBrush(QColor(0x30, 0x90, 0x30));
    p.drawRect(QRect(w / 2 - 3, 2, 6, h / 6));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A fifth of a second of silence, 8 kHz, 16-bit mono.
std::string Wav() {
    const std::uint32_t samples = 1600, data = samples * 2;
    std::string out = "RIFF";
    auto le = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le(36 + data, 4);
    out += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(16000, 4), le(2, 2), le(16, 2);
    out += "data";
    le(data, 4);
    out += std::string(data, '\0');
    return out;
}

void WriteFile(const fs::path &p, const std::string &bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class RichEntryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.IsValid());
        const QString dir = Folder.Path();
        // The real dictionary library in place of the test engine.
        ASSERT_TRUE(QFile::remove(dir + QStringLiteral("libDictTranslate.so")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELLORA_DICT_ENGINE), dir + QStringLiteral("libDictTranslate.so")));
        ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(PELLORA_DICT_ENGINE)).absolutePath() + "/libPelloraIndex.so",
                                dir + QStringLiteral("libPelloraIndex.so")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELLORA_SOURCE_DIR "/files/model.html"), dir + "files/model.html"));
        QFile ini(dir + QStringLiteral("files/cnfg.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[cfg]\nlangsrc=1033\nlangtar=2052\n[url]\nNimbraHost=http://127.0.0.1:9\nManualTranslate=portal\n"
                  "[dicts]\nSystemFolders=0\n");
        ini.close();
        WriteDictionary(fs::path(dir.toStdString()) / "files" / "dicts");
        // Indexed beforehand, as after the background indexing of a first start.
        pellora::userdict::Catalog catalog(pellora::userdict::DictFolders(dir.toStdString(), "", false),
                                           pellora::userdict::IndexFolder(dir.toStdString()));
        ASSERT_EQ(catalog.Dictionaries().size(), 1u);
        for (const auto &d : catalog.Dictionaries()) ASSERT_TRUE(d->BuildIndex(nullptr));
        StartProgramParts(dir);
        SetMessageBoxObserver([](const TMessageBoxCall &) { return int(QMessageBox::Ok); });
    }

    void TearDown() override {
        if (W) {
            W->close();
            delete W;
        }
        EndSettingsStore();
        SetProgramFolder(QString());
        SetMessageBoxObserver({});
    }

    // An MDict dictionary whose entries reach for the network in every way
    // the sanitiser knows; the server counts what would have reached it.
    void WriteDictionary(const fs::path &dicts) {
        const std::string net = Server.Url("");
        pellora::test::MdictSpec mdx;
        mdx.Attributes["Title"] = "Fruit Pictures";
        mdx.Entries = {
            {"apple",
             "<link rel=\"stylesheet\" href=\"fruit.css\"><div class=\"entry\"><h2 class=\"hw\">apple</h2>"
             "<img class=\"pic\" src=\"img/apple.png\" alt=\"an apple\">"
             "<p class=\"def\"><span class=\"pos\">n.</span> the round fruit of a tree of the rose family, "
             "with red or green skin. <a class=\"snd\" href=\"sound://snd/apple.wav\">&#9654; listen</a></p>"
             "<p class=\"see\">See also: <a href=\"entry://pear\">pear</a></p>"
             "<img src=\"" + net + "/tracker.png\"><script>document.title = 'ran';</script>"
             "<div style=\"background: url(" + net + "/bg.png)\" onclick=\"x()\"></div></div>"},
            {"pear",
             "<link rel=\"stylesheet\" href=\"fruit.css\"><div class=\"entry\"><h2 class=\"hw\">pear</h2>"
             "<p class=\"def\">a sweet fruit, narrow at the stalk.</p></div>"},
        };
        WriteFile(dicts / "fruit.mdx", pellora::test::WriteMdict(mdx));
        pellora::test::MdictSpec mdd;
        mdd.Resources = true;
        mdd.Entries = {
            {"\\img\\apple.png", PngOf(96, 96)},
            {"\\snd\\apple.wav", Wav()},
            {"\\fruit.css", "@import url(" + net + "/more.css);\n"
                            ".entry { font-family: serif; }\n"
                            ".hw { color: rgb(160, 20, 20); font-size: 22px; margin: 0 0 4px; }\n"
                            ".pic { float: right; border: 2px solid rgb(200, 160, 40); border-radius: 6px; }\n"
                            ".pos { font-style: italic; color: rgb(40, 110, 40); }\n"
                            "h1, .tabs, body { background: url(" + net + "/page.png); }\n"
                            "a.snd { color: rgb(20, 80, 160); }\n"},
        };
        WriteFile(dicts / "fruit.mdd", pellora::test::WriteMdict(mdd));
    }

    void Open() {
        W = new TVeltoMainFrm;
        W->show();
        ASSERT_TRUE(WaitExposed(W));
        W->activateWindow();
        ASSERT_TRUE(WaitActive(W));
        ASSERT_TRUE(WaitUntil([this] { return !W->web->Busy(); }, 20000));
    }

    // A value read in the page of `browser` (the window's result browser
    // when none is named).
    QVariant Eval(const QString &script, TBrowser *browser = nullptr) {
        TBrowser *b = browser ? browser : W->web;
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

    // A value read inside the rich frame of the page shown (null without one).
    QVariant InFrame(const QString &expression, TBrowser *browser = nullptr) {
        return Eval(QStringLiteral("(function () { var f = document.querySelector('iframe.rich_body');"
                                   " var d = f && f.contentDocument; if (!d || !d.body) return null;"
                                   " return (function (d) { return %1; })(d); })()")
                        .arg(expression),
                    browser);
    }

    // Clicks, as a user does (through the X server), the link of the rich
    // frame the selector names, scrolled into sight first.
    void ClickInFrame(const QString &selector, TBrowser *browser = nullptr) {
        TBrowser *b = browser ? browser : W->web;
        const QVariantList at =
            Eval(QStringLiteral("(function () { var f = document.querySelector('iframe.rich_body');"
                                " var a = f.contentDocument.querySelector('%1'); if (!a) return [];"
                                " a.scrollIntoView({block: 'center'}); f.scrollIntoView({block: 'nearest'});"
                                " var r = f.getBoundingClientRect(), q = a.getBoundingClientRect();"
                                " return [r.left + q.left + q.width / 2, r.top + q.top + q.height / 2]; })()")
                     .arg(selector),
                 b)
                .toList();
        ASSERT_EQ(at.size(), 2) << selector.toStdString();
        const double zoom = b->page()->zoomFactor();
        QWidget *view = b->ViewWidget();
        QWidget *input = view->focusProxy() ? view->focusProxy() : view;
        const QPoint global =
            input->mapToGlobal(QPoint(qRound(at[0].toDouble() * zoom), qRound(at[1].toDouble() * zoom)));
        QProcess xdotool;
        xdotool.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")),
                      {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(WaitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
    }

    void Screenshot(const QString &name) {
        RunEventsFor(500);
        const QString dir = QStringLiteral(PELLORA_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        W->screen()->grabWindow(W->winId()).save(dir + u'/' + name + QStringLiteral(".png"));
    }

    LocalHttpServer Server;
    TTestProgramFolder Folder;
    TVeltoMainFrm *W = nullptr;
};

TEST_F(RichEntryWindowTest, RichMdictEntryShowsItsPictureAndStyleAndItsLinksWork) {
    Open();
    W->cboxkey->setEditText(QStringLiteral("apple"));
    W->btnDict->click();
    ASSERT_TRUE(WaitUntil([this] { return W->lSt->text() == kDone; }, 30000));
    ASSERT_TRUE(WaitUntil([this] { return InFrame(QStringLiteral("d.querySelector('.hw') !== null")).toBool(); },
                          20000));
    // The picture comes from the .mdd, at its own size.
    ASSERT_TRUE(WaitUntil(
        [this] { return InFrame(QStringLiteral("d.querySelector('img.pic').naturalWidth")).toInt() == 96; }, 20000))
        << InFrame(QStringLiteral("d.body.innerHTML")).toString().toStdString();
    // The frame fills the tab below the word's row and scrolls by itself:
    // the tab has nothing more to scroll.
    EXPECT_TRUE(Eval(QStringLiteral("(function () { var c = document.querySelector('.tab_content');"
                                    " var f = c.querySelector('iframe.rich_body');"
                                    " return c.scrollHeight <= c.clientHeight && f.offsetHeight > 200; })()"))
                    .toBool());
    // The dictionary's style sheet applies inside its frame, and only there.
    EXPECT_EQ(InFrame(QStringLiteral("getComputedStyle(d.querySelector('.hw')).color")).toString(),
              QStringLiteral("rgb(160, 20, 20)"));
    EXPECT_EQ(InFrame(QStringLiteral("getComputedStyle(d.querySelector('.pos')).fontStyle")).toString(),
              QStringLiteral("italic"));
    EXPECT_EQ(Eval(QStringLiteral("getComputedStyle(document.querySelector('.tabs')).backgroundImage")).toString(),
              QStringLiteral("none"));
    // What would run or reach out is gone, and the frame could run nothing anyway.
    EXPECT_EQ(InFrame(QStringLiteral("d.querySelectorAll('script, [onclick]').length")).toInt(), 0);
    EXPECT_NE(Eval(QStringLiteral("document.title")).toString(), QStringLiteral("ran"));
    EXPECT_EQ(Eval(QStringLiteral("document.querySelector('iframe.rich_body').getAttribute('sandbox')")).toString(),
              QStringLiteral("allow-same-origin"));
    Screenshot(QStringLiteral("rich-mdict-entry"));

    // A sound link plays the dictionary's sound.
    ClickInFrame(QStringLiteral("a.snd"));
    ASSERT_TRUE(WaitUntil(
        [this] {
            return Eval(QStringLiteral("document.pelloraSound ? document.pelloraSound.readyState : -1")).toInt() >= 1;
        },
        20000))
        << Eval(QStringLiteral("document.pelloraSound ? String(document.pelloraSound.error && "
                               "document.pelloraSound.error.code) : 'no sound'"))
               .toString()
               .toStdString();
    EXPECT_TRUE(Eval(QStringLiteral("document.pelloraSound.src")).toString().endsWith(QStringLiteral("/snd/apple.wav")));
    EXPECT_EQ(W->QueryText(), QStringLiteral("apple"));  // no lookup, no navigation

    // A link to another entry looks that word up in the window.
    ClickInFrame(QStringLiteral("a[href^=\"pellora-dict://entry/\"]"));
    ASSERT_TRUE(WaitUntil([this] { return W->QueryText() == QStringLiteral("pear"); }, 20000));
    EXPECT_EQ(W->cboxkey->currentText(), QStringLiteral("pear"));
    ASSERT_TRUE(WaitUntil(
        [this] { return InFrame(QStringLiteral("d.querySelector('.hw').textContent")).toString() == "pear"; }, 20000));

    // Nothing of any entry, sheet or picture ever reached the network.
    RunEventsFor(500);
    EXPECT_TRUE(Server.Requests().empty()) << Server.Requests().front();
}

// The frame's own rules hold even for a body the library did not sanitise:
// its scripts do not run and it loads nothing from the network.
TEST_F(RichEntryWindowTest, TheRichFrameRunsNoScriptAndLoadsNothingFromTheNetwork) {
    Open();
    const std::string net = Server.Url("");
    TDictResult entry{QStringLiteral("Raw"), {}};
    TDictInfo raw;
    raw.Cixing = QStringLiteral("raw");
    raw.Explain = {QStringLiteral("raw")};
    raw.Html = QString::fromStdString("<p id=\"p\">text</p><script>document.body.setAttribute('data-ran', '1');"
                                "parent.document.title = 'ran';</script>"
                                "<img src=\"" + net + "/a.png\" onerror=\"parent.document.title = 'ran'\">"
                                "<link rel=\"stylesheet\" href=\"" + net + "/b.css\">"
                                "<div style=\"background: url(" + net + "/c.png); height: 10px\"></div>"
                                "<audio autoplay src=\"" + net + "/d.wav\"></audio>");
    entry.Items.append(raw);
    const QString page = ComposePage(ReadTemplate(Folder.Path() + QStringLiteral("files/model.html")),
                                     QStringLiteral("raw"), BuildDictFragments({entry}, 300));
    const QString file = Folder.Path() + QStringLiteral("raw.html");
    WriteResultPage(file, page);
    W->web->Navigate(file);
    ASSERT_TRUE(WaitUntil([this] { return InFrame(QStringLiteral("d.getElementById('p') !== null")).toBool(); }, 20000));
    RunEventsFor(1500);
    EXPECT_FALSE(InFrame(QStringLiteral("d.body.hasAttribute('data-ran')")).toBool());
    EXPECT_NE(Eval(QStringLiteral("document.title")).toString(), QStringLiteral("ran"));
    EXPECT_TRUE(Server.Requests().empty()) << Server.Requests().front();
}

// A web page shown in a browser of the program cannot read a dictionary's
// files, even knowing their address.
TEST_F(RichEntryWindowTest, AWebPageCannotReadADictionarysFiles) {
    Open();
    W->cboxkey->setEditText(QStringLiteral("apple"));
    W->btnDict->click();
    ASSERT_TRUE(WaitUntil(
        [this] { return InFrame(QStringLiteral("d.querySelector('img.pic').naturalWidth")).toInt() == 96; }, 30000));
    const std::string picture = InFrame(QStringLiteral("d.querySelector('img.pic').src")).toString().toStdString();
    ASSERT_EQ(picture.rfind("pellora-dict://d", 0), 0u) << picture;
    Server.Serve("/page.html", LocalHttpServer::Reply::Ok("<!DOCTYPE html><p id=\"p\">web</p><img id=\"i\" src=\"" + picture + "\">")
                                   .Header("Content-Type", "text/html"));
    W->web->Navigate(QUrl(QString::fromStdString(Server.Url("/page.html"))));
    ASSERT_TRUE(WaitUntil(
        [this] { return Eval(QStringLiteral("document.getElementById('p') !== null")).toBool(); }, 20000));
    ASSERT_TRUE(WaitUntil([this] { return Eval(QStringLiteral("document.getElementById('i').complete")).toBool(); },
                          20000));
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('i').naturalWidth")).toInt(), 0);
}

// In the selection popup as in the window: a sound link plays the
// dictionary's sound in the popup, and a link to another entry looks that
// word up in the popup itself, leaving the window as it was.
TEST_F(RichEntryWindowTest, InTheSelectionPopupSoundsPlayAndEntryLinksLookUpInPlace) {
    Open();
    auto *capture = new TSelectionCapture(W, SysCfg.CfgFile, /*withTray*/ false);  // owned by the window
    QCursor::setPos(300, 400);
    capture->ShowPopup(QStringLiteral("apple"));
    TSelectionPopup *popup = capture->Popup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(WaitExposed(popup));
    popup->SetPinned(true);  // the clicks below are inside it, but the pointer moves through the desktop
    TBrowser *b = popup->Browser();
    ASSERT_TRUE(WaitUntil(
        [&] { return InFrame(QStringLiteral("d.querySelector('img.pic') && d.querySelector('img.pic').naturalWidth"), b)
                         .toInt() == 96; },
        30000))
        << InFrame(QStringLiteral("d.body.innerHTML"), b).toString().toStdString();
    EXPECT_EQ(InFrame(QStringLiteral("getComputedStyle(d.querySelector('.hw')).color"), b).toString(),
              QStringLiteral("rgb(160, 20, 20)"));

    ClickInFrame(QStringLiteral("a.snd"), b);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Eval(QStringLiteral("document.pelloraSound ? document.pelloraSound.readyState : -1"), b).toInt() >= 1;
        },
        20000));
    EXPECT_TRUE(Eval(QStringLiteral("document.pelloraSound.src"), b).toString().endsWith(QStringLiteral("/snd/apple.wav")));
    EXPECT_EQ(popup->Text(), QStringLiteral("apple"));

    ClickInFrame(QStringLiteral("a[href^=\"pellora-dict://entry/\"]"), b);
    ASSERT_TRUE(WaitUntil([&] { return popup->Text() == QStringLiteral("pear"); }, 20000));
    EXPECT_EQ(popup->Kind(), tkDict);
    EXPECT_EQ(popup->windowTitle(), TSelectionPopup::TitleFor(QStringLiteral("pear")));
    EXPECT_EQ(popup->Selected(), QStringLiteral("apple"));
    ASSERT_TRUE(WaitUntil(
        [&] { return InFrame(QStringLiteral("d.querySelector('.hw') && d.querySelector('.hw').textContent"), b)
                         .toString() == QStringLiteral("pear"); },
        20000));
    EXPECT_TRUE(popup->isVisible());
    // The window looked nothing up.
    EXPECT_TRUE(W->QueryText().isEmpty()) << W->QueryText().toStdString();
    EXPECT_TRUE(W->cboxkey->currentText().isEmpty());
    RunEventsFor(300);
    const QRect g = popup->frameGeometry();
    QDir().mkpath(QStringLiteral(PELLORA_SCREENSHOT_DIR));
    popup->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height())
        .save(QStringLiteral(PELLORA_SCREENSHOT_DIR) + QStringLiteral("/rich-entry-popup.png"));
    EXPECT_TRUE(Server.Requests().empty()) << Server.Requests().front();
}

}  // namespace
