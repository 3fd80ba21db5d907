// The settings dialog driven like a user: real buttons, real drop-down lists,
// real message boxes, and a real settings file in a temporary program folder.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "platform/core/Paths.h"
#include "platform/core/TextFile.h"
#include "settings/IniFile.h"
#include "settings/uConfig.h"
#include "settings/uConst.h"
#include "tests/enginelibs/FakeServices.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Wait.h"

namespace {

const QString kInitialIni = QStringLiteral(
    "[cfg]\r\nver=1.2.3.4\r\nlangsrc=2052\r\nlangtar=1033\r\nSearchEngine=百度\r\nhuaci=1\r\nquci=1\r\n"
    "[url]\r\nNimbraHost=http://127.0.0.1:9\r\n"
    "[DictTS]\r\nA=1\r\nB=0\r\nC=1\r\n[TextTS]\r\nT1=0\r\nT2=1\r\n[ExamTS]\r\nE1=yes\r\n");

// Answers every message box that comes up while it lives, as a user would
// with the OK button, and records what the box showed.
class MessageBoxAnswerer {
public:
    struct Seen {
        QString text, caption;
        QMessageBox::Icon icon;
        bool onTop;
        QWidget *owner;
        QString state;  // what stateAtShow returned while the box was up
    };

    explicit MessageBoxAnswerer(std::function<QString()> stateAtShow = {}) : FState(std::move(stateAtShow)) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(5);
    }
    std::vector<Seen> seen;

private:
    void Poll() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        seen.push_back({box->text(), box->windowTitle(), box->icon(),
                        box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), box->parentWidget(),
                        FState ? FState() : QString()});
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }
    std::function<QString()> FState;
    QTimer FTimer;
};

// Chooses an item the way a user does: open the list, move to the item, Enter.
void Pick(QComboBox *box, int index) {
    box->showPopup();
    QAbstractItemView *view = box->view();
    ASSERT_TRUE(WaitExposed(view->window()));
    view->setCurrentIndex(view->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_FALSE(view->isVisible());
}

void ClickRow(QListWidget *list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// The parts of SysCfg that the dialog may change.
QStringList Snapshot(const TSysCfg &c) {
    return {QString::number(c.langsrc), QString::number(c.langtar), c.SearchEngineName,
            c.SearchEngine.Name,        c.DictTS.join(u'|'),        c.TextTS.join(u'|'),
            c.ExamTS.join(u'|'),        QString::number(c.huaci),   QString::number(c.quci)};
}

// Runs f on the modal dialog once ShowConfigDialog has it on screen.
void WhenDialogShown(std::function<void(TfConfig *)> f) {
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        auto *dialog = qobject_cast<TfConfig *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        f(dialog);
        if (dialog->isVisible()) dialog->reject();  // a failed check must not hang the run
    });
    timer->start(5);
}

class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetProgramFolder(dir.path() + u'/');
        WriteIni(kInitialIni);
    }
    void TearDown() override {
        QFile(IniPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        SetProgramFolder(QString());
    }

    QString IniPath() const { return dir.path() + QStringLiteral("/files/cnfg.ini"); }
    void WriteIni(const QString &text) {
        QDir(dir.path()).mkpath(QStringLiteral("files"));
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        LoadSysCfg(SysCfg);
    }
    void SetKey(const QString &key, const QString &value) {
        IniFile(IniPath()).WriteString(QStringLiteral("cfg"), key, value);
        LoadSysCfg(SysCfg);
    }
    QByteArray FileBytes() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString FileValue(const QString &section, const QString &key) const {
        return IniFile(IniPath()).ReadString(section, key, QStringLiteral("<missing>"));
    }

    QTemporaryDir dir;
};

struct DirectionCase {
    int src, tar;  // indexes shown when the dialog opens; -1 stands for a code outside the table
    enum Side { None, Source, Target } side;
    int pick;
    int endSrc, endTar;
};

