// 截图翻译 on Wayland: the desktop portal's Screenshot interface, played by a
// stand-in on a private session bus (a dbus-daemon of the test's own), hands
// over a picture file the test drew; the text read from it is what was drawn.
// Without a portal on the bus the user is told so plainly.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "ocr/OcrService.h"
#include "ocr/ScreenshotPortal.h"
#include "tests/ocr/OcrRender.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

namespace {

const TTestStartup Offscreen([](int, char **) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return -1;
});

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A session bus of the test's own, gone with it.
class TPrivateBus {
public:
    TPrivateBus() {
        // Nothing is started on demand: a portal installed on this machine
        // must not answer in the stand-in's place.
        QFile config(Folder.filePath("bus.conf"));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                    "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                                    "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>")
                         .arg(Folder.path())
                         .toUtf8());
        config.close();
        Daemon.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--nopidfile",
                                     "--print-address=1"});
        if (!Daemon.waitForStarted(10000) || !Daemon.waitForReadyRead(10000)) return;
        Address = QString::fromUtf8(Daemon.readLine()).trimmed();
    }
    ~TPrivateBus() {
        for (const QString &name : Names) QDBusConnection::disconnectFromBus(name);
        Daemon.kill();
        Daemon.waitForFinished(5000);
    }
    // A connection of its own: each has its own name on the bus, as the
    // program and the portal have.
    QDBusConnection Connect(const QString &name) {
        Names << name;
        return QDBusConnection::connectToBus(Address, name);
    }

    QTemporaryDir Folder;
    QProcess Daemon;
    QString Address;
    QStringList Names;
};

// The portal's Screenshot method as xdg-desktop-portal answers it: the
// request object's path (derived from the caller's name and its token)
// comes back at once, the Response signal on it a little later, carrying
// `response` and, for 0, the picture's file:// address. An older portal
// takes no token: its request object has a path of its own, named only in
// the reply, and the answer comes after the user has chosen.
class TStandInPortal : public QDBusVirtualObject {
public:
    TStandInPortal(QDBusConnection bus, uint response, QString uri, bool takesToken = true)
        : Bus(std::move(bus)), Response(response), Uri(std::move(uri)), TakesToken(takesToken) {}

    QString introspect(const QString &) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.portal.Screenshot\">"
            "<method name=\"Screenshot\"><arg type=\"s\" name=\"parent_window\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"options\" direction=\"in\"/>"
            "<arg type=\"o\" name=\"handle\" direction=\"out\"/></method>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.portal.Screenshot") ||
            message.member() != QStringLiteral("Screenshot") || message.arguments().size() != 2)
            return false;
        Options = qdbus_cast<QVariantMap>(message.arguments().at(1));
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString handle =
            PortalPath + QStringLiteral("/request/") + sender + '/' +
            (TakesToken ? Options.value("handle_token").toString() : QStringLiteral("t%1").arg(++Requests));
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        if (TakesToken) {
            Answer(handle);
        } else {
            QTimer::singleShot(300, [this, handle] { Answer(handle); });
        }
        return true;
    }

    void Answer(const QString &handle) {
        QDBusMessage signal =
            QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        QVariantMap results;
        if (!Uri.isEmpty()) results.insert(QStringLiteral("uri"), Uri);
        signal << Response << results;
        Bus.send(signal);
    }

    QDBusConnection Bus;
    uint Response;
    QString Uri;
    bool TakesToken;
    int Requests = 0;
    QVariantMap Options;  // as the program asked
};

