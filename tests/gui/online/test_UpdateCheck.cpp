// The update check against a local update server, with a key pair made by
// the test, real message boxes answered like a user, and a real updater (a
// small script) that leaves a marker file when it runs.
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

#include "tests/support/LocalHttpServer.h"
#include "platform/core/Paths.h"
#include "tests/support/TestSigner.h"
#include "settings/uConst.h"
#include "online/UpdateCheck.h"

namespace {

using Reply = LocalHttpServer::Reply;

// The tests compare these texts whole with what the boxes show, so a change of wording in the
// program has to be made here too. kMust comes for a mandatory update, kAsk for an optional one,
// kFailed after either when the updater could not be fetched or verified.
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
    // Compared by address with the fixture's window, to show that the box was opened as its child.
    QWidget *owner = nullptr;
};

// Answers every message box that comes up, as a user would, recording it.
class BoxAnswerer {
public:
    // A message box runs an event loop of its own while it waits, and the timer keeps firing in
    // it. That is how the box gets its answer although the code that opened it is still blocked.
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
    // Looks only at the modal widget on top, so boxes are recorded in the order they come up. The
    // "answered" mark is set before the click, so a later tick that still finds the same box
    // neither records nor clicks it again.
    void Poll() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        FSeen.push_back({box->text(), box->windowTitle(), box->icon(), box->standardButtons(),
                         box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), box->parentWidget()});
        // One answer serves a whole run of boxes: with Yes, the question gets its Yes, and the
        // failure box after it, which has only OK, falls back to its first button. Without the
        // fallback that second box would have no button to click.
        QAbstractButton *button = box->button(FAnswer);
        if (!button) button = box->buttons().value(0);
        button->click();
    }

    QMessageBox::StandardButton FAnswer;
    QTimer FTimer;
    std::vector<Box> FSeen;
};

// ASSERT_TRUE leaves only this function; the calling test goes on after a failure here. An
// existing file is replaced, not appended to.
void WriteFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

std::string Str(const QString &s) { return s.toStdString(); }