// One side always ends Chinese: the other side moves there without a word
// (no message box: nothing is refused, the choice is made to fit).
TEST_F(ConfigDialog, DirectionRuleOnUserChange) {
    using D = DirectionCase;
    const DirectionCase cases[] = {
        {0, 1, D::Source, 1, 1, 0},
        {0, 1, D::Source, 2, 2, 0},
        {1, 0, D::Source, 0, 0, 1},
        {0, 1, D::Target, 0, 1, 0},
        // The same language on both sides: the source turns English first,
        // then Chinese.
        {2, 0, D::Target, 2, 0, 2},
        {1, 0, D::Target, 2, 0, 2},
        {3, 0, D::Source, 2, 2, 0},
        // Values from the file are shown as they are, even with no Chinese side.
        {2, 3, D::None, 0, 2, 3},
        // A code outside the table shows no selection and still ends Chinese.
        {-1, 0, D::Target, 2, 0, 2},
    };
    for (const DirectionCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "src " << c.src << " tar " << c.tar << " side " << c.side << " pick "
                                        << c.pick);
        SysCfg.langsrc = c.src < 0 ? 1036 : LangCodes[c.src];
        SysCfg.langtar = LangCodes[c.tar];
        TfConfig dialog;
        dialog.show();
        ASSERT_TRUE(WaitExposed(&dialog));
        MessageBoxAnswerer answerer([] { return QString(); });
        EXPECT_EQ(dialog.cboxlangSrc->currentIndex(), c.src);
        EXPECT_EQ(dialog.cboxlangTar->currentIndex(), c.tar);
        if (c.side == D::Source) Pick(dialog.cboxlangSrc, c.pick);
        if (c.side == D::Target) Pick(dialog.cboxlangTar, c.pick);
        EXPECT_EQ(dialog.cboxlangSrc->currentIndex(), c.endSrc);
        EXPECT_EQ(dialog.cboxlangTar->currentIndex(), c.endTar);
        EXPECT_TRUE(answerer.seen.empty());
        // Nothing reaches the settings before OK.
        EXPECT_EQ(SysCfg.langtar, LangCodes[c.tar]);
        dialog.reject();
    }
}

TEST_F(ConfigDialog, OpensAtTheRequestedPage) {
    const struct {
        unsigned page;
        int index;
        const char *bold;
    } cases[] = {{0, 0, "btnFangxiang"}, {1, 1, "btnDict"}, {2, 2, "btnText"}, {3, 3, "btnExam"}, {4, 4, "btnWeb"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        bool checked = false;
        WhenDialogShown([&](TfConfig *d) {
            checked = true;
            EXPECT_EQ(d->PageCtrl->currentIndex(), c.index);
            EXPECT_EQ(d->CurPageButton->objectName(), QString::fromLatin1(c.bold));
            for (QPushButton *b : d->RzListBox1->findChildren<QPushButton *>())
                EXPECT_EQ(b->font().bold(), b == d->CurPageButton) << b->objectName().toStdString();
            QTest::keyClick(d, Qt::Key_Escape);
            EXPECT_FALSE(d->isVisible());
        });
        ShowConfigDialog(c.page);
        EXPECT_TRUE(checked);
    }
}

TEST_F(ConfigDialog, EngineChecksAreSavedInOrder) {
    const QByteArray before = FileBytes();
    const quint64 writesBefore = CompletedFileWrites();
    WhenDialogShown([](TfConfig *d) {
        EXPECT_FALSE(d->btnWeb->isVisible());
        EXPECT_FALSE(d->btnHuaci->isVisible());
        ASSERT_EQ(d->clstDict->count(), 3);
        const Qt::CheckState expected[] = {Qt::Checked, Qt::Unchecked, Qt::Checked};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(d->clstDict->item(i)->text(), QString(QChar(u'A' + i)));
            EXPECT_EQ(d->clstDict->item(i)->checkState(), expected[i]);
        }
        ClickRow(d->clstDict, 2);
        QTest::keyClick(d->clstDict, Qt::Key_Space);
        EXPECT_EQ(d->clstDict->item(2)->checkState(), Qt::Unchecked);

        // The page buttons move the bold caption with the page.
        QTest::mouseClick(d->btnText, Qt::LeftButton);
        EXPECT_EQ(d->PageCtrl->currentIndex(), 2);
        EXPECT_TRUE(d->btnText->font().bold());
        EXPECT_FALSE(d->btnDict->font().bold());
        ClickRow(d->clstText, 0);
        QTest::keyClick(d->clstText, Qt::Key_Space);
        // Enter is the OK button.
        QTest::keyClick(d->clstText, Qt::Key_Return);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->result(), QDialog::Accepted);
    });
    ShowConfigDialog(1);

    EXPECT_EQ(SysCfg.DictTS, QStringList({"A=1", "B=0", "C=0"}));
    EXPECT_EQ(SysCfg.TextTS, QStringList({"T1=1", "T2=1"}));
    EXPECT_EQ(SysCfg.ExamTS, QStringList({"E1=0"}));  // any value other than "1" is off
    EXPECT_NE(FileBytes(), before);
    EXPECT_EQ(CompletedFileWrites() - writesBefore, 1u) << "OK writes the settings file once";
    const QString text = QString::fromUtf8(FileBytes());
    EXPECT_TRUE(text.contains(QStringLiteral("[DictTS]\r\nA=1\r\nB=0\r\nC=0\r\n[TextTS]\r\nT1=1\r\nT2=1\r\n")))
        << text.toStdString();
    // The capture switches load as off and no visible page turns them on.
    EXPECT_EQ(FileValue("cfg", "huaci"), "0");
    EXPECT_EQ(FileValue("cfg", "quci"), "0");
    EXPECT_EQ(FileValue("cfg", "langsrc"), "2052");
    EXPECT_EQ(FileValue("cfg", "langtar"), "1033");
    EXPECT_EQ(FileValue("cfg", "ver"), "1.2.3.4");
}

