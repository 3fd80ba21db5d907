// The shipped page template in the real result browser: tabs switch, one body
// shows, the contents scroll inside the height they are given, nothing
// overflows sideways.
#include <gtest/gtest.h>
#include <QApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "present/ResultPage.h"
#include "tests/present/PresentTestUtil.h"

namespace {

// Writes pages with the real result handlers and the shipped template, loads them into a web view
// and asks the page by JavaScript what it shows. A test calls a handler, passes the returned path
// to Show, then reads the page through State or Js. The browser answers asynchronously, so Show
// and Js each spin a local event loop until the answer or a timeout comes. Resize keeps the view
// and input.ContentHeight in step; it has to run before the handler for the new height to reach
// the written page.
class ModelPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        input.ModelText = ReadTemplate(QStringLiteral(PELLORA_SOURCE_DIR "/files/model.html"));
        input.QueryText = QStringLiteral("apple");
        input.ResultFile0 = dir.filePath("result0.html");
        input.ResultFile1 = dir.filePath("result1.html");
        // A visible scroll bar would take room from clientWidth and shift the numbers State
        // compares.
        view.settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        Resize(406, 444);
        view.show();
    }

    void Resize(int w, int h) {
        view.resize(w, h);
        // Affects only pages written from now on. A page already loaded keeps its inline height
        // until its own setContentHeight is called.
        input.ContentHeight = ContentHeight(h);
    }

    // Loads the page; the guard time only keeps a broken browser from hanging the run.
    void Show(const QString &path) {
        QEventLoop loop;
        bool ok = false;
        // The lambda refers to locals of this call, so the connection is cut again below; a later
        // load would otherwise write into variables that are gone.
        const auto c = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool done) {
            ok = done;
            loop.quit();
        });
        // The loop is also the timer's context, so a timer still pending when Show returns dies
        // with it. If it does fire, ok is still false and the assertion fails.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        view.load(QUrl::fromLocalFile(path));
        loop.exec();
        QObject::disconnect(c);
        ASSERT_TRUE(ok) << "page did not load";
    }

    QVariant Js(const QString &script) {
        QEventLoop loop;
        QVariant result;
        view.page()->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        return result;
    }

    // Which bodies show, which buttons are marked, and the layout numbers.
    QJsonObject State() {
        // One script returns all the values as a single JSON string, so they describe the same
        // moment. Ids are joined by commas: "body0" alone proves that exactly one body shows. An
        // element inside a hidden body has no offsetParent, which keeps hidden tabs out of top.
        return QJsonDocument::fromJson(
                   Js(QStringLiteral(
                          "JSON.stringify({"
                          " shown: Array.from(document.querySelectorAll('.tab_div'))"
                          "   .filter(d => getComputedStyle(d).display !== 'none').map(d => d.id).join(),"
                          " current: Array.from(document.querySelectorAll('.tab_current')).map(b => b.id).join(),"
                          " top: Array.from(document.querySelectorAll('.tab_content'))"
                          "   .filter(c => c.offsetParent).map(c => c.getBoundingClientRect().top).join(),"
                          " heights: Array.from(document.querySelectorAll('.tab_content')).map(c => "
                          "c.style.height).join(),"
                          " scrollWidth: document.documentElement.scrollWidth,"
                          " scrollHeight: document.documentElement.scrollHeight,"
                          " width: document.documentElement.clientWidth,"
                          " height: document.documentElement.clientHeight })"))
                       .toString()
                       .toUtf8())
            .object();
    }

    // Declared before the view and so destroyed after it: the files outlast the browser that has
    // them open.
    QTemporaryDir dir;
    TPageInput input;
    TResultPageWriter writer;
    QWebEngineView view;
};

const auto kDone = [] { return true; };