class OcrPortal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Bus.Address.isEmpty()) << "dbus-daemon did not start";
        Portal = Bus.Connect("portal");
        Program = Bus.Connect("program");
        ASSERT_TRUE(Portal.isConnected());
        ASSERT_TRUE(Program.isConnected());
    }

    // Serves the portal on the bus and asks it for a screenshot as the
    // program does; the picture or the reason it failed.
    std::pair<QImage, QString> AskPortal(TStandInPortal *standIn) {
        if (standIn) {
            EXPECT_TRUE(Portal.registerVirtualObject(PortalPath, standIn));
            EXPECT_TRUE(Portal.registerService(PortalService));
        }
        TScreenshotPortal portal(Program);
        QSignalSpy taken(&portal, &TScreenshotPortal::Taken);
        QSignalSpy failed(&portal, &TScreenshotPortal::Failed);
        portal.Request();
        EXPECT_TRUE(WaitUntil([&] { return taken.count() + failed.count() > 0; }));
        if (standIn) {
            Portal.unregisterService(PortalService);
            Portal.unregisterObject(PortalPath);
        }
        EXPECT_EQ(taken.count() + failed.count(), 1);
        if (!taken.isEmpty()) return {taken[0][0].value<QImage>(), QString()};
        return {QImage(), failed.isEmpty() ? QString() : failed[0][0].toString()};
    }

    TPrivateBus Bus;
    QDBusConnection Portal{QString()};
    QDBusConnection Program{QString()};
    QTemporaryDir Pictures;
};

TEST_F(OcrPortal, ThePictureThePortalHandsOverIsReadAsDrawn) {
    const QString file = Pictures.filePath("screenshot.png");
    const QImage drawn = RenderScreenText({"Text the portal handed over."}, 16, false, "DejaVu Sans");
    ASSERT_TRUE(drawn.save(file));
    TStandInPortal older(Portal, 0, QUrl::fromLocalFile(file).toString(), /*takesToken*/ false);
    const auto [fromOlder, olderError] = AskPortal(&older);
    EXPECT_EQ(olderError, QString());
    EXPECT_EQ(fromOlder.size(), drawn.size());
    TStandInPortal standIn(Portal, 0, QUrl::fromLocalFile(file).toString());
    const auto [picture, error] = AskPortal(&standIn);
    ASSERT_EQ(error, QString());
    EXPECT_EQ(picture.size(), drawn.size());
    // The user picks the region in the portal's own dialog.
    EXPECT_EQ(standIn.Options.value("interactive").toBool(), true);

    TOcrService service(PELLORA_APP_DIR);
    QSignalSpy done(&service, &TOcrService::Finished);
    service.Read(picture, "en");
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(done[0][1].toString(), "Text the portal handed over.");
    EXPECT_EQ(done[0][2].toString(), QString());
}

// Each way the portal can fail says what happened, and no picture comes.
TEST_F(OcrPortal, WhatThePortalCannotGiveIsSaid) {
    const QString notAPicture = Pictures.filePath("notes.png");
    {
        QFile f(notAPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture\n");
    }
    TStandInPortal cancelled(Portal, 1, QString());
    TStandInPortal noUri(Portal, 0, QString());
    TStandInPortal remote(Portal, 0, QStringLiteral("https://example.org/shot.png"));
    TStandInPortal unreadable(Portal, 0, QUrl::fromLocalFile(notAPicture).toString());
    const struct {
        const char *Name;
        TStandInPortal *StandIn;
        const char *Says;
    } cases[] = {
        {"no portal on the bus", nullptr, "没有可用的桌面门户截图服务"},
        {"cancelled by the user", &cancelled, "截图已取消"},
        {"answer without a picture", &noUri, "桌面门户没有给出截图"},
        {"picture elsewhere than a file", &remote, "桌面门户没有给出截图"},
        {"file that is no picture", &unreadable, "截图无法读取"},
    };
    for (const auto &c : cases) {
        const auto [picture, error] = AskPortal(c.StandIn);
        EXPECT_TRUE(picture.isNull()) << c.Name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Says))) << c.Name << ": " << error.toStdString();
    }
}

TEST(OcrPortalWithoutBus, ASessionWithoutDBusIsSaidPlainly) {
    TScreenshotPortal portal(QDBusConnection(QStringLiteral("never connected")));
    QSignalSpy failed(&portal, &TScreenshotPortal::Failed);
    portal.Request();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed[0][0].toString().contains("D-Bus")) << failed[0][0].toString().toStdString();
}

}  // namespace