TEST_F(ConfigDialog, CancelEscAndCloseBoxChangeNothing) {
    const QByteArray file = FileBytes();
    const QStringList cfg = Snapshot(SysCfg);
    const std::pair<const char *, std::function<void(TfConfig &)>> ways[] = {
        {"cancel", [](TfConfig &d) { QTest::mouseClick(d.RzBitBtn2, Qt::LeftButton); }},
        {"esc", [](TfConfig &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](TfConfig &d) { d.close(); }},
    };
    for (const auto &[name, leave] : ways) {
        SCOPED_TRACE(name);
        TfConfig dialog;
        dialog.show();
        ASSERT_TRUE(WaitExposed(&dialog));
        Pick(dialog.cboxlangSrc, 1);
        QTest::mouseClick(dialog.btnDict, Qt::LeftButton);
        ClickRow(dialog.clstDict, 0);
        QTest::keyClick(dialog.clstDict, Qt::Key_Space);
        dialog.cboxEngine->setCurrentIndex(1);
        dialog.cHuaci->setChecked(true);
        leave(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(Snapshot(SysCfg), cfg);
        EXPECT_EQ(FileBytes(), file);
    }
}

TEST_F(ConfigDialog, FailedSaveKeepsTheDialogOpen) {
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "OK again" : "then cancel");
        WriteIni(kInitialIni);
        const QByteArray before = FileBytes();
        ASSERT_TRUE(QFile(IniPath()).setPermissions(QFile::ReadOwner));
        TfConfig dialog;
        dialog.show();
        ASSERT_TRUE(WaitExposed(&dialog));
        MessageBoxAnswerer answerer;
        Pick(dialog.cboxlangSrc, 1);  // English to Chinese

        QTest::mouseClick(dialog.RzBitBtn1, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_TRUE(answerer.seen[0].text.contains(QDir::toNativeSeparators(IniPath())))
            << answerer.seen[0].text.toStdString();
        EXPECT_EQ(answerer.seen[0].owner, &dialog);
        EXPECT_EQ(FileBytes(), before);

        ASSERT_TRUE(QFile(IniPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        if (retry) {
            QTest::mouseClick(dialog.RzBitBtn1, Qt::LeftButton);
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(FileValue("cfg", "langsrc"), "1033");
            EXPECT_EQ(FileValue("cfg", "langtar"), "2052");
        } else {
            QTest::mouseClick(dialog.RzBitBtn2, Qt::LeftButton);
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(FileBytes(), before);
        }
        EXPECT_EQ(answerer.seen.size(), 1u);
    }
}

TEST_F(ConfigDialog, OkKeepsStoredValuesTheListsCannotShow) {
    const struct {
        const char *key, *stored;
        int shown;  // cboxEngine / cboxlangSrc index when opened
        const char *saved;
        const char *engineRow;  // SysCfg.SearchEngine.Name after OK
    } cases[] = {
        {"SearchEngine", "必应", 3, "必应", "必应"},  {"SearchEngine", "谷歌", 1, "谷歌", "谷歌"},
        {"SearchEngine", "比应", -1, "比应", "百度"}, {"SearchEngine", "", -1, "", "百度"},
        {"langsrc", "1036", -1, "1036", "百度"},      {"langsrc", "0x411", 2, "1041", "百度"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        SetKey(QStringLiteral("SearchEngine"), QStringLiteral("百度"));
        SetKey(QStringLiteral("langsrc"), QStringLiteral("2052"));
        SetKey(QString::fromUtf8(c.key), QString::fromUtf8(c.stored));
        TfConfig dialog;
        dialog.show();
        ASSERT_TRUE(WaitExposed(&dialog));
        QComboBox *box = QString::fromUtf8(c.key) == "langsrc" ? dialog.cboxlangSrc : dialog.cboxEngine;
        EXPECT_EQ(box->currentIndex(), c.shown);
        QTest::mouseClick(dialog.RzBitBtn1, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(FileValue("cfg", QString::fromUtf8(c.key)), QString::fromUtf8(c.saved));
        EXPECT_EQ(SysCfg.SearchEngine.Name, QString::fromUtf8(c.engineRow));
        EXPECT_EQ(FileValue("cfg", "langtar"), "1033");
    }
}

// 截图翻译's languages on the direction page, under [ocr] languages: what
// the file holds is shown, a choice made with the mouse is written on OK,
// and a setting the dialog shows unchanged stays as it was spelt.
TEST_F(ConfigDialog, ScreenTextLanguagesAreChosenOnTheDirectionPage) {
    const struct {
        const char *Stored;     // null: no [ocr] section
        bool ShownFollow;
        const char *ShownTicked;  // Tesseract's names of the ticked boxes
        const char *Click;        // boxes clicked: Tesseract's names, or "follow"
        const char *Saved;        // null: the setting is left as it was
    } cases[] = {
        {nullptr, true, "", "", nullptr},
        {nullptr, true, "", "follow chi_tra jpn_vert", "zh-hant+ja-vert"},
        {"eng+chi_sim", false, "eng chi_sim", "", nullptr},
        {"zh-hans+en", false, "eng chi_sim", "kor", "en+zh+ko"},
        {"ja-vert", false, "jpn_vert", "follow", ""},
        // The last box unticked: the direction's languages take over.
        {"ko", false, "kor", "kor", ""},
        // A language the program does not know: 截图翻译 follows the
        // direction, and so does the dialog.
        {"fr+en", true, "", "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Stored ? c.Stored : "(none)") + " / " + c.Click);
        WriteIni(kInitialIni + (c.Stored ? QStringLiteral("[ocr]\r\nlanguages=%1\r\n").arg(c.Stored) : QString()));
        TfConfig dialog;
        dialog.show();
        ASSERT_TRUE(WaitExposed(&dialog));
        EXPECT_EQ(dialog.PageCtrl->currentWidget(), dialog.TabSheet1);
        ASSERT_TRUE(dialog.cOcrFollow->isVisible());
        EXPECT_EQ(dialog.cOcrFollow->isChecked(), c.ShownFollow);
        QStringList ticked;
        for (QCheckBox *box : dialog.cOcrLanguages) {
            EXPECT_TRUE(box->isVisible());
            EXPECT_EQ(box->isEnabled(), !dialog.cOcrFollow->isChecked()) << box->text().toStdString();
            if (box->isChecked()) ticked << box->objectName().mid(5);
        }
        EXPECT_EQ(ticked.join(' '), QString::fromUtf8(c.ShownTicked));
        // A picture of the page for people to look at (not compared).
        if (const QString shots = qEnvironmentVariable("PELLORA_SHOT_DIR"); !shots.isEmpty() && c.Stored &&
                                                                           !c.ShownFollow)
            dialog.grab().save(shots + QStringLiteral("/settings-ocr-languages.png"));
        for (const QString &name : QString::fromUtf8(c.Click).split(' ', Qt::SkipEmptyParts)) {
            QCheckBox *box = name == "follow" ? dialog.cOcrFollow
                                              : dialog.TabSheet1->findChild<QCheckBox *>("cOcr_" + name);
            ASSERT_TRUE(box) << name.toStdString();
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        }
        QTest::mouseClick(dialog.RzBitBtn1, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        if (c.Saved)
            EXPECT_EQ(FileValue("ocr", "languages"), QString::fromUtf8(c.Saved));
        else
            EXPECT_EQ(FileValue("ocr", "languages"), c.Stored ? QString::fromUtf8(c.Stored) : "<missing>");
    }
}

// ---- online text engines configured on the text page ----

const QString kEnginesIni = QStringLiteral(
    "[cfg]\r\nver=1.2.3.4\r\nlangsrc=1033\r\nlangtar=2052\r\nSearchEngine=百度\r\n"
    "[TextTS]\r\n逐词直译=1\r\n大模型翻译=0\r\nDeepL=0\r\n百度翻译=0\r\n"
    "[大模型翻译]\r\nBaseUrl=http://old.example/v1\r\nTimeout=120\r\n; a comment that stays\r\n"
    "[DeepL]\r\nAuthKey=\r\n");

void Type(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

bool WaitForText(QLabel *label, const QString &text) {
    return WaitUntil([&] { return label->text() == text; }, 60000);
}

// The translation requests a server received (the dialog also asks a local
// server for its models).
std::vector<LocalHttpServer::Request> Posts(const LocalHttpServer &server) {
    std::vector<LocalHttpServer::Request> out;
    for (auto &r : server.ParsedRequests())
        if (r.Method == "POST") out.push_back(r);
    return out;
}

TEST_F(ConfigDialog, OnlineEngineFieldsAreTestedAndSavedInTheirSection) {
    WriteIni(kEnginesIni);
    QFile(IniPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const std::string key = "sk-dialog-5e1f";
    // The service holds its answer until the test lets it go, so the dialog
    // is seen working while a test runs.
    std::atomic<bool> release{false};
    fake::ChatService chat{key};
    LocalHttpServer server([&](const LocalHttpServer::Request &r) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return chat(r);
    });
    const QString url = QString::fromStdString(server.Url("/v1"));

    WhenDialogShown([&](TfConfig *d) {
        EXPECT_FALSE(d->pnlTextEngine->isVisible());
        ASSERT_EQ(d->clstText->count(), 4);
        ClickRow(d->clstText, 0);  // the offline engine has nothing to configure
        EXPECT_FALSE(d->pnlTextEngine->isVisible());
        ClickRow(d->clstText, 1);
        ASSERT_TRUE(d->pnlTextEngine->isVisible());
        EXPECT_EQ(d->edtEngineUrl->text(), "http://old.example/v1");
        EXPECT_TRUE(d->edtEngineModel->isVisible());
        EXPECT_EQ(d->lblEngineModel->text(), "模型");
        EXPECT_EQ(d->edtEngineKey->echoMode(), QLineEdit::Password);
        Type(d->edtEngineUrl, url);
        Type(d->edtEngineModel, QStringLiteral("qwen2.5:7b"));
        Type(d->edtEngineKey, QString::fromStdString(key));

        QTest::mouseClick(d->btnEngineTest, Qt::LeftButton);
        EXPECT_EQ(d->lblEngineTest->text(), "正在测试...");
        // The dialog goes on working while the service thinks.
        ASSERT_TRUE(WaitUntil([&] { return Posts(server).size() == 1; }, 60000));
        QTest::mouseClick(d->btnDict, Qt::LeftButton);
        EXPECT_EQ(d->PageCtrl->currentIndex(), 1);
        QTest::mouseClick(d->btnText, Qt::LeftButton);
        EXPECT_EQ(d->lblEngineTest->text(), "正在测试...");
        release = true;
        // The language model's test also names the model and how soon it spoke.
        EXPECT_TRUE(WaitUntil(
            [&] { return d->lblEngineTest->text().startsWith(QStringLiteral("译文：你好（模型 qwen2.5:7b，首字 ")); },
            60000))
            << d->lblEngineTest->text().toStdString();
        ClickRow(d->clstText, 1);
        QTest::keyClick(d->clstText, Qt::Key_Space);  // switched on, too
        QTest::mouseClick(d->RzBitBtn1, Qt::LeftButton);
        EXPECT_EQ(d->result(), QDialog::Accepted);
    });
    ShowConfigDialog(2);

    const auto seen = Posts(server);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("authorization"), "Bearer " + key);
    EXPECT_EQ(nlohmann::json::parse(seen[0].Body)["messages"][1]["content"], "hello");

    // Written in place: the address on its line, the comment and the other
    // keys kept, the new keys after the section's last key.
    const QString text = QString::fromUtf8(FileBytes());
    EXPECT_TRUE(text.contains("[大模型翻译]\r\nBaseUrl=" + url + "\r\nTimeout=120\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("; a comment that stays\r\n"));
    EXPECT_EQ(FileValue("大模型翻译", "Model"), "qwen2.5:7b");
    EXPECT_EQ(FileValue("大模型翻译", "ApiKey"), QString::fromStdString(key));
    EXPECT_TRUE(text.contains("[DeepL]\r\nAuthKey=\r\n"));
    EXPECT_EQ(FileValue("TextTS", "大模型翻译"), "1");
    EXPECT_EQ(FileValue("cfg", "ver"), "1.2.3.4");
    // A file with a key in it is for its owner only.
    EXPECT_EQ(
        QFile(IniPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
}

TEST_F(ConfigDialog, OnlineEngineTestShowsTheReasonAndCancelLeavesTheFile) {
    WriteIni(kEnginesIni);
    const QByteArray before = FileBytes();
    const auto permissions = QFile(IniPath()).permissions();
    LocalHttpServer deepl(fake::DeepLService{});
    fake::ChatService silent;
    silent.M = fake::Mode::Hang;
    LocalHttpServer hanging(silent);

    WhenDialogShown([&](TfConfig *d) {
        ClickRow(d->clstText, 2);  // DeepL: address and key only
        ASSERT_TRUE(d->pnlTextEngine->isVisible());
        EXPECT_FALSE(d->edtEngineModel->isVisible());
        Type(d->edtEngineUrl, QString::fromStdString(deepl.Url()));
        Type(d->edtEngineKey, QStringLiteral("wrong-key:fx"));
        QTest::mouseClick(d->btnEngineTest, Qt::LeftButton);
        EXPECT_TRUE(WaitForText(d->lblEngineTest, QStringLiteral("失败：密钥无效 (403)")))
            << d->lblEngineTest->text().toStdString();
        // Nothing configured: the reason says what is missing.
        ClickRow(d->clstText, 3);
        EXPECT_EQ(d->lblEngineModel->text(), "应用ID");
        EXPECT_TRUE(d->edtEngineModel->isVisible());
        QTest::mouseClick(d->btnEngineTest, Qt::LeftButton);
        EXPECT_TRUE(WaitForText(d->lblEngineTest, QStringLiteral("失败：未配置密钥")));
        // Back to DeepL: the edited fields are still there.
        ClickRow(d->clstText, 2);
        EXPECT_EQ(d->edtEngineKey->text(), "wrong-key:fx");
        // A test that never gets an answer does not hold up Cancel.
        ClickRow(d->clstText, 1);
        Type(d->edtEngineUrl, QString::fromStdString(hanging.Url("/v1")));
        Type(d->edtEngineModel, QStringLiteral("qwen2.5:7b"));
        Type(d->edtEngineKey, QStringLiteral("sk-never-saved"));
        QTest::mouseClick(d->btnEngineTest, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return hanging.SilentStarted() == 1; }, 60000));
        QTest::mouseClick(d->RzBitBtn2, Qt::LeftButton);
        EXPECT_EQ(d->result(), QDialog::Rejected);
    });
    ShowConfigDialog(2);
    // The dialog is gone, and with it the request.
    EXPECT_TRUE(WaitUntil([&] { return hanging.SilentEnded() == 1; }, 10000));
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(QFile(IniPath()).permissions(), permissions);
}

// A local model server: found when the address is empty, its models offered
// while the model is typed (OpenAI's list or Ollama's own), and the test
// names the model and how soon it answered.
TEST_F(ConfigDialog, LocalModelServersAreFoundAndTheirModelsOffered) {
    WriteIni(kEnginesIni);
    const std::string nobody = "http://127.0.0.1:" + std::to_string(LocalHttpServer::UnusedPort()) + "/v1";
    fake::ChatService chat;
    LocalHttpServer ollama([&](const LocalHttpServer::Request &r) {
        if (r.Method == "GET" && r.Target == "/api/tags")
            return LocalHttpServer::Reply::Json(R"({"models":[{"name":"qwen2.5:7b"},{"name":"llama3.2:3b"}]})");
        if (r.Method == "GET") return LocalHttpServer::Reply::Status(404, "Not Found", "404 page not found");
        return chat(r);
    });
    LocalHttpServer openai([](const LocalHttpServer::Request &r) {
        if (r.Target == "/v1/models") return LocalHttpServer::Reply::Json(R"({"data":[{"id":"gpt-4o-mini"}]})");
        return LocalHttpServer::Reply::Status(404, "Not Found");
    });
    const auto saved = TfConfig::LocalModelServers;
    TfConfig::LocalModelServers = {nobody, ollama.Url("/v1")};
    auto offered = [](TfConfig *d) {
        auto *model = qobject_cast<QStringListModel *>(d->edtEngineModel->completer()->model());
        return model ? model->stringList() : QStringList();
    };

    WhenDialogShown([&](TfConfig *d) {
        ClickRow(d->clstText, 1);
        Type(d->edtEngineUrl, QString());
        ClickRow(d->clstText, 0);
        ClickRow(d->clstText, 1);  // shown again with an empty address
        ASSERT_TRUE(WaitUntil([&] { return !d->edtEngineUrl->text().isEmpty(); }, 60000));
        EXPECT_EQ(d->edtEngineUrl->text().toStdString(), ollama.Url("/v1"));
        ASSERT_TRUE(WaitUntil([&] { return offered(d).size() == 2; }, 60000));
        EXPECT_EQ(offered(d), (QStringList{"qwen2.5:7b", "llama3.2:3b"}));
        EXPECT_TRUE(d->edtEngineModel->placeholderText().contains("qwen2.5:7b"));

        // Another local server typed in: its own list.
        Type(d->edtEngineUrl, QString::fromStdString(openai.Url("/v1")));
        Q_EMIT d->edtEngineUrl->editingFinished();
        ASSERT_TRUE(WaitUntil([&] { return offered(d) == QStringList{"gpt-4o-mini"}; }, 60000));

        // The test with the found server names the model and the first words' time.
        Type(d->edtEngineUrl, QString::fromStdString(ollama.Url("/v1")));
        Type(d->edtEngineModel, QStringLiteral("qwen2.5:7b"));
        QTest::mouseClick(d->btnEngineTest, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return d->lblEngineTest->text().startsWith("译文："); }, 60000))
            << d->lblEngineTest->text().toStdString();
        const QString shown = d->lblEngineTest->text();
        EXPECT_TRUE(shown.startsWith("译文：你好（模型 qwen2.5:7b，首字 ")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(" 毫秒）")) << shown.toStdString();
        QTest::mouseClick(d->RzBitBtn2, Qt::LeftButton);
    });
    ShowConfigDialog(2);
    TfConfig::LocalModelServers = saved;
}

}  // namespace

namespace {

// The page of pronunciation and the wordbook: its keys are written only when
// changed, read back as written, and a cancel leaves them alone. The voices
// come from the speech module, which this program folder lacks: the page
// says so instead of listing nothing.
TEST_F(ConfigDialog, WordsPageRoundTripsItsOwnKeys) {
    WriteIni(kInitialIni + QStringLiteral("[speech]\r\nVoice=Alice\r\n"));
    WhenDialogShown([](TfConfig *d) {
        QTest::mouseClick(d->btnWords, Qt::LeftButton);
        EXPECT_EQ(d->PageCtrl->currentWidget(), d->TabSheet7);
        // Asked on the speech thread; the answer comes while the page stays live.
        EXPECT_TRUE(QTest::qWaitFor(
            [d] { return d->lblVoiceNote->text().contains(QStringLiteral("libPelloraSpeech.so is missing")); }, 10000))
            << d->lblVoiceNote->text().toStdString();
        // The voice kept is offered and chosen although the service lists nothing.
        EXPECT_EQ(d->cboxVoice->currentData().toString(), QStringLiteral("Alice"));
        EXPECT_EQ(d->sldRate->value(), 0);
        EXPECT_EQ(d->edtAnkiAddress->text(), QStringLiteral("http://127.0.0.1:8765"));
        EXPECT_EQ(d->edtAnkiDeck->text(), QStringLiteral("Pellora"));
        EXPECT_FALSE(d->cAnkiAutoSend->isChecked());
        d->sldRate->setValue(-4);
        d->edtAnkiAddress->setText(QStringLiteral(" http://127.0.0.1:8899 "));
        d->edtAnkiDeck->setText(QStringLiteral("单词"));
        d->edtAnkiNoteType->clear();  // blank: the default note type
        QTest::mouseClick(d->cAnkiAutoSend, Qt::LeftButton);
        QTest::mouseClick(d->RzBitBtn1, Qt::LeftButton);
    });
    ShowConfigDialog(0);
    EXPECT_EQ(FileValue("speech", "Voice"), QStringLiteral("Alice"));
    EXPECT_EQ(FileValue("speech", "Rate"), QStringLiteral("-4"));
    EXPECT_EQ(FileValue("anki", "Address"), QStringLiteral("http://127.0.0.1:8899"));
    EXPECT_EQ(FileValue("anki", "Deck"), QStringLiteral("单词"));
    EXPECT_EQ(FileValue("anki", "NoteType"), QStringLiteral("Pellora"));
    EXPECT_EQ(FileValue("anki", "AutoSend"), QStringLiteral("1"));

    // Shown again as written; a cancel changes nothing.
    const QByteArray before = FileBytes();
    WhenDialogShown([](TfConfig *d) {
        EXPECT_EQ(d->sldRate->value(), -4);
        EXPECT_EQ(d->edtAnkiDeck->text(), QStringLiteral("单词"));
        EXPECT_TRUE(d->cAnkiAutoSend->isChecked());
        d->cboxVoice->setCurrentIndex(0);
        d->cAnkiAutoSend->setChecked(false);
        QTest::mouseClick(d->RzBitBtn2, Qt::LeftButton);
    });
    ShowConfigDialog(0);
    EXPECT_EQ(FileBytes(), before);

    // The automatic voice is written as none.
    WhenDialogShown([](TfConfig *d) {
        d->cboxVoice->setCurrentIndex(0);
        QTest::mouseClick(d->RzBitBtn1, Qt::LeftButton);
    });
    ShowConfigDialog(0);
    EXPECT_EQ(FileValue("speech", "Voice"), QString());
    EXPECT_EQ(FileValue("anki", "AutoSend"), QStringLiteral("1"));
}

TEST_F(ConfigDialog, WordsPageWritesNothingItWasNotAskedTo) {
    WhenDialogShown([](TfConfig *d) { QTest::mouseClick(d->RzBitBtn1, Qt::LeftButton); });
    ShowConfigDialog(0);
    EXPECT_FALSE(FileBytes().contains("[speech]"));
    EXPECT_FALSE(FileBytes().contains("[anki]"));
}

}  // namespace
