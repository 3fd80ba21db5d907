/*
 * Checks error reporting by the application object, the real message box, and the handing over of
 * links. The error tests put in a recorder that answers for each message box, then throw from
 * timer callbacks and let a later timer end the event loop. The box test works without the
 * recorder and answers a real modal box from a polling timer. The link test registers its own
 * handler for http, so no browser is started.
 */
#include "platform/ui/MessageBox.h"
#include "platform/ui/PelloraApplication.h"
#include "platform/ui/ShellOpen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <stdexcept>
#include <vector>

namespace {
// Records message boxes instead of showing them, for the life of a test.
class TRecordedBoxes {
public:
    TRecordedBoxes() {
        // The observer's return value stands for the button pressed, so no box waits for a user
        // while the loop runs.
        SetMessageBoxObserver([this](const TMessageBoxCall &call) {
            Calls.push_back(call);
            return int(QMessageBox::Ok);
        });
    }
    // The observer holds a pointer to this object, so it must be taken out before the object goes;
    // the real-box test also needs it gone.
    ~TRecordedBoxes() { SetMessageBoxObserver({}); }
    std::vector<TMessageBoxCall> Calls;
};

TEST(PelloraApplication, ErrorInAHandlerIsShownAndTheLoopGoesOn) {
    TRecordedBoxes boxes;
    bool afterwards = false;
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("Cannot open file \"model.html\""); });
    // An int has no what() text, so the test only asks that the second box says something.
    QTimer::singleShot(0, qApp, [] { throw 42; });
    QTimer::singleShot(10, qApp, [&] {
        afterwards = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();

    EXPECT_TRUE(afterwards);
    ASSERT_EQ(boxes.Calls.size(), 2u);
    EXPECT_EQ(boxes.Calls[0].text, "Cannot open file \"model.html\"");
    EXPECT_EQ(boxes.Calls[0].caption, "Pellora");
    EXPECT_EQ(boxes.Calls[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Calls[0].buttons, QMessageBox::Ok);
    EXPECT_FALSE(boxes.Calls[1].text.isEmpty());
    EXPECT_EQ(boxes.Calls[1].caption, "Pellora");
}

TEST(PelloraApplication, ErrorTextKeepsNonAsciiCharacters) {
    TRecordedBoxes boxes;
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("无法打开文件 files/历史.dat"); });
    QTimer::singleShot(10, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    ASSERT_EQ(boxes.Calls.size(), 1u);
    EXPECT_EQ(boxes.Calls[0].text, QString::fromUtf8("无法打开文件 files/历史.dat"));
}

TEST(MessageBox, RealBoxIsOwnedOnTopAndReturnsTheButton) {
    QWidget owner;
    owner.show();
    QString seenText, seenCaption;
    bool onTop = false, owned = false, modal = false;
    // Answer the box like a user once it is up.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Clicking below ends the box, so its text, flags and parent are read first.
        poll.stop();
        seenText = box->text();
        seenCaption = box->windowTitle();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        owned = box->parentWidget() == &owner;
        modal = box->isModal();
        box->button(QMessageBox::No)->click();
    });
    poll.start(20);
    const int answer =
        ShowMessageBox(&owner, "Really?", "Pellora", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(seenText, "Really?");
    EXPECT_EQ(seenCaption, "Pellora");
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(owned);
    EXPECT_TRUE(modal);
}

class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    // Qt calls this by the name given to setUrlHandler, so it has to stay a slot called Open.
    void Open(const QUrl &url) { Urls.append(url); }
};

TEST(ShellOpen, UrlIsHandedOverUnchanged) {
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    const QString url = "http://127.0.0.1:9/Advise?q=a%20b&x=$(id);rm%20-rf%20~";
    EXPECT_TRUE(OpenUrl(url));
    // Unregistered ahead of the ASSERT, which may leave the test early while the handler would
    // still point at the local catcher.
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(catcher.Urls.size(), 1);
    EXPECT_EQ(catcher.Urls[0], QUrl(url));
    EXPECT_EQ(catcher.Urls[0].path(), "/Advise");
}
}  // namespace

#include "ApplicationTest.moc"