// Gives each test a fresh program folder, server and key pair, and points the program's global
// settings at them. GoogleTest builds a new fixture per test, but the cases looped over inside one
// test share all of it, files included.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        folder = FDir.path() + u'/';
        SetProgramFolder(folder);
        QDir().mkpath(folder + "files");
        // Makes the test's own key the one the check verifies against, so what signer signs is
        // accepted.
        WriteFile(folder + "files/cnfg.ini", "[update]\nPublicKey=" + QByteArray::fromStdString(signer.PublicKey()) + "\n");
        // SysCfg is global, so values left by the test before, such as its UpdateInfo, are cleared
        // before the new ones go in.
        SysCfg = TSysCfg();
        SysCfg.CfgFile = folder + "files/cnfg.ini";
        SysCfg.ver = QStringLiteral("0.0.9");
        SysCfg.Update = Url("/velto.ini");
        owner.resize(200, 100);
        owner.show();
    }
    // The program folder is global as well and would otherwise still name a temporary directory
    // that is about to be deleted.
    void TearDown() override { SetProgramFolder(QString()); }

    QString Url(const std::string &path) const { return QString::fromStdString(server.Url(path)); }

    // extra lands at the end of the [update] section, so it must hold whole "key=value" lines.
    void Offer(const std::string &version, const std::string &extra = std::string()) {
        server.Serve("/velto.ini", Reply::Ok("[update]\r\nversion=" + version + "\r\nupdateurl=" +
                                             server.Url("/update.exe") + "\r\n" + extra));
    }

    // The updater: a script that leaves a marker file beside itself.
    std::string Updater() const { return "#!/bin/sh\necho started > '" + Str(folder) + "marker'\n"; }

    // Takes the signature ready made. It fits only if it was made over the same bytes as Updater()
    // returns, which depend on nothing but the folder.
    void PublishUpdater(const std::string &signature) {
        server.Serve("/update.exe", Reply::Ok(Updater()));
        server.Serve("/update.exe.minisig", Reply::Ok(signature));
    }

    // Runs the check from inside the event loop as the window's show handler
    // would. True when the check then ended the loop by itself; a program
    // that goes on has its loop ended by the test half a second later.
    bool RunCheck() {
        // The exit code tells who ended the loop: 0 is the check itself, 42 the test because the
        // program went on, 99 the guard.
        QTimer goOn, guard;
        goOn.setSingleShot(true);
        QObject::connect(&goOn, &QTimer::timeout, [] { QCoreApplication::exit(42); });
        // A zero timer fires only once exec() is running. goOn starts after CheckUpdate has
        // returned, so the time spent in boxes and downloads does not count towards its half
        // second.
        QTimer::singleShot(0, &owner, [&] {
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

    bool UpdaterRan() {
        // The script is a process of its own and may write its marker after the check has
        // returned, hence a wait of up to ten seconds that ends as soon as the file is there.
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

    // False means the loop was still running after the check: a refused update lets the program go
    // on.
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
    // The description has been fetched by the time the question is asked, but the updater is not
    // downloaded before a Yes.
    EXPECT_TRUE(QFile::exists(folder + "update.ini"));
    EXPECT_FALSE(QFile::exists(folder + "update.exe"));
}

TEST_F(UpdateCheckTest, NoNewerVersionShowsNothing) {
    // A version is compared as one number with its parts weighted by hundreds: 0.9.9 gives 909 and
    // 2.0 gives 200, so 2.0 does not count as newer. The third case shows that bixushengji=1 alone
    // forces nothing without a newer version.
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
        // Yes is the answer that would lead on to a download, so a box shown by mistake would also
        // be likely to leave update.exe behind.
        BoxAnswerer answerer(QMessageBox::Yes);
        EXPECT_FALSE(RunCheck());
        EXPECT_TRUE(answerer.Seen().empty());
        EXPECT_FALSE(QFile::exists(folder + "update.exe"));
    }
}

TEST_F(UpdateCheckTest, MandatoryUpdateThatCannotBeFetchedShowsBothBoxesAndGoesOn) {
    // Nothing listens on the unused port, so the description arrives but the updater's download
    // fails.
    server.Serve("/velto.ini",
                 Reply::Ok("[update]\nversion=0.1.0\nbixushengji=1\nupdateurl=http://127.0.0.1:" +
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
        // The rewritten settings stay for the rest of the loop, as SetUp does not run between
        // cases. A case that needs the test's key must therefore stand before this one in the
        // table.
        if (!c.keyConfigured) WriteFile(folder + "files/cnfg.ini", "[cfg]\nver=0.0.9\n");

        BoxAnswerer answerer(QMessageBox::Yes);
        EXPECT_FALSE(RunCheck());
        EXPECT_EQ(answerer.Texts(), (std::vector<QString>{kAsk, kFailed}));
        EXPECT_TRUE(QFile::exists(folder + "update.exe"));  // stays, but never runs
        // The file is made executable only after its signature has been verified.
        EXPECT_FALSE(QFile::permissions(folder + "update.exe") & QFile::ExeOwner);
        EXPECT_FALSE(QFile::exists(folder + "marker"));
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
        // Without this the second case would find the first one's marker and pass even if its
        // updater never ran.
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
    // Called directly, with no outer loop running; the box's own loop still lets the answerer
    // click OK.
    CheckUpdate(&owner);
    EXPECT_TRUE(UpdaterRan());
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    // 0 is the end request made earlier; 99 would mean it was lost and the guard had to stop the
    // loop.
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
    // The server holds the answer back half way until the nested call is over, at most 1000 waits
    // of 10 ms, so that call surely falls within the first check's download. nestedDone is atomic
    // because the server's callback polls it.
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
    // A second check would have asked for the description again. The offered 0.0.1 is older than
    // 0.0.9, so the first check makes no further request either.
    EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace

int main(int argc, char **argv) {
    // The fixture holds a QWidget, which needs a QApplication to exist before it is built.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