TEST_F(ModelPage, FirstTabShowsAndAClickSwitches) {
    // 300 letters without a place to break would push the page wider than 406 pixels unless the
    // style splits words.
    const QString longWord(300, u'w');
    TDictInfoList dict{{"A", {{"n.", {longWord}}}}, {"B", {{"v.", {"b"}}}}};
    for (int i = 0; i < 40; ++i) dict[0].Items.append({"x.", {QStringLiteral("行 %1").arg(i)}});
    const TSentInfoList exam{{"E1", {{"s", "t"}}}, {"E2", {{"s", "t"}}}, {"E3", {}}};

    // Dictionary bodies arrive visible, example bodies hidden: either way one shows.
    Show(HandleDictResult(writer, input, dict, kDone).Path);
    QJsonObject s = State();
    EXPECT_EQ(s["shown"].toString(), "body0");
    EXPECT_EQ(s["current"].toString(), "btn0");
    EXPECT_EQ(s["top"].toString(), "80");  // header and tab strip fit in 80 pixels
    EXPECT_EQ(s["scrollWidth"].toInt(), s["width"].toInt()) << "the page overflows sideways";
    EXPECT_EQ(s["scrollHeight"].toInt(), s["height"].toInt()) << "the page itself scrolls";
    // The long list scrolls inside its content area.
    EXPECT_GT(Js("$('body0').querySelector('.tab_content').scrollHeight").toInt(), 364);

    // The click handler runs inside the script, so the switch is done by the time Js returns and
    // State can look at once.
    Js("$('btn1').click()");
    s = State();
    EXPECT_EQ(s["shown"].toString(), "body1");
    EXPECT_EQ(s["current"].toString(), "btn1");

    Show(HandleExamResult(writer, input, exam, kDone).Path);
    s = State();
    EXPECT_EQ(s["shown"].toString(), "body0");
    EXPECT_EQ(s["current"].toString(), "btn0");
    // E3 has no sentences, yet it gets a button and an empty body that opens like the others.
    Js("$('btn2').click()");
    EXPECT_EQ(State()["shown"].toString(), "body2");
}

// Five tabs in a narrow window, one with a dictionary's long name: the short
// labels stay whole and the long one gives up the room, with its full name
// as a tooltip; in a wide window every label is whole.
TEST_F(ModelPage, TabsThatDoNotFitCutTheLongestLabelFirst) {
    const QString longName = QStringLiteral("English - German Ding/FreeDict dictionary ver. 1.9-fd1");
    TDictInfoList dict{{"ECDICT", {{"n.", {"a"}}}},
                       {"CC-CEDICT", {{"n.", {"b"}}}},
                       {"WordNet", {{"n.", {"c"}}}},
                       {"XMLittre", {{"n.", {"d"}}}},
                       {longName, {{"n.", {"e"}}}}};
    // A label is cut when its text is wider than its box. textContent still gives the full text,
    // so a result equal to longName means that no other label is cut.
    const auto cut = [&] {
        return Js(QStringLiteral("Array.from(document.querySelectorAll('.tabs li'))"
                                 "  .filter(li => li.scrollWidth > li.clientWidth).map(li => li.textContent).join('|')"))
            .toString();
    };
    Show(HandleDictResult(writer, input, dict, kDone).Path);
    EXPECT_EQ(cut(), longName);
    EXPECT_EQ(Js("$('btn4').title").toString(), longName);
    const QJsonObject s = State();
    EXPECT_EQ(s["scrollWidth"].toInt(), s["width"].toInt()) << "the page overflows sideways";
    EXPECT_LE(Js("$('btn4').getBoundingClientRect().right").toDouble(), 406.0) << "the last tab is out of sight";

    Resize(1280, 444);
    // The page is not reloaded here, it has to react to the new size itself. No signal is awaited
    // for that, so the browser gets 300 ms to lay out again.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    // Even at 1280 pixels the long label stays cut; what has to go is the inline maxWidth on the
    // tabs.
    EXPECT_EQ(cut(), longName) << "14em still holds the longest label";
    EXPECT_EQ(Js("Array.from(document.querySelectorAll('.tabs li')).filter(li => li.style.maxWidth).length").toInt(),
              0) << "a wide window keeps no caps";
}

TEST_F(ModelPage, ContentHeightFollowsTheBrowser) {
    Show(HandleTextResult(writer, input, {{"T", "x"}}, kDone).Path);
    EXPECT_EQ(State()["heights"].toString(), "364px");
    EXPECT_TRUE(Js("document.getElementById('header') !== null").toBool());

    Resize(1280, 1000);
    // Resize alone leaves the loaded page at 364px. The call passes 1000 - 80 = 920, and the page
    // must then fill the window without scrolling.
    Js(QStringLiteral("setContentHeight(%1)").arg(ContentHeight(1000)));
    const QJsonObject s = State();
    EXPECT_EQ(s["heights"].toString(), "920px");
    EXPECT_EQ(s["scrollHeight"].toInt(), s["height"].toInt());
}

TEST_F(ModelPage, NoResultPageFillsTheBrowserWithoutAGivenHeight) {
    Show(HandleExamResult(writer, input, {}, kDone).Path);
    const QJsonObject s = State();
    EXPECT_EQ(s["shown"].toString(), "body0");
    EXPECT_EQ(s["current"].toString(), "btn0");
    // This page is written without an inline height, so the style sheet alone must stretch the
    // content area down to the window's lower edge at 444.
    EXPECT_EQ(Js("$('body0').querySelector('.tab_content').getBoundingClientRect().bottom").toInt(), 444);
    EXPECT_EQ(Js("$('btn0').textContent").toString(), "Sorry!");
}

}  // namespace
