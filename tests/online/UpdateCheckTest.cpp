// The update check against a local update server, with a key pair made by
// the test, real message boxes answered like a user, and a real updater (a
// small script) that leaves a marker file when it runs. The check runs as the
// main window runs it, through app/'s call site and message boxes.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "app/UpdatePrompts.h"
#include "online/UpdateCheck.h"
#include "platform/core/Paths.h"
#include "settings/uConst.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSigner.h"

namespace {

using Reply = LocalHttpServer::Reply;

const QString kMust = QStringLiteral("系统检测到网上有更新版本发布，您必须升级才能继续使用！");
const QString kAsk = QStringLiteral("系统检测到网上有更新版本发布，是否升级?");
const QString kFailed = QStringLiteral("系统升级失败，请联系系统管理员！");

// What a shown message box held.
struct Box {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool onTop = false;
    QWidget *owner = nullptr;
};

// Answers every message box that comes up, as a user would, recording it.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer) : FAnswer(answer) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(20);
    }
    const std::vector<Box> &Seen() const { return FSeen; }
    std::vector<QString> Texts() const {
        std::vector<QString> texts;
        for (const Box &b : FSeen) texts.push_back(b.text);
        return texts;
    }

private:
    void Poll() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        FSeen.push_back({box->text(), box->windowTitle(), box->icon(), box->standardButtons(),
                         box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), box->parentWidget()});
        QAbstractButton *button = box->button(FAnswer);
        if (!button) button = box->buttons().value(0);
        button->click();
    }

    QMessageBox::StandardButton FAnswer;
    QTimer FTimer;
    std::vector<Box> FSeen;
};

void WriteFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

std::string Str(const QString &s) { return s.toStdString(); }

// What lies in a folder, sorted; sub-folders end in "/".
QStringList Contents(const QString &folder) {
    QStringList names;
    for (const QFileInfo &fi :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        names << fi.fileName() + (fi.isDir() ? QStringLiteral("/") : QString());
    return names;
}

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        folder = FDir.path() + u'/';
        SetProgramFolder(folder);
        QDir().mkpath(folder + "files");
        WriteFile(folder + "files/cnfg.ini",
                  "[update]\nPublicKey=" + QByteArray::fromStdString(signer.PublicKey()) + "\n");
        SysCfg = TSysCfg();
        SysCfg.CfgFile = folder + "files/cnfg.ini";
        SysCfg.ver = QStringLiteral("0.0.9");
        SysCfg.Update = Url("/velto.ini");
        owner.resize(200, 100);
        owner.show();
    }
    void TearDown() override { SetProgramFolder(QString()); }

    QString Url(const std::string &path) const { return QString::fromStdString(server.Url(path)); }

    void Offer(const std::string &version, const std::string &extra = std::string()) {
        server.Serve("/velto.ini", Reply::Ok("[update]\r\nversion=" + version +
                                             "\r\nupdateurl=" + server.Url("/update.exe") + "\r\n" + extra));
    }

    // The updater: a script that leaves a marker file beside itself.
    std::string Updater() const { return "#!/bin/sh\necho started > '" + Str(folder) + "marker'\n"; }

    void PublishUpdater(const std::string &signature) {
        server.Serve("/update.exe", Reply::Ok(Updater()));
        server.Serve("/update.exe.minisig", Reply::Ok(signature));
    }

    // Runs the check from inside the event loop as the window's show handler
    // would. True when the check then ended the loop by itself; a program
    // that goes on has its loop ended by the test half a second later.
    bool RunCheck(const std::function<void()> &check = {}) {
        QTimer goOn, guard;
        goOn.setSingleShot(true);
        QObject::connect(&goOn, &QTimer::timeout, [] { QCoreApplication::exit(42); });
        QTimer::singleShot(0, &owner, [&] {
            if (check)
                check();
            else
                CheckUpdate(&owner);
            goOn.start(500);
        });
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(60000);
        const int rc = QApplication::exec();
        EXPECT_NE(rc, 99) << "the check never returned";
        return rc == 0;
    }

    // Sets a key of [update] in the settings file, keeping the publisher key.
    void SetUpdateSetting(const QByteArray &line) {
        WriteFile(folder + "files/cnfg.ini",
                  "[update]\nPublicKey=" + QByteArray::fromStdString(signer.PublicKey()) + "\n" + line + "\n");
    }

    bool UpdaterRan() {
        // QTest's sleeping wait on purpose, not an event loop of our own: the
        // check's request to end the program must meet no event loop before
        // the one the test runs (QApplication::exec) after this.
        return QTest::qWaitFor([&] { return QFile::exists(folder + "marker"); }, 10000);
    }

    QTemporaryDir FDir;
    QString folder;
    LocalHttpServer server;
    TestSigner signer;
    QWidget owner;
};

