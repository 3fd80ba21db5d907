/*
 * Builds the settings dialog in code, fills it from SysCfg and the settings file, and writes the
 * choices back on OK. The constructor lays out the controls, then FormCreate fills them and
 * remembers the values it loaded; FormClose compares against those, so that settings kept outside
 * SysCfg are written only when they differ. Model lists and engine tests run on threads kept in
 * FTrials and report through queued calls to the dialog's thread. The counters FModelsId and
 * FTrialId drop answers that a newer request has overtaken, and the destructor cancels and joins
 * the threads.
 */
#include "settings/uConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>

#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QStringListModel>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <memory>
#include "platform/ui/MessageBox.h"
#include "platform/ui/PelloraApplication.h"

#include "enginelibs/text/OnlineEngines.h"
#include "platform/core/FileError.h"
#include "settings/CaptureSettings.h"
#include "settings/DirectionSettings.h"
#include "settings/IniFile.h"
#include "settings/OcrSettings.h"
#include "settings/uConst.h"
#include "settings/UserDictsPage.h"
#include "settings/WordSettings.h"
#include "speech/Speech.h"

namespace {
const char *const kTag = "tag";

// The online text engines the text page configures in place: the keys of
// their sections shown as address, model (or app ID) and key.
struct TOnlineEngineFields {
    const char *Engine;
    const char *UrlKey;
    const char *UrlHint;
    const char *ModelKey;  // null: no second field
    const char *ModelLabel;
    const char *KeyKey;
};
// Engine serves as the name in SysCfg.TextTS, as the text of the list row and as the section in
// the settings file, so it has to match them letter for letter. A null ModelKey, as in two of the
// four rows, hides the second input row; code that walks the keys has to test for it.
const TOnlineEngineFields kOnlineEngines[] = {
    {"大模型翻译", "BaseUrl", "例如 http://127.0.0.1:11434/v1", "Model", "模型", "ApiKey"},
    {"DeepL", "Url", "留空：按密钥使用官方地址", nullptr, nullptr, "AuthKey"},
    {"百度翻译", "Url", "留空：使用官方地址", "AppId", "应用ID", "Key"},
    {"LibreTranslate", "Url", "例如 http://127.0.0.1:5000", nullptr, nullptr, "ApiKey"},
};

// Compares exactly, letter case included, and returns a pointer into the constant table, which
// callers may keep and must not free. Null means an engine with nothing to configure here; the
// empty FShownEngine, set while no engine is shown, gives null too.
const TOnlineEngineFields *OnlineEngineFields(const QString &engine) {
    for (const auto &e : kOnlineEngines)
        if (engine == QString::fromUtf8(e.Engine)) return &e;
    return nullptr;
}

// Line breaks go because a value has to stay on one line of the settings file: "ab", a line break
// and "cd " become "abcd".
QString FieldValue(const QString &text) {
    QString v = text;
    v.remove(u'\r');
    v.remove(u'\n');
    return v.trimmed();
}

// QUrl returns an IPv6 host without its brackets, hence the bare last comparison. The text needs
// its scheme: in "localhost:5000" QUrl takes the part before the colon for the scheme, the host is
// empty and the answer is false.
bool IsLoopbackUrl(const QString &text) {
    const QString host = QUrl(text).host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// Every message box of the dialog goes through here: owned by the dialog and
// kept above all other windows.
void RunMessageBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption, const QString &text) {
    ShowMessageBox(owner, text, caption, icon, QMessageBox::Ok);
}

void SetBold(QWidget *w, bool bold) {
    QFont f = w->font();
    f.setBold(bold);
    w->setFont(f);
}

QFrame *WhitePanel(QWidget *parent, const char *name, const QRect &geometry) {
    auto *panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setGeometry(geometry);
    return panel;
}

QComboBox *DropDownList(QWidget *parent, const char *name, const QStringList &items, const QRect &geometry) {
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(false);
    box->addItems(items);
    // Adding items to an empty box selects the first one. Taking that back lets the box show
    // nothing until FormCreate picks a row, and go on showing nothing when the stored value is not
    // in the list.
    box->setCurrentIndex(-1);
    box->setGeometry(geometry);
    return box;
}

QLabel *Label(QWidget *parent, const QString &text, const QRect &geometry) {
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

// Only the value "1" ticks a row; an empty or different value leaves it unticked. Rows come in the
// order of the lines, which ApplyCheckList depends on. An item constructed with the list is
// appended to it and owned by it.
void FillCheckList(QListWidget *list, const QStringList &lines) {
    list->clear();
    for (const QString &line : lines) {
        auto *item = new QListWidgetItem(LineName(line), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(LineValue(line) == QStringLiteral("1") ? Qt::Checked : Qt::Unchecked);
    }
}

// Pairs rows and lines by position and not by name, so the lines must still be in the order
// FillCheckList saw. The shorter side sets the limit: with 5 rows and 4 lines, four lines are
// updated.
void ApplyCheckList(const QListWidget *list, QStringList &lines) {
    const int n = std::min<int>(list->count(), lines.size());
    for (int i = 0; i < n; ++i)
        SetLineValue(lines[i], list->item(i)->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"));
}

// The language code of a list's selection, or the previous code when the
// list shows nothing (a code from the file that is not in the table).
std::int32_t SelectedLangCode(const QComboBox *box, std::int32_t previous) {
    // Row i of a language box stands for LangCodes[i], while the box is filled from LangListNames.
    // The two tables must therefore keep the same order, with Chinese in row 0 as the direction
    // rules expect.
    const int i = box->currentIndex();
    return i >= 0 && i < int(LangCodes.size()) ? LangCodes[i] : previous;
}

// The rules find their targets by object name and by dynamic property. The names are given in
// BuildControls, pageButton is set in AddPageButton and current in btnFangxiangClick; a name
// changed on one side only loses its look without any error.
const QString kStyle = QStringLiteral(
    "QFrame#RzListBox1, QFrame#RzPanel2 { background: #ffffff; border: 1px solid #a9b3bf; }"
    "QPushButton[pageButton=\"true\"] { background: #ffffff; border: none; color: #1f2d3d; }"
    "QPushButton[pageButton=\"true\"]:hover { background: #e6effa; }"
    "QPushButton[pageButton=\"true\"]:pressed { background: #d3e2f5; }"
    "QPushButton[current=\"true\"] { background: #dce8f7; color: #0b3d91; }"
    "QFrame#headingLine { background: #c9d3de; border: none; }"
    "QListWidget { border: 1px solid #c9d3de; outline: none; }"
    "QListWidget::item { padding: 3px 2px; }");
}  // namespace

TfConfig::TfConfig(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("参数配置"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Controls are placed by pixel coordinates, without layouts, so the coordinates below hold
    // only for this window size and the font size set next.
    setFixedSize(428, 405);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    setStyleSheet(kStyle);
    BuildControls();
    // Has to come after BuildControls, since it writes into the controls and into UserDicts
    // without testing whether they exist.
    FormCreate();
    // Centres the dialog in the area that desktop panels leave free. rect() already has its final
    // size because setFixedSize ran earlier; with no screen the position is left alone.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The tag has two uses: it is the slot in the button column (tag 3 lies at y 91) and the index of
// the page in PageCtrl that a click opens. It must therefore equal the number of pages added
// before the button's own page. RzListBox1, the parent, has to exist already.
QPushButton *TfConfig::AddPageButton(const QString &caption, int tag) {
    auto *button = new QPushButton(caption, RzListBox1);
    button->setProperty(kTag, tag);
    button->setProperty("pageButton", true);
    button->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and one of them could then
    // take the Enter key away from the OK button.
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setGeometry(1, 1 + 30 * tag, 116, 30);
    connect(button, &QPushButton::clicked, this, [this, button] { btnFangxiangClick(button); });
    return button;
}

// The page starts without a parent; addWidget hands it to the stack and appends it, so the order
// of the AddPage calls fixes the page numbers. An empty heading leaves out both the title and the
// line under it.
QWidget *TfConfig::AddPage(const QString &caption, const QString &heading) {
    auto *page = new QWidget;
    page->setWindowTitle(caption);
    if (!heading.isEmpty()) {
        QLabel *title = Label(page, heading, QRect(14, 12, 262, 20));
        SetBold(title, true);
        auto *line = new QFrame(page);
        line->setObjectName(QStringLiteral("headingLine"));
        line->setGeometry(14, 36, 262, 1);
    }
    PageCtrl->addWidget(page);
    return page;
}

QListWidget *TfConfig::AddCheckList(QWidget *page, const char *name) {
    auto *list = new QListWidget(page);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(14, 48, 262, 292);
    return list;
}

void TfConfig::BuildControls() {
    RzPanel1 = WhitePanel(this, "RzPanel1", QRect(0, 405 - 41, 428, 41));
    RzBitBtn1 = new QPushButton(QStringLiteral("确定"), RzPanel1);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setGeometry(263, 6, 75, 25);
    RzBitBtn1->setDefault(true);
    connect(RzBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    RzBitBtn2 = new QPushButton(QStringLiteral("取消"), RzPanel1);
    RzBitBtn2->setObjectName(QStringLiteral("RzBitBtn2"));
    RzBitBtn2->setGeometry(344, 6, 75, 25);
    RzBitBtn2->setAutoDefault(false);
    connect(RzBitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    RzListBox1 = WhitePanel(this, "RzListBox1", QRect(7, 7, 120, 357));
    btnFangxiang = AddPageButton(QStringLiteral("翻译方向"), 0);
    btnDict = AddPageButton(QStringLiteral("词典搜索"), 1);
    btnText = AddPageButton(QStringLiteral("文本翻译"), 2);
    btnExam = AddPageButton(QStringLiteral("单词例句"), 3);
    btnWeb = AddPageButton(QStringLiteral("网页搜索"), 4);
    btnHuaci = AddPageButton(QStringLiteral("划词取词"), 5);
    btnFangxiang->setObjectName(QStringLiteral("btnFangxiang"));
    btnDict->setObjectName(QStringLiteral("btnDict"));
    btnText->setObjectName(QStringLiteral("btnText"));
    btnExam->setObjectName(QStringLiteral("btnExam"));
    btnWeb->setObjectName(QStringLiteral("btnWeb"));
    btnHuaci->setObjectName(QStringLiteral("btnHuaci"));
    // The buttons are hidden but their pages stay in the stack, which keeps the later page numbers
    // right, and their values are still loaded and saved. ShowConfigDialog(4) can still open the
    // web search page through the hidden button.
    btnWeb->hide();
    btnHuaci->hide();

    RzPanel2 = WhitePanel(this, "RzPanel2", QRect(127, 7, 292, 357));
    PageCtrl = new QStackedWidget(RzPanel2);
    PageCtrl->setObjectName(QStringLiteral("PageCtrl"));
    PageCtrl->setGeometry(1, 1, 290, 355);

    const QStringList languages(LangListNames.begin(), LangListNames.end());
    TabSheet1 = AddPage(QStringLiteral("翻译方向"), QStringLiteral("设置默认翻译方向"));
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    Label(TabSheet1, QStringLiteral("源语言"), QRect(26, 58, 60, 22));
    cboxlangSrc = DropDownList(TabSheet1, "cboxlangSrc", languages, QRect(92, 58, 160, 22));
    Label(TabSheet1, QStringLiteral("目标语言"), QRect(26, 94, 60, 22));
    cboxlangTar = DropDownList(TabSheet1, "cboxlangTar", languages, QRect(92, 94, 160, 22));
    // activated fires only for the user's choice, so filling the lists and
    // the handlers' own corrections never re-enter the direction rule.
    connect(cboxlangSrc, &QComboBox::activated, this, [this] { cboxlangSrcChange(); });
    connect(cboxlangTar, &QComboBox::activated, this, [this] { cboxlangTarChange(); });
    // A query typed in another language runs in that language's direction
    // ([cfg] AutoDirection); the direction above stays the default.
    cAutoDirection = new QCheckBox(QStringLiteral("按输入文字的语言自动切换方向"), TabSheet1);
    cAutoDirection->setObjectName(QStringLiteral("cAutoDirection"));
    cAutoDirection->setToolTip(QStringLiteral("例如设为英文→中文时输入“学习”，按中文→英文查询；设置的方向不变"));
    cAutoDirection->setGeometry(26, 118, 250, 20);
    // The selection popup ([capture] Selection), its own switch apart from
    // the screen-capture page.
    cSelection = new QCheckBox(QStringLiteral("划词翻译：选中文字即在鼠标旁显示译文"), TabSheet1);
    cSelection->setObjectName(QStringLiteral("cSelection"));
    cSelection->setGeometry(26, 140, 250, 22);
    cCloseToTray = new QCheckBox(QStringLiteral("关闭主窗口时留在托盘，划词翻译继续工作"), TabSheet1);
    cCloseToTray->setObjectName(QStringLiteral("cCloseToTray"));
    cCloseToTray->setGeometry(26, 166, 262, 22);
    lblCloseNote = new QLabel(TabSheet1);
    lblCloseNote->setObjectName(QStringLiteral("lblCloseNote"));
    lblCloseNote->setWordWrap(true);
    lblCloseNote->setGeometry(26, 192, 250, 48);
    lblCloseNote->setStyleSheet(QStringLiteral("color: #a05a00;"));
    connect(cSelection, &QCheckBox::toggled, this, [this] { ShowCloseNote(); });
    connect(cCloseToTray, &QCheckBox::toggled, this, [this] { ShowCloseNote(); });
    // The close-to-tray box is hidden and the selection box disabled, yet FormCreate still fills
    // both and FormClose still compares them, so the stored choices survive OK unchanged. The note
    // added below uses the place of the hidden box, at y 166.
    if (QGuiApplication::platformName() == u"wayland") {
        // Nothing to keep working there once the window is closed.
        cCloseToTray->hide();
        lblCloseNote->hide();
        // Other programs' selections cannot be watched there.
        cSelection->setEnabled(false);
        auto *note = new QLabel(QStringLiteral("Wayland 下无法读取其他程序中选中的文字；"
                                               "请为命令 pellora --selection 设置一个快捷键。"),
                                TabSheet1);
        note->setObjectName(QStringLiteral("lblSelectionWayland"));
        note->setWordWrap(true);
        note->setGeometry(26, 166, 250, 48);
    }
    BuildOcrLanguages();

    TabSheet2 = AddPage(QStringLiteral("词典搜索"), QStringLiteral("设置词典搜索引擎"));
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    clstDict = AddCheckList(TabSheet2, "clstDict");
    TabSheet3 = AddPage(QStringLiteral("文本翻译"), QStringLiteral("设置文本翻译引擎"));
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    clstText = AddCheckList(TabSheet3, "clstText");
    BuildEngineFields();
    // Goes in before TabSheet4 because btnExam has tag 3 and btnWeb tag 4. With the two AddPage
    // calls swapped, each button would open the other's page.
    TabSheet5 = AddPage(QStringLiteral("单词例句"), QStringLiteral("设置例句搜索引擎"));
    TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
    clstExam = AddCheckList(TabSheet5, "clstExam");

    TabSheet4 = AddPage(QStringLiteral("网页搜索"), QStringLiteral("设置默认网页搜索引擎"));
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    Label(TabSheet4, QStringLiteral("网页搜索"), QRect(26, 58, 60, 22));
    // Made from the engine table, so a stored "必应" is found and kept.
    QStringList engineNames;
    for (const TSearchEngine &engine : SearchEngines) engineNames << engine.Name;
    cboxEngine = DropDownList(TabSheet4, "cboxEngine", engineNames, QRect(92, 58, 160, 22));

    TabSheet6 = AddPage(QStringLiteral("划词取词"), QString());
    TabSheet6->setObjectName(QStringLiteral("TabSheet6"));
    cQuci = new QCheckBox(QStringLiteral("启用屏幕取词"), TabSheet6);
    cQuci->setObjectName(QStringLiteral("cQuci"));
    cQuci->setGeometry(26, 20, 240, 22);
    cHuaci = new QCheckBox(QStringLiteral("启用屏幕划词"), TabSheet6);
    cHuaci->setObjectName(QStringLiteral("cHuaci"));
    cHuaci->setGeometry(26, 50, 240, 22);

    // The first call appends page 6 and the second pages 7 and 8, matching the tags of their
    // buttons, so the two calls cannot change places.
    BuildWordsPage();
    BuildUserDictsPages();
}

void TfConfig::BuildUserDictsPages() {
    btnUserDicts = AddPageButton(QStringLiteral("我的词典"), 7);
    btnUserDicts->setObjectName(QStringLiteral("btnUserDicts"));
    // Tag 7 alone would put the button at y 211. It is moved to y 151, and the next one to y 181,
    // to follow the words button without a gap; the tags stay, as they number the pages.
    btnUserDicts->setGeometry(1, 1 + 30 * 5, 116, 30);
    btnDictServer = AddPageButton(QStringLiteral("DICT 服务器"), 8);
    btnDictServer->setObjectName(QStringLiteral("btnDictServer"));
    btnDictServer->setGeometry(1, 1 + 30 * 6, 116, 30);
    TabSheet8 = AddPage(QStringLiteral("我的词典"), QStringLiteral("设置我的词典"));
    TabSheet8->setObjectName(QStringLiteral("TabSheet8"));
    TabSheet9 = AddPage(QStringLiteral("DICT 服务器"), QStringLiteral("设置 DICT 服务器"));
    TabSheet9->setObjectName(QStringLiteral("TabSheet9"));
    UserDicts = new TUserDictsPage(TabSheet8, TabSheet9);
}

void TfConfig::BuildWordsPage() {
    btnWords = AddPageButton(QStringLiteral("发音与单词本"), 6);
    btnWords->setObjectName(QStringLiteral("btnWords"));
    // In the place below 单词例句 that the hidden buttons leave free.
    btnWords->setGeometry(1, 1 + 30 * 4, 116, 30);
    TabSheet7 = AddPage(QStringLiteral("发音与单词本"), QStringLiteral("设置发音与单词本"));
    TabSheet7->setObjectName(QStringLiteral("TabSheet7"));
    SetBold(Label(TabSheet7, QStringLiteral("朗读"), QRect(14, 46, 100, 20)), true);
    Label(TabSheet7, QStringLiteral("声音"), QRect(26, 68, 50, 22));
    cboxVoice = new QComboBox(TabSheet7);
    cboxVoice->setObjectName(QStringLiteral("cboxVoice"));
    cboxVoice->setGeometry(80, 68, 196, 22);
    // The automatic choice carries an empty string as its data, the same value that an unset voice
    // has, so findData in FormCreate lands on this row for it.
    cboxVoice->addItem(QStringLiteral("自动（按文字的语言）"), QString());
    Label(TabSheet7, QStringLiteral("语速"), QRect(26, 96, 50, 22));
    sldRate = new QSlider(Qt::Horizontal, TabSheet7);
    sldRate->setObjectName(QStringLiteral("sldRate"));
    sldRate->setRange(TSpeechSettings::MinRate, TSpeechSettings::MaxRate);
    sldRate->setPageStep(2);
    sldRate->setGeometry(80, 96, 150, 22);
    lblRate = Label(TabSheet7, QString(), QRect(236, 96, 40, 22));
    // Zero is shown as a word and other values with their sign, so 3 gives "+3" and -10 gives
    // "-10".
    connect(sldRate, &QSlider::valueChanged, this,
            [this](int v) { lblRate->setText(v == 0 ? QStringLiteral("正常") : QString::asprintf("%+d", v)); });
    btnVoiceTry = new QPushButton(QStringLiteral("试听"), TabSheet7);
    btnVoiceTry->setObjectName(QStringLiteral("btnVoiceTry"));
    btnVoiceTry->setAutoDefault(false);
    btnVoiceTry->setGeometry(80, 124, 60, 22);
    connect(btnVoiceTry, &QPushButton::clicked, this, &TfConfig::btnVoiceTryClick);
    lblVoiceNote = Label(TabSheet7, QString(), QRect(26, 150, 250, 32));
    lblVoiceNote->setObjectName(QStringLiteral("lblVoiceNote"));
    lblVoiceNote->setWordWrap(true);
    lblVoiceNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    SetBold(Label(TabSheet7, QStringLiteral("Anki（AnkiConnect）"), QRect(14, 190, 200, 20)), true);
    const auto field = [this](const QString &label, const char *name, int y) {
        Label(TabSheet7, label, QRect(26, y, 54, 22));
        auto *edit = new QLineEdit(TabSheet7);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setGeometry(80, y, 196, 22);
        return edit;
    };
    edtAnkiAddress = field(QStringLiteral("地址"), "edtAnkiAddress", 212);
    // The placeholder shows what a blank field really leads to: FormClose starts from the defaults
    // of TAnkiFields and replaces only those whose field has text.
    edtAnkiAddress->setPlaceholderText(TAnkiFields().Address);
    edtAnkiDeck = field(QStringLiteral("牌组"), "edtAnkiDeck", 240);
    edtAnkiDeck->setPlaceholderText(TAnkiFields().Deck);
    edtAnkiNoteType = field(QStringLiteral("笔记类型"), "edtAnkiNoteType", 268);
    edtAnkiNoteType->setPlaceholderText(TAnkiFields().NoteType);
    cAnkiAutoSend = new QCheckBox(QStringLiteral("收藏单词后自动发送到 Anki"), TabSheet7);
    cAnkiAutoSend->setObjectName(QStringLiteral("cAnkiAutoSend"));
    cAnkiAutoSend->setGeometry(26, 298, 250, 22);
}

// Asks the speech service for its voices once in the dialog's life and then runs `then`, which may
// be empty. The first call returns before the answer is there; `then` runs from the callback.
void TfConfig::ListVoices(std::function<void()> then) {
    if (FVoicesListed) {
        if (then) then();
        return;
    }
    // Set when the question is asked, not when it is answered. A second call in between runs its
    // `then` at once with the voices listed so far, and a failed request is not repeated by this
    // dialog.
    FVoicesListed = true;
    lblVoiceNote->setText(QStringLiteral("正在向语音服务询问声音…"));
    // The answer may arrive after the dialog has been destroyed. The QPointer is null by then and
    // the callback returns, where a captured `this` would dangle.
    QPointer<TfConfig> self(this);
    const QStringList codes{QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("ja"), QStringLiteral("ko")};
    pellora::speech::TSpeech::Instance().Voices(codes, [self, codes, then](const QHash<QString, QStringList> &voices,
                                                                           const QString &why) {
        if (!self) return;
        const QStringList names{QStringLiteral("英文"), QStringLiteral("中文"), QStringLiteral("日文"),
                                QStringLiteral("韩文")};
        int found = 0;
        for (int i = 0; i < codes.size(); ++i)
            for (const QString &voice : voices.value(codes[i])) {
                // A voice can be in the box already, either because another language listed it too
                // or because FormCreate added it as the stored voice. It must not appear twice.
                if (self->cboxVoice->findData(voice) >= 0) continue;
                self->cboxVoice->addItem(names[i] + QStringLiteral("：") + voice, voice);
                // A row carries two values: the voice itself as its normal data, which is saved
                // and spoken, and the language code under UserRole + 1, by which btnVoiceTryClick
                // chooses its sentence.
                self->cboxVoice->setItemData(self->cboxVoice->count() - 1, codes[i], Qt::UserRole + 1);
                ++found;
            }
        if (!why.isEmpty())
            self->lblVoiceNote->setText(QStringLiteral("无法朗读：") + why);
        else if (!found)
            self->lblVoiceNote->setText(QStringLiteral("语音服务没有可用的声音（可安装 espeak-ng）。"));
        else
            self->lblVoiceNote->clear();
        const int at = self->cboxVoice->findData(self->cboxVoice->currentData());
        if (at >= 0) self->cboxVoice->setCurrentIndex(at);
        if (then) then();
    });
}

void TfConfig::btnVoiceTryClick() {
    QPointer<TfConfig> self(this);
    // On the first use this waits for the list of voices; later it runs at once. The dialog is
    // tested for again inside, since it may have gone in the meantime.
    ListVoices([self] {
        if (!self) return;
        // The automatic row and a stored voice added by FormCreate have no language code, so this
        // is empty for them and the English sentence is spoken.
        const QString lang = self->cboxVoice->currentData(Qt::UserRole + 1).toString();
        QString say = QStringLiteral("Hello, this is Pellora."), in = QStringLiteral("en");
        if (lang == QLatin1String("zh"))
            say = QStringLiteral("你好，这是 Pellora。"), in = lang;
        else if (lang == QLatin1String("ja"))
            say = QStringLiteral("こんにちは"), in = lang;
        else if (lang == QLatin1String("ko"))
            say = QStringLiteral("안녕하세요"), in = lang;
        self->lblVoiceNote->setText(QStringLiteral("正在朗读…"));
        // The slider's whole steps from -10 to 10 become a rate from -1.0 to 1.0, so a setting of
        // 3 is spoken at 0.3. The voice and rate are those on screen, saved or not.
        pellora::speech::TSpeech::Instance().Speak(
            in, say, self->cboxVoice->currentData().toString(), self->sldRate->value() / 10.0,
            [self](const QString &why) {
                if (self) self->lblVoiceNote->setText(why.isEmpty() ? QString() : QStringLiteral("无法朗读：") + why);
            });
    });
}

// Fills the controls from SysCfg and the file. The members ending in Loaded keep what was read, in
// the form FormClose will compare, so a setting nobody touched compares equal and is not written.
void TfConfig::FormCreate() {
    // The page control has no tabs: only the page buttons switch pages.
    FillCheckList(clstDict, SysCfg.DictTS);
    FillCheckList(clstText, SysCfg.TextTS);
    FillCheckList(clstExam, SysCfg.ExamTS);
    // The online engines' settings as the file holds them now.
    FEngineLoaded.clear();
    const IniFile ini(SysCfg.CfgFile);
    for (const QString &line : SysCfg.TextTS) {
        const QString engine = LineName(line);
        const TOnlineEngineFields *f = OnlineEngineFields(engine);
        if (!f) continue;
        // The entry is created even when the file has none of the engine's keys, which then read
        // as empty. clstTextRowChange needs it, as it shows fields only for engines that have an
        // entry.
        auto &values = FEngineLoaded[engine];
        for (const char *key : {f->UrlKey, f->ModelKey, f->KeyKey})
            if (key)
                values[QString::fromUtf8(key)] = ini.ReadString(engine, QString::fromUtf8(key), QString()).trimmed();
    }
    // Must come before the row handler below, which reads FEngineEdited. From here on edits go
    // into that copy alone, and its differences from FEngineLoaded decide what is saved.
    FEngineEdited = FEngineLoaded;
    clstTextRowChange(clstText->currentRow());
    cboxlangSrc->setCurrentIndex(LangIndex(SysCfg.langsrc));
    cboxlangTar->setCurrentIndex(LangIndex(SysCfg.langtar));
    // MatchFixedString ignores letter case. A name the table does not have gives -1, which leaves
    // the box blank and makes FormClose keep the stored name.
    cboxEngine->setCurrentIndex(cboxEngine->findText(SysCfg.SearchEngineName, Qt::MatchFixedString));
    cQuci->setChecked(SysCfg.quci);
    cHuaci->setChecked(SysCfg.huaci);
    FSelectionLoaded = ReadCaptureSettings(SysCfg.CfgFile).Selection;
    cSelection->setChecked(FSelectionLoaded);
    FAutoDirectionLoaded = ReadAutoDirection(SysCfg.CfgFile);
    cAutoDirection->setChecked(FAutoDirectionLoaded);
    FCloseToTrayLoaded = ReadCaptureSettings(SysCfg.CfgFile).CloseToTray;
    cCloseToTray->setChecked(FCloseToTrayLoaded);
    // Called directly because toggled fires only on a change: when both boxes are loaded as
    // unticked, no signal comes and the close-to-tray box would stay enabled.
    ShowCloseNote();
    const TSpeechSettings speech = ReadSpeechSettings(SysCfg.CfgFile);
    FVoiceLoaded = speech.Voice;
    FRateLoaded = speech.Rate;
    // The voice kept stays offered even before (or without) the service's list.
    if (!FVoiceLoaded.isEmpty() && cboxVoice->findData(FVoiceLoaded) < 0) cboxVoice->addItem(FVoiceLoaded, FVoiceLoaded);
    cboxVoice->setCurrentIndex(cboxVoice->findData(FVoiceLoaded));
    sldRate->setValue(FRateLoaded);
    // Setting the slider to 0, where it already stands, sends no valueChanged, so without this
    // line the label would stay empty for the normal rate.
    lblRate->setText(FRateLoaded == 0 ? QStringLiteral("正常") : QString::asprintf("%+d", FRateLoaded));
    const TAnkiFields anki = ReadAnkiFields(SysCfg.CfgFile);
    FAnkiAddressLoaded = anki.Address;
    FAnkiDeckLoaded = anki.Deck;
    FAnkiNoteTypeLoaded = anki.NoteType;
    FAnkiAutoSendLoaded = anki.AutoSend;
    edtAnkiAddress->setText(anki.Address);
    edtAnkiDeck->setText(anki.Deck);
    edtAnkiNoteType->setText(anki.NoteType);
    cAnkiAutoSend->setChecked(anki.AutoSend);
    FOcrLanguagesLoaded = ReadOcrLanguageSetting(SysCfg.CfgFile);
    ShowOcrLanguages(FOcrLanguagesLoaded);
    UserDicts->Load(SysCfg.CfgFile);
}

void TfConfig::BuildOcrLanguages() {
    QLabel *title = Label(TabSheet1, QStringLiteral("截图翻译的识别语言"), QRect(26, 246, 250, 18));
    title->setObjectName(QStringLiteral("lblOcrLanguages"));
    cOcrFollow = new QCheckBox(QStringLiteral("跟随翻译方向（非中文一方与简体中文）"), TabSheet1);
    cOcrFollow->setObjectName(QStringLiteral("cOcrFollow"));
    cOcrFollow->setGeometry(26, 266, 250, 20);
    const QList<TOcrLanguage> &all = OcrLanguages();
    for (int i = 0; i < all.size(); ++i) {
        auto *box = new QCheckBox(all[i].Label, TabSheet1);
        box->setObjectName(QStringLiteral("cOcr_") + all[i].DataName);
        box->setProperty("code", all[i].Code);
        // Three to a row under the switch, the middle column wide enough
        // for 日本語（縦書き）.
        static const int left[] = {26, 98, 218}, width[] = {72, 118, 70};
        // The fifth box (i = 4) falls in the middle column of the second row: x 98, y 290 + 22 =
        // 312, width 118.
        box->setGeometry(left[i % 3], 290 + (i / 3) * 22, width[i % 3], 20);
        // Debian package names cannot contain an underscore, while the data names do: chi_sim
        // becomes tesseract-ocr-chi-sim.
        box->setToolTip(QStringLiteral("需要 Debian 软件包 tesseract-ocr-") + QString(all[i].DataName).replace('_', '-'));
        cOcrLanguages.append(box);
    }
    const auto follow = [this] {
        for (QCheckBox *b : std::as_const(cOcrLanguages)) b->setEnabled(!cOcrFollow->isChecked());
    };
    // Ticking this box only disables the language boxes and leaves their ticks, so the earlier
    // choice is back when it is unticked.
    connect(cOcrFollow, &QCheckBox::toggled, this, follow);
    // With the last language unticked nothing would be read: the direction's
    // languages take over.
    for (QCheckBox *b : std::as_const(cOcrLanguages))
        connect(b, &QCheckBox::toggled, this, [this] {
            if (!cOcrFollow->isChecked() && OcrLanguagesChoice().isEmpty()) cOcrFollow->setChecked(true);
        });
}

void TfConfig::ShowOcrLanguages(const QString &setting) {
    const QStringList codes = OcrLanguageCodesIn(setting);
    for (QCheckBox *b : std::as_const(cOcrLanguages)) b->setChecked(codes.contains(b->property("code").toString()));
    // Has to follow the language boxes. Changing those can leave none ticked for a moment, and
    // their handler then ticks cOcrFollow; this line sets the final state from the setting itself.
    cOcrFollow->setChecked(codes.isEmpty());
    // Repeated here because toggled stays silent when cOcrFollow already had this state.
    for (QCheckBox *b : std::as_const(cOcrLanguages)) b->setEnabled(!cOcrFollow->isChecked());
}

// Gives the setting as it would be written: empty for following the direction, otherwise the
// ticked codes in the order of the boxes, so ticking a and b gives "a+b" whichever came first.
QString TfConfig::OcrLanguagesChoice() const {
    if (cOcrFollow->isChecked()) return QString();
    QStringList codes;
    for (const QCheckBox *b : cOcrLanguages)
        if (b->isChecked()) codes << b->property("code").toString();
    return codes.join('+');
}

void TfConfig::ShowCloseNote() {
    // Without a tray the window cannot be kept there: closing it ends the
    // program, and the popup with it.
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    // Staying in the tray serves only the selection popup, so the box needs both a tray and that
    // switch. Disabling it keeps its tick, and the stored choice is not lost.
    cCloseToTray->setEnabled(tray && cSelection->isChecked());
    if (!tray && cSelection->isChecked())
        lblCloseNote->setText(QStringLiteral("没有可用的系统托盘：关闭主窗口将退出 Pellora，划词翻译也随之停止。"
                                             "请最小化主窗口，而不要关闭它。"));
    else
        lblCloseNote->clear();
}

// Also called by ShowConfigDialog to open the first page, when CurPageButton is still null and
// there is no button to reset.
void TfConfig::btnFangxiangClick(QObject *Sender) {
    auto *button = qobject_cast<QPushButton *>(Sender);
    if (!button) return;
    if (CurPageButton) {
        SetBold(CurPageButton, false);
        CurPageButton->setProperty("current", false);
        // A style sheet does not follow a changed dynamic property by itself. Polishing makes the
        // rule for current="true" be evaluated again, here to remove the highlight and below to
        // set it.
        CurPageButton->style()->polish(CurPageButton);
    }
    CurPageButton = button;
    SetBold(CurPageButton, true);
    CurPageButton->setProperty("current", true);
    CurPageButton->style()->polish(CurPageButton);
    PageCtrl->setCurrentIndex(button->property(kTag).toInt());
    // The voices and the user's dictionaries are asked for only when their page is opened, so a
    // dialog opened for another page does not start that work.
    if (button == btnWords) ListVoices();
    if (button == btnUserDicts) UserDicts->Shown();
}

// The source was just chosen, so it is the target that gives way. Choosing row 0 while the target
// is 0 moves the target to 1; choosing 2 while the target is 2 moves it to 0. Choosing 2 while the
// target is 3 is caught by the last rule, which also gives 0.
void TfConfig::cboxlangSrcChange() {
    const int src = cboxlangSrc->currentIndex();
    if (cboxlangTar->currentIndex() == src) cboxlangTar->setCurrentIndex(src == 0 ? 1 : 0);
    // One side is always Chinese: the other side moves there, quietly.
    if (cboxlangSrc->currentIndex() != 0 && cboxlangTar->currentIndex() != 0) cboxlangTar->setCurrentIndex(0);
}

// The mirror case: the source gives way. Target 0 with source 0 makes the source 1. Target 2 with
// source 2 first makes the source 1, and the next line then brings it to 0, since neither side
// would be Chinese.
void TfConfig::cboxlangTarChange() {
    const int tar = cboxlangTar->currentIndex();
    if (cboxlangSrc->currentIndex() == tar) cboxlangSrc->setCurrentIndex(tar == 1 ? 0 : 1);
    if (cboxlangSrc->currentIndex() != 0 && cboxlangTar->currentIndex() != 0) cboxlangSrc->setCurrentIndex(0);
}

// Tells done whether the dialog may close. Cancelling is always allowed and writes nothing. On OK
// the dictionaries page is checked before SysCfg is touched, then the choices go into SysCfg and
// from there, with the separate settings, into the file.
bool TfConfig::FormClose(int r) {
    if (r != QDialog::Accepted) return true;
    // A choice that cannot be kept as it stands keeps the dialog open, nothing written.
    if (const QString why = UserDicts->Check(); !why.isEmpty()) {
        ShowError(why);
        return false;
    }
    SysCfg.langsrc = SelectedLangCode(cboxlangSrc, SysCfg.langsrc);
    SysCfg.langtar = SelectedLangCode(cboxlangTar, SysCfg.langtar);
    // A stored name the list does not offer stays as it is rather than being
    // replaced by nothing.
    if (cboxEngine->currentIndex() >= 0) SysCfg.SearchEngineName = cboxEngine->currentText();
    SelectSearchEngine(SysCfg);
    ApplyCheckList(clstDict, SysCfg.DictTS);
    ApplyCheckList(clstText, SysCfg.TextTS);
    ApplyCheckList(clstExam, SysCfg.ExamTS);
    SysCfg.quci = cQuci->isChecked();
    SysCfg.huaci = cHuaci->isChecked();
    try {
        SaveSysCfg(SysCfg);
        SaveEngineFields();
        // The pattern for the blocks below: write only what differs, and update the loaded value
        // only after the write has returned. If a later write throws, pressing OK again skips the
        // settings that are already in the file.
        if (cSelection->isChecked() != FSelectionLoaded) {
            WriteCaptureSelection(SysCfg.CfgFile, cSelection->isChecked());
            FSelectionLoaded = cSelection->isChecked();
        }
        if (cCloseToTray->isChecked() != FCloseToTrayLoaded) {
            WriteCaptureCloseToTray(SysCfg.CfgFile, cCloseToTray->isChecked());
            FCloseToTrayLoaded = cCloseToTray->isChecked();
        }
        if (cAutoDirection->isChecked() != FAutoDirectionLoaded) {
            WriteAutoDirection(SysCfg.CfgFile, cAutoDirection->isChecked());
            FAutoDirectionLoaded = cAutoDirection->isChecked();
        }
        // Written only when changed, so that a file without them stays so.
        const TSpeechSettings speech{cboxVoice->currentData().toString(), sldRate->value()};
        if (speech != TSpeechSettings{FVoiceLoaded, FRateLoaded}) {
            WriteSpeechSettings(SysCfg.CfgFile, speech);
            FVoiceLoaded = speech.Voice;
            FRateLoaded = speech.Rate;
        }
        // Starts out with the defaults, and the loop replaces only those whose field is not blank.
        // Emptying the deck field and pressing OK thus stores the default deck.
        TAnkiFields anki;
        for (auto [edit, value] : {std::pair{edtAnkiAddress, &anki.Address}, std::pair{edtAnkiDeck, &anki.Deck},
                                   std::pair{edtAnkiNoteType, &anki.NoteType}})
            if (!edit->text().trimmed().isEmpty()) *value = edit->text().trimmed();
        anki.AutoSend = cAnkiAutoSend->isChecked();
        if (anki != TAnkiFields{FAnkiAddressLoaded, FAnkiDeckLoaded, FAnkiNoteTypeLoaded, FAnkiAutoSendLoaded}) {
            WriteAnkiFields(SysCfg.CfgFile, anki);
            FAnkiAddressLoaded = anki.Address;
            FAnkiDeckLoaded = anki.Deck;
            FAnkiNoteTypeLoaded = anki.NoteType;
            FAnkiAutoSendLoaded = anki.AutoSend;
        }
        // A setting the dialog shows the same way (another spelling, a
        // language it does not offer) stays as it was written.
        const QString ocr = OcrLanguagesChoice();
        if (ocr != OcrLanguageCodesIn(FOcrLanguagesLoaded).join('+')) {
            WriteOcrLanguageSetting(SysCfg.CfgFile, ocr);
            FOcrLanguagesLoaded = ocr;
        }
        // The returned message is not needed here, because Check has already found nothing to
        // report; a failed write arrives as the exception caught below.
        UserDicts->Save(SysCfg.CfgFile);
    } catch (const EFileError &e) {
        // Stay open so the user can fix the file and press OK again, or cancel.
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

TfConfig::~TfConfig() {
    // A test still under way ends at once; its outcome has nobody to go to.
    for (auto &t : FTrials) t.Cancel->store(true);
    // All threads were told to stop before the first join, so they wind down side by side. The
    // joins are needed because the jobs use `this`, and because destroying a std::thread that is
    // still joinable ends the program.
    for (auto &t : FTrials)
        if (t.Worker.joinable()) t.Worker.join();
}

// Needs TabSheet3 and clstText, and must run before FormCreate calls clstTextRowChange. The list
// shrinks from 292 to 124 pixels and ends at y 172, the panel starts at y 178, and it stays hidden
// until an engine with fields is selected.
void TfConfig::BuildEngineFields() {
    // The list makes room for the selected engine's settings below it.
    clstText->setGeometry(14, 48, 262, 124);
    pnlTextEngine = new QFrame(TabSheet3);
    pnlTextEngine->setObjectName(QStringLiteral("pnlTextEngine"));
    pnlTextEngine->setGeometry(14, 178, 262, 170);
    auto row = [this](const QString &label, const char *name, int y, QLabel *&l, QLineEdit *&e) {
        l = Label(pnlTextEngine, label, QRect(0, y, 46, 22));
        e = new QLineEdit(pnlTextEngine);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(48, y, 214, 22);
        // textEdited fires only for the user's typing. When clstTextRowChange fills the fields one
        // after another with setText, no half-filled state is written back to FEngineEdited.
        connect(e, &QLineEdit::textEdited, this, [this] { EngineFieldEdited(); });
    };
    row(QStringLiteral("地址"), "edtEngineUrl", 0, lblEngineUrl, edtEngineUrl);
    row(QStringLiteral("模型"), "edtEngineModel", 28, lblEngineModel, edtEngineModel);
    FModelCompleter = new QCompleter(new QStringListModel(this), this);
    FModelCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    FModelCompleter->setFilterMode(Qt::MatchContains);
    edtEngineModel->setCompleter(FModelCompleter);
    // Comes on Enter or when the field loses focus and not on each keystroke, so a server is not
    // asked about an address still being typed.
    connect(edtEngineUrl, &QLineEdit::editingFinished, this, [this] { ListServerModels(); });
    row(QStringLiteral("密钥"), "edtEngineKey", 56, lblEngineKey, edtEngineKey);
    edtEngineKey->setEchoMode(QLineEdit::Password);
    btnEngineTest = new QPushButton(QStringLiteral("测试"), pnlTextEngine);
    btnEngineTest->setObjectName(QStringLiteral("btnEngineTest"));
    btnEngineTest->setGeometry(48, 86, 60, 24);
    btnEngineTest->setAutoDefault(false);
    connect(btnEngineTest, &QPushButton::clicked, this, [this] { btnEngineTestClick(); });
    lblEngineTest = Label(pnlTextEngine, QString(), QRect(48, 114, 214, 54));
    lblEngineTest->setObjectName(QStringLiteral("lblEngineTest"));
    lblEngineTest->setWordWrap(true);
    lblEngineTest->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The text shown here comes from a server. As plain text, any markup in it is displayed
    // literally instead of being interpreted.
    lblEngineTest->setTextFormat(Qt::PlainText);
    lblEngineTest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pnlTextEngine->hide();
    connect(clstText, &QListWidget::currentRowChanged, this, [this](int row) { clstTextRowChange(row); });
}

// Shows the fields of the selected engine with the values as edited so far, so switching between
// engines loses nothing. Row -1, or an engine without an entry in the table, clears FShownEngine
// and hides the panel.
void TfConfig::clstTextRowChange(int row) {
    const QString engine = row >= 0 && row < clstText->count() ? clstText->item(row)->text() : QString();
    const TOnlineEngineFields *f = OnlineEngineFields(engine);
    if (!f || !FEngineEdited.contains(engine)) {
        FShownEngine.clear();
        pnlTextEngine->hide();
        return;
    }
    FShownEngine = engine;
    const auto &values = FEngineEdited[engine];
    edtEngineUrl->setText(values.value(QString::fromUtf8(f->UrlKey)));
    edtEngineUrl->setPlaceholderText(QString::fromUtf8(f->UrlHint));
    const bool second = f->ModelKey != nullptr;
    lblEngineModel->setVisible(second);
    edtEngineModel->setVisible(second);
    // The key row closes up when there is no second field.
    const int keyTop = second ? 56 : 28;
    lblEngineKey->move(lblEngineKey->x(), keyTop);
    edtEngineKey->move(edtEngineKey->x(), keyTop);
    if (second) {
        lblEngineModel->setText(QString::fromUtf8(f->ModelLabel));
        edtEngineModel->setText(values.value(QString::fromUtf8(f->ModelKey)));
    } else {
        edtEngineModel->clear();
    }
    edtEngineKey->setText(values.value(QString::fromUtf8(f->KeyKey)));
    lblEngineTest->clear();
    ++FTrialId;  // an earlier engine's test outcome does not belong here
    // A test still running had disabled the button. Its outcome is now dropped by the changed
    // number, so nothing else would enable the button again.
    btnEngineTest->setEnabled(true);
    pnlTextEngine->show();
    ListServerModels();
}

std::vector<std::string> TfConfig::LocalModelServers = pellora::text::LocalModelServers();

// Runs the job on a new thread and keeps the thread in FTrials until the destructor joins it. A
// job must not touch the controls; it takes copies of what it needs and reports back with a queued
// invokeMethod. It should look at the cancel flag around slow calls, since the destructor waits
// for it.
void TfConfig::RunInBackground(std::function<void(const std::atomic<bool> *cancel)> job) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own share of the flag, so the bare pointer given to the job stays valid
    // until the job ends.
    std::thread worker([cancel, job = std::move(job)] { job(cancel.get()); });
    FTrials.push_back({cancel, std::move(worker)});
}

// Fetches the model names for the completer of the model field. The number is raised first, even
// if nothing is asked afterwards, so that an answer still on its way for another engine or address
// is dropped.
void TfConfig::ListServerModels() {
    const int id = ++FModelsId;
    // Emptied at once, so that the models of the previous address are not offered while the new
    // answer is awaited or when none comes.
    static_cast<QStringListModel *>(FModelCompleter->model())->setStringList({});
    if (FShownEngine != QString::fromUtf8(pellora::text::kModelEngine)) return;
    // Address and key are read here, on the dialog's thread, and passed on as copies, because the
    // job may not read the controls.
    const std::string url = edtEngineUrl->text().trimmed().toStdString();
    const std::string key = edtEngineKey->text().trimmed().toStdString();
    // A server on this machine is asked on its own; a hosted service only
    // when the test button is pressed.
    if (!url.empty() && !IsLoopbackUrl(edtEngineUrl->text().trimmed())) return;
    const std::vector<std::string> local = LocalModelServers;
    RunInBackground([this, id, url, key, local](const std::atomic<bool> *cancel) {
        // No address yet: a server on this machine may be running.
        const std::string found = url.empty() ? pellora::text::FindModelServer(local, cancel) : std::string();
        const std::string base = url.empty() ? found : url;
        // With no server found, or after a cancel, the job ends without reporting; the list was
        // already emptied when the request began.
        if (base.empty() || cancel->load()) return;
        const auto list = pellora::text::ListModels(base, key, cancel);
        if (cancel->load()) return;
        QStringList models;
        for (const auto &m : list.Models) models << QString::fromStdString(m);
        // Back on the dialog's thread; dropped if the dialog is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, id, found, models] {
                // Tested again on the dialog's thread: a newer request may have started, or
                // another engine been selected, while the server was answering.
                if (id != FModelsId || FShownEngine != QString::fromUtf8(pellora::text::kModelEngine)) return;
                // The found address is used only if the field is still empty, as the user may have
                // typed one during the search.
                if (!found.empty() && edtEngineUrl->text().trimmed().isEmpty()) {
                    edtEngineUrl->setText(QString::fromStdString(found));
                    // setText does not send textEdited, so the found address has to be carried
                    // into FEngineEdited by hand; otherwise OK would not save it.
                    EngineFieldEdited();
                }
                static_cast<QStringListModel *>(FModelCompleter->model())->setStringList(models);
                edtEngineModel->setPlaceholderText(
                    models.isEmpty() ? QString()
                                     : QStringLiteral("服务器提供 %1 个模型，如 %2").arg(models.size()).arg(models[0]));
            },
            Qt::QueuedConnection);
    });
}

// Copies the visible fields into FEngineEdited, in memory only; the file changes on OK. The model
// field is left out for an engine without a second key, where it is hidden and empty.
void TfConfig::EngineFieldEdited() {
    const TOnlineEngineFields *f = OnlineEngineFields(FShownEngine);
    if (!f) return;
    auto &values = FEngineEdited[FShownEngine];
    values[QString::fromUtf8(f->UrlKey)] = FieldValue(edtEngineUrl->text());
    if (f->ModelKey) values[QString::fromUtf8(f->ModelKey)] = FieldValue(edtEngineModel->text());
    values[QString::fromUtf8(f->KeyKey)] = FieldValue(edtEngineKey->text());
}

// Tries the engine with the settings as they stand on screen, without saving them. The section is
// read from the file first and the edited values are laid over it.
void TfConfig::btnEngineTestClick() {
    if (FShownEngine.isEmpty()) return;
    EngineFieldEdited();
    // The section's other settings (a prompt, a time-out) as in the file,
    // the shown fields as edited.
    std::map<std::string, std::string> settings;
    const IniFile ini(SysCfg.CfgFile);
    for (const QString &key : ini.ReadSection(FShownEngine))
        settings[key.toStdString()] = ini.ReadString(FShownEngine, key, QString()).toStdString();
    const auto &values = FEngineEdited[FShownEngine];
    // The settings map tells letter case apart, so a key spelled otherwise in the file would stay
    // beside the edited one. With "apikey" in the file and "ApiKey" edited, the first is erased
    // before the second is stored, and the engine sees one value.
    for (auto it = values.begin(); it != values.end(); ++it) {
        for (auto s = settings.begin(); s != settings.end();)  // keys match without letter case
            s = QString::fromStdString(s->first).compare(it.key(), Qt::CaseInsensitive) == 0 ? settings.erase(s)
                                                                                             : std::next(s);
        settings[it.key().toStdString()] = it.value().toStdString();
    }
    // Cancels everything in FTrials, so a model list still being fetched is given up as well as an
    // earlier test.
    for (auto &t : FTrials) t.Cancel->store(true);
    const int id = ++FTrialId;
    lblEngineTest->setStyleSheet(QString());
    lblEngineTest->setText(QStringLiteral("正在测试..."));
    btnEngineTest->setEnabled(false);
    const std::string engine = FShownEngine.toStdString();
    // The language model's test names the model and how soon it spoke.
    const bool model = engine == pellora::text::kModelEngine;
    const QString modelName = edtEngineModel->text().trimmed();
    RunInBackground([this, id, engine, settings, model, modelName](const std::atomic<bool> *cancel) {
        // A fixed word is translated from the language of row 1 into Chinese, row 0, whatever
        // direction the dialog shows.
        auto r = pellora::text::TryOnlineEngine(engine, settings, "hello", LangCodes[1], LangCodes[0], cancel);
        if (cancel->load()) return;
        if (r.Ok && model)
            r.Text += QStringLiteral("（模型 %1，首字 %2 毫秒）").arg(modelName).arg(r.FirstWordsMs).toStdString();
        // Back on the dialog's thread; dropped if the dialog is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, id, r] {
                // Another test was started, or another engine selected, since this one began; the
                // button and the label now belong to that.
                if (id != FTrialId) return;
                btnEngineTest->setEnabled(true);
                lblEngineTest->setStyleSheet(r.Ok ? QStringLiteral("color: #1a7f37;")
                                                  : QStringLiteral("color: #c0392b;"));
                lblEngineTest->setText(r.Ok ? QStringLiteral("译文：") + QString::fromStdString(r.Text)
                                            : QStringLiteral("失败：") + QString::fromStdString(r.Error));
            },
            Qt::QueuedConnection);
    });
}

// Writes the engine values that differ from the loaded ones. The first loop looks at the keys of
// all engines, changed or not, because one stored key is enough to make the whole file private.
void TfConfig::SaveEngineFields() {
    bool holdsKey = false;
    for (auto e = FEngineEdited.begin(); e != FEngineEdited.end(); ++e)
        if (const TOnlineEngineFields *f = OnlineEngineFields(e.key()))
            holdsKey = holdsKey || !e.value().value(QString::fromUtf8(f->KeyKey)).isEmpty();
    bool changed = false;
    for (auto e = FEngineEdited.begin(); e != FEngineEdited.end(); ++e)
        changed = changed || e.value() != FEngineLoaded.value(e.key());
    // Without an edit neither the file's rights nor its contents are touched.
    if (!changed) return;
    if (holdsKey) {
        // A file holding a key is for its owner's eyes only. Rights are only
        // taken away here, never given: the rewrite keeps them.
        QFile file(SysCfg.CfgFile);
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                               QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        // Done before the values are written, so a new key does not reach a file others can read.
        // The mask can only remove bits: mode 644 becomes 600, and 400 stays 400.
        if (file.exists()) file.setPermissions(file.permissions() & ownerOnly);
    }
    IniFile ini(SysCfg.CfgFile);
    for (auto e = FEngineEdited.begin(); e != FEngineEdited.end(); ++e) {
        const auto &loaded = FEngineLoaded[e.key()];
        // Comparing value by value keeps the file free of empty entries: a key that was absent
        // loaded as empty, and if it is still empty it is not written.
        for (auto v = e.value().begin(); v != e.value().end(); ++v)
            if (v.value() != loaded.value(v.key())) ini.WriteString(e.key(), v.key(), v.value());
    }
    // Reached only when no write has thrown. After a failure the old copy stays, so the next OK
    // finds the difference again.
    FEngineLoaded = FEngineEdited;
}

// OK, Cancel and the window's close button all end here, which makes it the one place to hold the
// dialog open: returning without calling the base class leaves it on screen.
void TfConfig::done(int r) {
    if (!FormClose(r)) return;
    QDialog::done(r);
}

void TfConfig::ShowInfo(const QString &text) {
    RunMessageBox(this, QMessageBox::Information, QStringLiteral("提示"), text);
}

void TfConfig::ShowError(const QString &text) {
    RunMessageBox(this, QMessageBox::Critical, QString::fromLatin1(ApplicationTitle), text);
}

// Opens the dialog on the given page and returns once it is closed. Page 2 opens text translation;
// page 5 lies past the five buttons and opens the first page.
void ShowConfigDialog(unsigned page) {
    auto dialog = std::make_unique<TfConfig>();
    QPushButton *const buttons[] = {dialog->btnFangxiang, dialog->btnDict, dialog->btnText, dialog->btnExam,
                                    dialog->btnWeb};
    // Callers pass 0 to 4; anything else opens the first page.
    dialog->btnFangxiangClick(buttons[page < std::size(buttons) ? page : 0]);
    // Blocks until done lets the dialog close. The dialog is then destroyed on leaving the
    // function, and its destructor waits for threads still at work.
    dialog->exec();
}