TEST_F(UpdateCheckTest, NewerVersionAsksAndNoEndsTheCheck) {
    Offer("0.0.10", "updatedate=2026-12-01\r\nupdatesize=1.2 MB\r\nbixushengji=0\r\nbeizhu=修正\r\n");
    PublishUpdater(signer.Sign(Updater()));
    BoxAnswerer answerer(QMessageBox::No);

    EXPECT_FALSE(RunCheck());
    ASSERT_EQ(answerer.Seen().size(), 1u);
    const Box &box = answerer.Seen()[0];
    EXPECT_EQ(box.text, kAsk);
    EXPECT_EQ(box.caption, QStringLiteral("提示"));
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(box.onTop);
    EXPECT_EQ(box.owner, &owner);

    const TUpdateInfo &info = SysCfg.UpdateInfo;
    EXPECT_EQ(info.version, "0.0.10");
    EXPECT_EQ(info.updateurl, Url("/update.exe"));
    EXPECT_EQ(info.updatedate, "2026-12-01");
    EXPECT_EQ(info.updatesize, "1.2 MB");
    EXPECT_FALSE(info.bixushengji);
    EXPECT_EQ(info.beizhu, QStringLiteral("修正"));
    EXPECT_TRUE(QFile::exists(folder + "update.ini"));
    EXPECT_FALSE(QFile::exists(folder + "update.exe"));
}

TEST_F(UpdateCheckTest, AnInstalledProgramOnlyTellsOfTheNewVersion) {
    // The package's marker makes the program folder an installed one; its
    // files then live in the user's folders and the package manager updates.
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(user.path() + "/run"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(user.path() + "/config"));
    WriteFile(folder + "files/installed", "");
    PrepareUserFiles();
    SysCfg.CfgFile = FileLocations().CfgFile;
    Offer("0.0.10", "bixushengji=1\r\n");
    PublishUpdater(signer.Sign(Updater()));
    BoxAnswerer answerer(QMessageBox::Ok);

    EXPECT_FALSE(RunCheck());
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, QStringLiteral("Pellora 有新版本 0.0.10 发布，请用系统的软件包管理器更新。"));
    EXPECT_EQ(answerer.Seen()[0].icon, QMessageBox::Information);
    for (const std::string &request : server.Requests()) EXPECT_EQ(request.find("/update.exe"), std::string::npos);
    EXPECT_TRUE(QFile::exists(user.path() + "/run/pellora/update.ini"));
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"files"});
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(UpdateCheckTest, NoNewerVersionShowsNothing) {
    const struct {
        const char *name;
        const char *installed;
        std::string description;
    } cases[] = {
        {"equal versions", "0.0.10", "[update]\nversion=0.0.10\n"},
        {"909 against 200", "0.9.9", "[update]\nversion=2.0\n"},
        {"no version key", "0.0.0.0", "[update]\nbixushengji=1\n"},
        {"no update section", "0.0.1", "[other]\nversion=9.9.9\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SysCfg.ver = QString::fromLatin1(c.installed);
        server.Serve("/velto.ini", Reply::Ok(c.description));
        BoxAnswerer answerer(QMessageBox::Yes);
        EXPECT_FALSE(RunCheck());
        EXPECT_TRUE(answerer.Seen().empty());
        EXPECT_FALSE(QFile::exists(folder + "update.exe"));
    }
}

TEST_F(UpdateCheckTest, MandatoryUpdateThatCannotBeFetchedShowsBothBoxesAndGoesOn) {
    server.Serve("/velto.ini", Reply::Ok("[update]\nversion=0.1.0\nbixushengji=1\nupdateurl=http://127.0.0.1:" +
                                         std::to_string(LocalHttpServer::UnusedPort()) + "/update.exe\n"));
    BoxAnswerer answerer(QMessageBox::Ok);
    EXPECT_FALSE(RunCheck());
    EXPECT_EQ(answerer.Texts(), (std::vector<QString>{kMust, kFailed}));
    for (const Box &box : answerer.Seen()) {
        EXPECT_EQ(box.caption, QStringLiteral("提示"));
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_TRUE(box.onTop);
        EXPECT_EQ(box.owner, &owner);
    }
}

TEST_F(UpdateCheckTest, UpdaterWithoutAValidSignatureIsNotStarted) {
    const TestSigner stranger;
    const std::string good = signer.Sign(Updater());
    const struct {
        const char *name;
        std::optional<std::string> signature;  // none: the server has no signature file
        bool keyConfigured;
    } cases[] = {
        {"no signature", std::nullopt, true},
        {"signed by another key", stranger.Sign(Updater()), true},
        {"signature of another file", signer.Sign("#!/bin/sh\necho other\n"), true},
        {"malformed signature", good.substr(0, good.size() / 2), true},
        {"empty signature", "", true},
        {"our key not configured: the built-in publisher key applies", good, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Offer("0.0.10");
        server.Serve("/update.exe", Reply::Ok(Updater()));
        if (c.signature)
            server.Serve("/update.exe.minisig", Reply::Ok(*c.signature));
        else
            server.Serve("/update.exe.minisig", Reply::Status(404, "Not Found"));
        if (!c.keyConfigured) WriteFile(folder + "files/cnfg.ini", "[cfg]\nver=0.0.9\n");

        BoxAnswerer answerer(QMessageBox::Yes);
        EXPECT_FALSE(RunCheck());
        EXPECT_EQ(answerer.Texts(), (std::vector<QString>{kAsk, kFailed}));
        // Nothing unverified stays behind: no updater, no signature, no
        // half-downloaded file, and nothing ran.
        EXPECT_EQ(Contents(folder), (QStringList{"files/", "update.ini"}));
    }
}

TEST_F(UpdateCheckTest, SignedUpdaterIsStartedAndTheProgramEnds) {
    const struct {
        const char *name;
        std::string extra;
        QMessageBox::StandardButton answer;
        QString box;
    } cases[] = {
        {"offered, user says yes", "", QMessageBox::Yes, kAsk},
        {"mandatory", "bixushengji=1\n", QMessageBox::Ok, kMust},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder + "marker");
        Offer("0.0.10", c.extra);
        PublishUpdater(signer.Sign(Updater()));
        BoxAnswerer answerer(c.answer);
        EXPECT_TRUE(RunCheck());
        EXPECT_EQ(answerer.Texts(), std::vector<QString>{c.box});
        EXPECT_TRUE(UpdaterRan());
        EXPECT_TRUE(QFile::permissions(folder + "update.exe") & QFile::ExeOwner);
    }
}

// The window's first show comes before the event loop runs; the end request
// made then still ends the loop once it starts.
TEST_F(UpdateCheckTest, AnEndRequestedBeforeTheLoopRunsEndsIt) {
    Offer("0.0.10", "bixushengji=1\n");
    PublishUpdater(signer.Sign(Updater(), false));
    BoxAnswerer answerer(QMessageBox::Ok);
    CheckUpdate(&owner);
    EXPECT_TRUE(UpdaterRan());
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(UpdateCheckTest, UnreachableServerShowsNothingAndLeavesAnEmptyDescription) {
    SysCfg.Update = QStringLiteral("http://127.0.0.1:%1/velto.ini").arg(LocalHttpServer::UnusedPort());
    BoxAnswerer answerer(QMessageBox::Yes);
    EXPECT_FALSE(RunCheck());
    EXPECT_TRUE(answerer.Seen().empty());
    ASSERT_TRUE(QFile::exists(folder + "update.ini"));
    EXPECT_EQ(QFileInfo(folder + "update.ini").size(), 0);
}

// The window keeps handling events while the description downloads; a show
// arriving then must not start a second check on the same files.
TEST_F(UpdateCheckTest, ACheckDuringACheckDoesNothing) {
    bool nestedReturned = false;
    std::atomic<bool> nestedDone{false};
    server.Serve("/velto.ini", Reply::Ok("[update]\nversion=0.0.1\n").AtHalfWay([&] {
        for (int i = 0; i < 1000 && !nestedDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }));
    QTimer::singleShot(50, &owner, [&] {
        CheckUpdate(&owner);
        nestedReturned = true;
        nestedDone = true;
    });
    BoxAnswerer answerer(QMessageBox::Yes);
    EXPECT_FALSE(RunCheck());
    EXPECT_TRUE(nestedReturned);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The description is a few lines: one larger than the bound is refused, not
// stored and not read; one just within it is read as usual.
TEST_F(UpdateCheckTest, ADescriptionLargerThanTheBoundIsRefusedUnread) {
    const std::string head = "[update]\r\nversion=0.0.10\r\nupdateurl=" + server.Url("/update.exe") + "\r\n";
    const struct {
        const char *name;
        std::size_t size;
        bool read;
    } cases[] = {
        {"just within the bound", std::size_t(kDescriptionMaxBytes), true},
        {"one byte over", std::size_t(kDescriptionMaxBytes) + 1, false},
        {"three times the bound", 3 * std::size_t(kDescriptionMaxBytes), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SysCfg.UpdateInfo = TUpdateInfo();
        std::string body = head;
        body += std::string(c.size - body.size(), ';');
        server.Serve("/velto.ini", Reply::Ok(body));
        BoxAnswerer answerer(QMessageBox::No);
        EXPECT_FALSE(RunCheck());
        if (c.read) {
            EXPECT_EQ(answerer.Texts(), std::vector<QString>{kAsk});
            EXPECT_EQ(QFileInfo(folder + "update.ini").size(), qint64(c.size));
        } else {
            EXPECT_TRUE(answerer.Seen().empty());
            EXPECT_EQ(QFileInfo(folder + "update.ini").size(), 0);
            EXPECT_EQ(SysCfg.UpdateInfo.version, "");
        }
    }
}

// The updater is bounded by [update] MaxUpdaterSize: a larger one is refused
// before anything runs, and nothing of it stays.
TEST_F(UpdateCheckTest, AnUpdaterLargerThanTheSettingIsRefused) {
    const qint64 size = qint64(Updater().size());
    const struct {
        const char *name;
        qint64 bound;
        bool started;
    } cases[] = {
        {"one byte too large", size - 1, false},
        {"exactly the bound", size, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder + "marker");
        QFile::remove(folder + "update.exe");
        QFile::remove(folder + "update.exe.minisig");
        SetUpdateSetting("MaxUpdaterSize=" + QByteArray::number(c.bound));
        Offer("0.0.10", "bixushengji=1\n");
        PublishUpdater(signer.Sign(Updater()));
        BoxAnswerer answerer(QMessageBox::Ok);
        EXPECT_EQ(RunCheck(), c.started);
        if (c.started) {
            EXPECT_EQ(answerer.Texts(), std::vector<QString>{kMust});
            EXPECT_TRUE(UpdaterRan());
        } else {
            EXPECT_EQ(answerer.Texts(), (std::vector<QString>{kMust, kFailed}));
            EXPECT_EQ(Contents(folder), (QStringList{"files/", "update.ini"}));
        }
    }
}

TEST_F(UpdateCheckTest, TheSettingsGiveKeyAndUpdaterBound) {
    SysCfg.Update = QStringLiteral("http://127.0.0.1:9/velto.ini");
    const struct {
        const char *name;
        QByteArray line;
        qint64 bound;
    } cases[] = {
        {"no setting", "", kDefaultMaxUpdaterSize},
        {"a bound", "MaxUpdaterSize=1048576", 1048576},
        {"a bound above 2 GB", "MaxUpdaterSize=5000000000", 5000000000},
        {"zero", "MaxUpdaterSize=0", kDefaultMaxUpdaterSize},
        {"negative", "MaxUpdaterSize=-5", kDefaultMaxUpdaterSize},
        {"not a number", "MaxUpdaterSize=big", kDefaultMaxUpdaterSize},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUpdateSetting(c.line);
        const TUpdateCheckInput input = UpdateCheckInputFromSettings();
        EXPECT_EQ(input.MaxUpdaterSize, c.bound);
        EXPECT_EQ(input.PublicKey, QByteArray::fromStdString(signer.PublicKey()));
        EXPECT_EQ(input.DescriptionUrl, SysCfg.Update);
        EXPECT_EQ(input.InstalledVersion, SysCfg.ver);
        EXPECT_EQ(input.ProgramFolder, folder);
    }
    WriteFile(folder + "files/cnfg.ini", "[cfg]\nver=0.0.9\n");
    EXPECT_EQ(UpdateCheckInputFromSettings().PublicKey, QByteArray(kDefaultUpdatePublicKey));
}

// A server that sends one byte now and then never trips the stall watch;
// the description's deadline ends the check, without a message.
TEST_F(UpdateCheckTest, ADescriptionThatTricklesEndsAtTheDeadline) {
    server.Serve("/velto.ini", Reply::Ok("[update]\r\nversion=0.0.10\r\n" + std::string(10000, ';'))
                                   .Slowly(1, std::chrono::milliseconds(100)));
    BoxAnswerer answerer(QMessageBox::Yes);
    EXPECT_FALSE(RunCheck([&] {
        TUpdateCheckInput input = UpdateCheckInputFromSettings();
        input.DescriptionDeadline = std::chrono::milliseconds(1000);
        TUpdateMessageBoxes prompts(&owner);
        CheckUpdate(input, prompts, SysCfg.UpdateInfo);
    }));
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_EQ(SysCfg.UpdateInfo.version, "");
}

// Closing the window gives the check up at once, also in the middle of an
// updater that trickles in without end: no failure box, nothing left behind.
TEST_F(UpdateCheckTest, ClosingTheWindowAbandonsTheCheck) {
    QApplication::setQuitOnLastWindowClosed(false);  // the test's loop is ended by the test
    Offer("0.0.10", "bixushengji=1\n");
    server.Serve("/update.exe",
                 Reply::Ok(Updater() + std::string(100000, '#')).Slowly(1, std::chrono::milliseconds(100)));
    server.Serve("/update.exe.minisig", Reply::Ok(signer.Sign(Updater())));
    BoxAnswerer answerer(QMessageBox::Ok);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (server.Requests().size() < 2) return;  // the updater is on its way
        closer.stop();
        owner.close();
    });
    closer.start(50);
    EXPECT_FALSE(RunCheck());
    QApplication::setQuitOnLastWindowClosed(true);
    EXPECT_EQ(answerer.Texts(), std::vector<QString>{kMust});
    EXPECT_FALSE(owner.isVisible());
    EXPECT_EQ(Contents(folder), (QStringList{"files/", "update.ini"}));
    EXPECT_FALSE(QFile::exists(folder + "marker"));
}

}  // namespace
