/*
 * Runs two settings pages: the list of the user's dictionaries, which the engine library finds and
 * indexes, and the form for a DICT server. Load fills FLoaded and FEdited from the settings file,
 * the handlers change FEdited, and Save writes the differences between the two. Listing and server
 * tests run on worker threads started by Ask; their reports return as queued calls on the page's
 * thread, where a generation number weeds out those of replaced requests. FFilling marks the times
 * when code, not the user, changes the list or the folder options. The destructor cancels and
 * joins the workers.
 */
#include "settings/UserDictsPage.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include <dlfcn.h>

#include <optional>

#include "enginelibs/dict/UserDictList.h"
#include "engines/EngineLibrary.h"
#include "settings/IniFile.h"

namespace {

const QString kDicts = QStringLiteral("dicts");
const QString kServer = QStringLiteral("dictserver");

// The library reads the caller's cancel word as a plain 32-bit integer.
static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t) &&
              std::atomic<std::int32_t>::is_always_lock_free);

QLabel *AddLabel(QWidget *parent, const QString &text, const QRect &geometry) {
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

QPushButton *AddButton(QWidget *parent, const QString &text, const char *name, const QRect &geometry) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Otherwise Enter typed in a field of a dialog could press this button.
    b->setAutoDefault(false);
    b->setGeometry(geometry);
    return b;
}

QLineEdit *AddEdit(QWidget *parent, const char *name, const QRect &geometry) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    return e;
}

// Empty items vanish: " a ;; b; " gives a and b.
QStringList SplitList(const QString &s) {
    QStringList out;
    for (const QString &part : s.split(u';')) {
        const QString item = part.trimmed();
        if (!item.isEmpty()) out << item;
    }
    return out;
}

// A dictionary's settings key for a name, as the library makes it.
QString KeyOf(QString name) {
    // These characters have a meaning in the settings file or in the Order list, which is joined
    // with ';'. "A;B=[x]" becomes "A_B__x_".
    for (QChar &c : name)
        if (c == u'=' || c == u';' || c == u'[' || c == u']') c = u'_';
    return name;
}

// One line of the settings file: no line breaks, no blanks around it.
QString OneLine(QString v) {
    // A break inside a value would make the rest of it a separate line when the file is read
    // again.
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return v.trimmed();
}

// "EN-de ; de-en" as "en-de;de-en"; nothing when a pair is not two language codes.
std::optional<QString> NormalLangs(const QString &text) {
    static const QRegularExpression pair(QStringLiteral("^[a-z]{2,3}-[a-z]{2,3}$"));
    QStringList pairs;
    // Lower case comes first because the pattern knows only a to z in lower case. Empty text gives
    // no pairs and so an empty string, not nullopt: a cleared field is valid and means any
    // direction.
    for (const QString &p : SplitList(text.toLower())) {
        QString compact = p;
        // SplitList trims only the ends, so "en - de" needs this to pass as "en-de".
        compact.remove(u' ');
        if (!pair.match(compact).hasMatch()) return std::nullopt;
        if (!pairs.contains(compact)) pairs << compact;
    }
    return pairs.join(u';');
}

QString StateText(const QString &state) {
    if (state == u"ready") return QStringLiteral("已索引");
    if (state == u"indexing") return QStringLiteral("索引中");
    if (state == u"failed") return QStringLiteral("失败");
    // Any other state, an empty one included, is shown as waiting.
    return QStringLiteral("待索引");
}

// What the library's callback needs to deliver a report. It travels as a plain pointer because the
// callback is a C-style function without captures; the worker's lambda shares ownership, so it
// lives until the library call returns.
struct ReportContext {
    TUserDictsPage *Page;
    int Generation;
    void (TUserDictsPage::*Fn)(const QJsonObject &, int);
    std::shared_ptr<std::atomic<std::int32_t>> Cancel;
};

}  // namespace

// Builds the widgets as children of the two pages and connects them; dictsPage owns this object.
// No settings are read and no scan is started here: Load and Shown do that.
TUserDictsPage::TUserDictsPage(QWidget *dictsPage, QWidget *serverPage) : QObject(dictsPage) {
    twDicts = new QTreeWidget(dictsPage);
    twDicts->setObjectName(QStringLiteral("twDicts"));
    twDicts->setGeometry(14, 44, 262, 140);
    twDicts->setRootIsDecorated(false);
    twDicts->setUniformRowHeights(true);
    twDicts->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("格式"), QStringLiteral("词条"),
                              QStringLiteral("状态"), QStringLiteral("文件夹")});
    twDicts->header()->setStretchLastSection(false);
    for (auto [col, width] : {std::pair{colName, 92}, {colFormat, 60}, {colEntries, 54}, {colState, 52},
                              {colFolder, 260}})
        twDicts->setColumnWidth(col, width);
    // itemChanged also fires when code sets texts or check marks, so the handler has to look at
    // FFilling.
    connect(twDicts, &QTreeWidget::itemChanged, this, &TUserDictsPage::ItemChanged);
    connect(twDicts, &QTreeWidget::currentItemChanged, this, [this] {
        // Without this guard, clearing the list in Fill would empty FSelectedKey, which Fill needs
        // to select the same dictionary again.
        if (!FFilling) ShowSelected();
    });

    btnUp = AddButton(dictsPage, QStringLiteral("上移"), "btnDictUp", QRect(14, 188, 44, 22));
    btnDown = AddButton(dictsPage, QStringLiteral("下移"), "btnDictDown", QRect(60, 188, 44, 22));
    btnRescan = AddButton(dictsPage, QStringLiteral("重新扫描"), "btnDictRescan", QRect(106, 188, 62, 22));
    connect(btnUp, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(btnDown, &QPushButton::clicked, this, [this] { Move(1); });
    connect(btnRescan, &QPushButton::clicked, this, &TUserDictsPage::Rescan);
    // In the heading's row, at its right.
    lblState = AddLabel(dictsPage, QString(), QRect(96, 12, 180, 20));
    lblState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblState->setObjectName(QStringLiteral("lblDictState"));

    AddLabel(dictsPage, QStringLiteral("语言方向"), QRect(14, 216, 52, 22));
    edtLangs = AddEdit(dictsPage, "edtDictLangs", QRect(68, 216, 208, 22));
    edtLangs->setPlaceholderText(QStringLiteral("如 en-de;de-en，留空：任何方向"));
    // textEdited fires for the user's typing but not for setText, so showing another dictionary's
    // languages does not write them back. The text is kept as typed and checked in Edited.
    connect(edtLangs, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!FSelectedKey.isEmpty()) FEdited.Langs[FSelectedKey] = text.trimmed();
    });
    lblInfo = AddLabel(dictsPage, QString(), QRect(14, 240, 262, 44));
    lblInfo->setObjectName(QStringLiteral("lblDictInfo"));
    lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblInfo->setTextFormat(Qt::PlainText);
    lblInfo->setStyleSheet(QStringLiteral("color: #55606e;"));

    AddLabel(dictsPage, QStringLiteral("其他文件夹"), QRect(14, 288, 62, 22));
    edtPaths = AddEdit(dictsPage, "edtDictPaths", QRect(76, 288, 174, 22));
    edtPaths->setPlaceholderText(QStringLiteral("以 ; 分隔"));
    // The signal also comes when the field loses focus unchanged, so the texts are compared to
    // avoid a needless scan. Before the first listing the new paths are just kept; Shown will use
    // them.
    connect(edtPaths, &QLineEdit::editingFinished, this, [this] {
        if (OneLine(edtPaths->text()) != FEdited.Paths) {
            FEdited.Paths = OneLine(edtPaths->text());
            if (FListStarted) Rescan();
        }
    });
    btnAddPath = AddButton(dictsPage, QStringLiteral("…"), "btnDictAddPath", QRect(252, 288, 24, 22));
    btnAddPath->setToolTip(QStringLiteral("添加文件夹"));
    connect(btnAddPath, &QPushButton::clicked, this, [this, dictsPage] {
        const QString dir = QFileDialog::getExistingDirectory(dictsPage->window(), QStringLiteral("添加词典文件夹"));
        // An empty name means the dialog was cancelled.
        if (dir.isEmpty()) return;
        QStringList paths = SplitList(edtPaths->text());
        if (!paths.contains(dir)) paths << dir;
        edtPaths->setText(paths.join(u';'));
        // setText does not emit editingFinished, so the edited paths are updated and the scan is
        // started by hand.
        FEdited.Paths = OneLine(edtPaths->text());
        Rescan();
    });
    cSystemFolders = new QCheckBox(QStringLiteral("包括系统安装的词典（apt 安装的）"), dictsPage);
    cSystemFolders->setToolTip(QStringLiteral("/usr/share/stardict/dic 与 /usr/share/dictd"));
    cSystemFolders->setObjectName(QStringLiteral("cDictSystemFolders"));
    cSystemFolders->setGeometry(14, 314, 268, 22);
    connect(cSystemFolders, &QCheckBox::toggled, this, [this](bool on) {
        FEdited.SystemFolders = on;
        // Load sets the box under FFilling, which keeps it from starting a scan.
        if (FListStarted && !FFilling) Rescan();
    });

    cServerOn = new QCheckBox(QStringLiteral("向 DICT 服务器（RFC 2229）查词"), serverPage);
    cServerOn->setObjectName(QStringLiteral("cServerOn"));
    cServerOn->setGeometry(26, 48, 250, 22);
    AddLabel(serverPage, QStringLiteral("服务器"), QRect(26, 80, 52, 22));
    edtServerHost = AddEdit(serverPage, "edtServerHost", QRect(80, 80, 196, 22));
    edtServerHost->setPlaceholderText(QStringLiteral("如 dict.org 或 127.0.0.1"));
    AddLabel(serverPage, QStringLiteral("端口"), QRect(26, 108, 52, 22));
    edtServerPort = AddEdit(serverPage, "edtServerPort", QRect(80, 108, 70, 22));
    edtServerPort->setPlaceholderText(QStringLiteral("2628"));
    AddLabel(serverPage, QStringLiteral("数据库"), QRect(26, 136, 52, 22));
    edtServerDatabases = AddEdit(serverPage, "edtServerDatabases", QRect(80, 136, 196, 22));
    edtServerDatabases->setPlaceholderText(QStringLiteral("留空：全部；或如 wn;gcide"));
    btnServerTest = AddButton(serverPage, QStringLiteral("测试"), "btnServerTest", QRect(80, 166, 60, 24));
    connect(btnServerTest, &QPushButton::clicked, this, &TUserDictsPage::TestServer);
    auto *note = AddLabel(serverPage,
                          QStringLiteral("服务器的释义显示在“DICT”标签页，位于我的词典之后。地址留空则不使用。"),
                          QRect(26, 290, 250, 40));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #55606e;"));
    lblServerTest = AddLabel(serverPage, QString(), QRect(80, 196, 196, 90));
    lblServerTest->setObjectName(QStringLiteral("lblServerTest"));
    lblServerTest->setWordWrap(true);
    lblServerTest->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblServerTest->setTextFormat(Qt::PlainText);
    lblServerTest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const auto enable = [this](bool on) {
        for (QWidget *w : std::initializer_list<QWidget *>{edtServerHost, edtServerPort, edtServerDatabases})
            w->setEnabled(on);
    };
    connect(cServerOn, &QCheckBox::toggled, this, enable);
    // With no row selected yet, this disables the move buttons and the language field.
    ShowSelected();
}

TUserDictsPage::~TUserDictsPage() {
    // All workers are told to stop before the first join, so that they wind down side by side. The
    // joins have to finish while the page still exists, because the callbacks hold a plain pointer
    // to it; Qt discards calls still queued for it when it is destroyed.
    for (auto &w : FWorkers) w.Cancel->store(1);
    for (auto &w : FWorkers)
        if (w.Thread.joinable()) w.Thread.join();
}

// Reads the settings into one Values, keeps it twice, as the baseline and as the working copy, and
// then shows it. Edits not yet saved are replaced.
void TUserDictsPage::Load(const QString &cfgFile) {
    FCfgFile = cfgFile;
    const IniFile ini(cfgFile);
    Values v;
    v.Paths = ini.ReadString(kDicts, QStringLiteral("Paths"), QString()).trimmed();
    // Only "0" switches this off; a missing key or any other text counts as on.
    v.SystemFolders = ini.ReadString(kDicts, QStringLiteral("SystemFolders"), QStringLiteral("1")).trimmed() != u"0";
    // Names go through KeyOf so that one written by hand matches the library's key: "My=Dict" is
    // looked for as "My_Dict".
    for (const QString &name : SplitList(ini.ReadString(kDicts, QStringLiteral("Order"), QString())))
        v.Order << KeyOf(name);
    // Apart from the three fixed names, the keys of this section belong to dictionaries: "abc=0"
    // switches abc off, and "abc.Langs" holds its languages. The suffix is six characters long, so
    // chopping six leaves "abc".
    for (const QString &key : ini.ReadSection(kDicts)) {
        if (key.endsWith(QStringLiteral(".Langs")))
            v.Langs[key.chopped(6)] = ini.ReadString(kDicts, key, QString()).trimmed();
        else if (key != u"Paths" && key != u"SystemFolders" && key != u"Order")
            v.Switch[key] = ini.ReadString(kDicts, key, QString()).trimmed() == u"0" ? QStringLiteral("0")
                                                                                      : QStringLiteral("1");
    }
    v.Host = ini.ReadString(kServer, QStringLiteral("Host"), QString()).trimmed();
    v.Port = ini.ReadString(kServer, QStringLiteral("Port"), QString()).trimmed();
    v.Databases = ini.ReadString(kServer, QStringLiteral("Databases"), QString()).trimmed();
    v.Enabled = ini.ReadString(kServer, QStringLiteral("Enabled"), QStringLiteral("1")).trimmed() == u"0"
                    ? QStringLiteral("0")
                    : QStringLiteral("1");
    // Save later compares with FLoaded, so both have to start out equal.
    FLoaded = FEdited = v;
    FFilling = true;
    edtPaths->setText(v.Paths);
    cSystemFolders->setChecked(v.SystemFolders);
    FFilling = false;
    cServerOn->setChecked(v.Enabled != u"0");
    edtServerHost->setText(v.Host);
    edtServerPort->setText(v.Port);
    edtServerDatabases->setText(v.Databases);
    // toggled stays silent when the box already had this state, so the fields are set directly as
    // well.
    for (QWidget *w : std::initializer_list<QWidget *>{edtServerHost, edtServerPort, edtServerDatabases})
        w->setEnabled(cServerOn->isChecked());
}

void TUserDictsPage::Shown() {
    // The scan waits for the first showing; later showings keep the list that is there.
    if (!FListStarted) Rescan();
}

// Starts a request on a new thread and returns at once; false means the library is not loaded or
// lacks the function, and then no report will come. Reports go to onReport on the page's thread,
// and there may be several for one request. The address of the generation counter also serves as
// the kind of request.
bool TUserDictsPage::Ask(const QJsonObject &request, int *generation,
                         void (TUserDictsPage::*onReport)(const QJsonObject &, int)) {
    const TEngineLibrary &lib = DictLibrary();
    auto proc = lib.Loaded() ? reinterpret_cast<TUserDictsProc>(dlsym(lib.Handle, kUserDictsExport)) : nullptr;
    if (!proc) return false;
    // A newer request of the kind replaces the one under way.
    for (auto &w : FWorkers)
        if (w.Kind == generation) w.Cancel->store(1);
    // The number is raised before the thread starts, so queued reports of the old request no
    // longer match: if it was 1, they carry 1 while the handler now expects 2.
    const int gen = ++*generation;
    auto cancel = std::make_shared<std::atomic<std::int32_t>>(0);
    const QByteArray bytes = QJsonDocument(request).toJson(QJsonDocument::Compact);
    auto context = std::make_shared<ReportContext>(ReportContext{this, gen, onReport, cancel});
    // The lambda holds its own copies of the request bytes and the context pointer, which keeps
    // both alive for the whole library call, even after Ask has returned.
    std::thread worker([proc, bytes, context] {
        proc(
            bytes.constData(),
            [](const char *json, void *ctx) -> std::int32_t {
                auto *c = static_cast<ReportContext *>(ctx);
                // Once cancelled, nothing more is posted and the library gets 0 instead of 1. A
                // report posted just before the cancel still arrives, which is why the handlers
                // also compare generations.
                if (c->Cancel->load()) return 0;
                // The text is copied and parsed before the callback returns, so the library's
                // buffer is not needed later. The queued call takes its values by copy for the
                // same reason: the context may be gone when it runs.
                const QJsonObject report = QJsonDocument::fromJson(QByteArray(json)).object();
                // Back on the window's thread; dropped when the page is gone by then.
                QMetaObject::invokeMethod(
                    c->Page, [page = c->Page, fn = c->Fn, report, gen = c->Generation] { (page->*fn)(report, gen); },
                    Qt::QueuedConnection);
                return 1;
            },
            context.get(), reinterpret_cast<const std::int32_t *>(context->Cancel.get()));
    });
    // The entry takes over the thread. Destroying a joinable std::thread ends the program, so an
    // entry has to be joined before it goes.
    FWorkers.push_back({cancel, std::move(worker), generation});
    return true;
}

void TUserDictsPage::Rescan() {
    // Set before the request, so a failed start counts too: Shown does not try again by itself,
    // but the button still can.
    FListStarted = true;
    FListedDone = false;
    // The request uses the edited folders, so the list shows the effect of changes that are not
    // saved yet.
    QJsonObject request{{QStringLiteral("Action"), QStringLiteral("list")},
                        {QStringLiteral("Paths"), FEdited.Paths},
                        {QStringLiteral("SystemFolders"), FEdited.SystemFolders},
                        {QStringLiteral("Index"), true}};
    if (!Ask(request, &FListGeneration, &TUserDictsPage::OnList)) {
        lblState->setText(QStringLiteral("词典库无法列出词典"));
        lblState->setStyleSheet(QStringLiteral("color: #c0392b;"));
        FListedDone = true;
        return;
    }
    lblState->setStyleSheet(QString());
    lblState->setText(QStringLiteral("正在查找词典…"));
    // Disabled only after the request has started, since it is the final report in OnList that
    // enables it again. A change of folders can still replace the running scan.
    btnRescan->setEnabled(false);
}

// Each report carries the whole list and replaces the last one. Fill then rebuilds the rows, and
// the state line shows either the progress or the final count.
void TUserDictsPage::OnList(const QJsonObject &report, int generation) {
    if (generation != FListGeneration) return;
    FList = report;
    const QJsonArray dicts = report.value(QStringLiteral("Dictionaries")).toArray();
    const QJsonArray refused = report.value(QStringLiteral("Refused")).toArray();
    const bool done = report.value(QStringLiteral("Done")).toBool();
    Fill();
    if (done) {
        QString text = dicts.isEmpty() ? QStringLiteral("未找到词典") : QStringLiteral("%1 部词典").arg(dicts.size());
        if (!refused.isEmpty()) text += QStringLiteral("，%1 个文件无法使用").arg(refused.size());
        lblState->setText(text);
        btnRescan->setEnabled(true);
        FListedDone = true;
    } else {
        int finished = 0;
        for (const auto &d : dicts) {
            const QString state = d.toObject().value(QStringLiteral("State")).toString();
            // Failed dictionaries count as finished, or the progress would stall on them.
            finished += state == u"ready" || state == u"failed";
        }
        // The number shown is the dictionary being worked on: with 2 of 5 finished it reads 3/5.
        // The minimum keeps it at 5/5 when all are finished but the final report has not come yet.
        lblState->setText(QStringLiteral("正在索引 %1/%2…").arg(std::min<int>(finished + 1, dicts.size())).arg(dicts.size()));
    }
    QStringList folders;
    for (const auto &f : report.value(QStringLiteral("Folders")).toArray()) folders << f.toString();
    edtPaths->setToolTip(QStringLiteral("查找以下文件夹（含子文件夹）：\n") + folders.join(u'\n'));
}

// Rebuilds the rows from the last report and the edited values, so an unsaved order and unsaved
// check marks outlive each new report. Dictionaries come first and refused files last; Move and
// KeyOfRow's other users rely on that.
void TUserDictsPage::Fill() {
    FFilling = true;
    twDicts->clear();
    const QJsonArray dicts = FList.value(QStringLiteral("Dictionaries")).toArray();
    // The user's order first, then the rest as found.
    std::vector<QJsonObject> rows;
    // A key in the order without a dictionary gives no row. With order b, x and a, b, c found, the
    // rows are b, a, c.
    for (const QString &key : std::as_const(FEdited.Order))
        for (const auto &d : dicts)
            if (d.toObject().value(QStringLiteral("Key")).toString() == key) rows.push_back(d.toObject());
    for (const auto &d : dicts)
        if (!FEdited.Order.contains(d.toObject().value(QStringLiteral("Key")).toString())) rows.push_back(d.toObject());
    QTreeWidgetItem *selected = nullptr;
    for (const QJsonObject &d : rows) {
        const QString key = d.value(QStringLiteral("Key")).toString();
        auto *item = new QTreeWidgetItem(twDicts);
        item->setData(colName, Qt::UserRole, key);
        item->setText(colName, d.value(QStringLiteral("Name")).toString());
        item->setText(colFormat, d.value(QStringLiteral("Format")).toString());
        // JSON numbers are doubles; going through qint64 also shows counts beyond the range of
        // int. Zero or a missing count leaves the cell empty.
        const double entries = d.value(QStringLiteral("Entries")).toDouble();
        item->setText(colEntries, entries > 0 ? QString::number(qint64(entries)) : QString());
        item->setTextAlignment(colEntries, Qt::AlignRight | Qt::AlignVCenter);
        const QString state = d.value(QStringLiteral("State")).toString();
        item->setText(colState, StateText(state));
        if (state == u"failed") item->setForeground(colState, QColor(0xc0, 0x39, 0x2b));
        item->setText(colFolder, d.value(QStringLiteral("Folder")).toString());
        item->setToolTip(colName, d.value(QStringLiteral("Path")).toString());
        item->setToolTip(colFolder, item->text(colFolder));
        item->setToolTip(colState, d.value(QStringLiteral("Problem")).toString());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // A dictionary without a switch in the settings is on.
        const QString on = FEdited.Switch.value(key, QStringLiteral("1"));
        item->setCheckState(colName, on == u"0" ? Qt::Unchecked : Qt::Checked);
        if (key == FSelectedKey) selected = item;
    }
    // Refused files get no key in the name column, and that is how other methods recognise them.
    // They have no check box either, and their reason is kept in the folder column's data for
    // ShowSelected.
    for (const auto &r : FList.value(QStringLiteral("Refused")).toArray()) {
        const QString path = r.toObject().value(QStringLiteral("Path")).toString();
        auto *item = new QTreeWidgetItem(twDicts);
        item->setText(colName, QFileInfo(path).fileName());
        item->setText(colFormat, QStringLiteral("—"));
        item->setText(colState, QStringLiteral("不可用"));
        item->setText(colFolder, QFileInfo(path).path());
        item->setData(colFolder, Qt::UserRole, r.toObject().value(QStringLiteral("Reason")).toString());
        item->setToolTip(colState, r.toObject().value(QStringLiteral("Reason")).toString());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        for (int c = colName; c <= colFolder; ++c) item->setForeground(c, QColor(0x9a, 0x4a, 0x3a));
    }
    // Selected while FFilling is still set, so that the details are brought up to date once, by
    // the call below.
    if (selected) twDicts->setCurrentItem(selected);
    FFilling = false;
    ShowSelected();
}

// Empty both for a row past the end and for a refused file, so callers can take an empty key as
// the end of the dictionaries.
QString TUserDictsPage::KeyOfRow(int row) const {
    const QTreeWidgetItem *item = twDicts->topLevelItem(row);
    return item ? item->data(colName, Qt::UserRole).toString() : QString();
}

// Brings everything that depends on the current row into line with it: FSelectedKey, the move
// buttons, the language field and the details. The field's handler stores its text under
// FSelectedKey, so the two have to change together.
void TUserDictsPage::ShowSelected() {
    const QTreeWidgetItem *item = twDicts->currentItem();
    const QString key = item ? item->data(colName, Qt::UserRole).toString() : QString();
    FSelectedKey = key;
    const int row = item ? twDicts->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)) : -1;
    btnUp->setEnabled(!key.isEmpty() && row > 0);
    // The next row must have a key, so the last dictionary cannot move down among the refused
    // files.
    btnDown->setEnabled(!key.isEmpty() && !KeyOfRow(row + 1).isEmpty());
    edtLangs->setEnabled(!key.isEmpty());
    edtLangs->setText(key.isEmpty() ? QString() : FEdited.Langs.value(key));
    if (!item) {
        lblInfo->clear();
        return;
    }
    // One line each, cut in the middle where it is too long for the page.
    const auto fit = [this](const QString &line) {
        return lblInfo->fontMetrics().elidedText(line, Qt::ElideMiddle, lblInfo->width() - 2);
    };
    if (key.isEmpty()) {  // a refused file
        // The reason may take two lines.
        lblInfo->setWordWrap(true);
        lblInfo->setText(fit(item->text(colFolder) + u'/' + item->text(colName)) + u'\n' +
                         QStringLiteral("无法使用：") + item->data(colFolder, Qt::UserRole).toString());
        lblInfo->setToolTip(item->data(colFolder, Qt::UserRole).toString());
        return;
    }
    lblInfo->setWordWrap(false);
    // The whole name (the column may cut it), then the file.
    QString info = item->text(colName);
    for (const auto &d : FList.value(QStringLiteral("Dictionaries")).toArray()) {
        const QJsonObject o = d.toObject();
        if (o.value(QStringLiteral("Key")).toString() != key) continue;
        const QString src = o.value(QStringLiteral("SourceLang")).toString(),
                      tar = o.value(QStringLiteral("TargetLang")).toString();
        if (!src.isEmpty() || !tar.isEmpty())
            info += QStringLiteral("（文件标明 %1→%2）").arg(src.isEmpty() ? QStringLiteral("?") : src,
                                                        tar.isEmpty() ? QStringLiteral("?") : tar);
        // The name column's tooltip holds the dictionary's path, put there by Fill.
        info = fit(info) + u'\n' + fit(item->toolTip(colName));
        const QString problem = o.value(QStringLiteral("Problem")).toString();
        if (!problem.isEmpty()) info += u'\n' + fit(problem);
        lblInfo->setToolTip(problem);
    }
    lblInfo->setText(info);
}

// Swaps the current dictionary with its neighbour, by being -1 or 1, and stores the result as the
// new order. From then on the order names every dictionary listed, not just those the user moved.
void TUserDictsPage::Move(int by) {
    const QTreeWidgetItem *item = twDicts->currentItem();
    if (!item) return;
    const int row = twDicts->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item));
    QStringList keys;
    // Stops at the first row without a key, so keys matches the dictionary rows one to one and a
    // row number is also an index into it.
    for (int i = 0; i < twDicts->topLevelItemCount() && !KeyOfRow(i).isEmpty(); ++i) keys << KeyOfRow(i);
    if (row < 0 || row + by < 0 || row + by >= keys.size()) return;
    // With rows a, b, c, moving c up gives a, c, b; if the old order also named x, which was not
    // found, the result is a, c, b, x.
    keys.swapItemsAt(row, row + by);
    // Dictionaries named in the order that are not found now keep their place at the end.
    for (const QString &k : std::as_const(FEdited.Order))
        if (!keys.contains(k)) keys << k;
    FEdited.Order = keys;
    // Fill selects by FSelectedKey, so the moved dictionary stays current and can be moved again.
    Fill();
}

void TUserDictsPage::ItemChanged(QTreeWidgetItem *item, int column) {
    // Fill's own changes are no choice of the user's, and the check mark is in the name column.
    if (FFilling || column != colName) return;
    const QString key = item->data(colName, Qt::UserRole).toString();
    if (key.isEmpty()) return;
    FEdited.Switch[key] = item->checkState(colName) == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
}

// Sends what the fields show now, saved or not, so a server can be tried before it is kept. The
// test has its own generation counter and runs beside a listing.
void TUserDictsPage::TestServer() {
    lblServerTest->setStyleSheet(QString());
    const QJsonObject request{{QStringLiteral("Action"), QStringLiteral("dictserver")},
                              {QStringLiteral("Host"), OneLine(edtServerHost->text())},
                              {QStringLiteral("Port"), OneLine(edtServerPort->text())},
                              {QStringLiteral("Databases"), OneLine(edtServerDatabases->text())},
                              {QStringLiteral("Word"), QStringLiteral("hello")}};
    // The previous test's answer is of no use now.
    if (!Ask(request, &FTestGeneration, &TUserDictsPage::OnServerTest)) {
        lblServerTest->setStyleSheet(QStringLiteral("color: #c0392b;"));
        lblServerTest->setText(QStringLiteral("失败：词典库无法测试 DICT 服务器"));
        return;
    }
    lblServerTest->setText(QStringLiteral("正在测试..."));
    // OnServerTest enables the button again when the answer comes.
    btnServerTest->setEnabled(false);
}

void TUserDictsPage::OnServerTest(const QJsonObject &report, int generation) {
    if (generation != FTestGeneration) return;
    btnServerTest->setEnabled(true);
    const bool ok = report.value(QStringLiteral("Ok")).toBool();
    lblServerTest->setStyleSheet(ok ? QStringLiteral("color: #1a7f37;") : QStringLiteral("color: #c0392b;"));
    if (!ok) {
        lblServerTest->setText(QStringLiteral("失败：") + report.value(QStringLiteral("Error")).toString());
        return;
    }
    // No definitions is still a success: the server answered but does not have the word.
    const int n = report.value(QStringLiteral("Definitions")).toInt();
    QStringList dbs;
    for (const auto &d : report.value(QStringLiteral("Databases")).toArray()) dbs << d.toString();
    lblServerTest->setText(n ? QStringLiteral("连接成功：“hello” 有 %1 条释义（%2）").arg(n).arg(dbs.join(QStringLiteral("、")))
                             : QStringLiteral("连接成功；服务器没有 “hello” 的释义"));
}

QString TUserDictsPage::Check() const {
    // The collected values are thrown away; just the message matters, and nothing is stored.
    Values v;
    return Edited(v);
}

// Collects the values to save in v: FEdited plus what is in the fields now. Returns the message
// for the first problem found, or an empty string. After a problem v may be partly normalised, so
// callers must not use it.
QString TUserDictsPage::Edited(Values &v) const {
    v = FEdited;
    // FEdited.Paths follows editingFinished, so text still being typed is picked up here.
    v.Paths = OneLine(edtPaths->text());
    v.Host = OneLine(edtServerHost->text());
    v.Port = OneLine(edtServerPort->text());
    v.Databases = OneLine(edtServerDatabases->text());
    v.Enabled = cServerOn->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // Only what the user changed is checked: a value the file held stays as it was.
    for (auto it = v.Langs.begin(); it != v.Langs.end(); ++it) {
        if (it.value() == FLoaded.Langs.value(it.key())) continue;
        const auto normal = NormalLangs(it.value());
        if (!normal)
            return QStringLiteral("词典“%1”的语言方向“%2”无法识别：请写成 en-de;de-en 这样的语言代码对。")
                .arg(it.key(), it.value());
        it.value() = *normal;
    }
    // An empty port is allowed. A changed one has to be a number, and 0 and 65536 are refused.
    if (!v.Port.isEmpty() && v.Port != FLoaded.Port) {
        bool ok = false;
        const int port = v.Port.toInt(&ok);
        if (!ok || port < 1 || port > 65535) return QStringLiteral("DICT 服务器的端口应为 1 到 65535 之间的数字。");
    }
    // The ends are already trimmed, so this finds blanks inside. SplitList trims each database
    // too: "wn; gcide" passes and "w n" does not.
    bool blank = v.Host != FLoaded.Host && v.Host.contains(u' ');
    if (v.Databases != FLoaded.Databases)
        for (const QString &db : SplitList(v.Databases)) blank = blank || db.contains(u' ');
    if (blank)
        return QStringLiteral("DICT 服务器的地址和数据库名称不能含空格。");
    return QString();
}

// Checks first, so a problem is returned before anything is written. The file is read afresh and
// just the changed keys are set, which keeps other changes made to it since Load.
QString TUserDictsPage::Save(const QString &cfgFile) {
    Values v;
    if (QString why = Edited(v); !why.isEmpty()) return why;
    IniFile ini(cfgFile);
    bool changed = false;
    const auto put = [&](const QString &section, const QString &key, const QString &value, const QString &was) {
        if (value == was) return;
        ini.SetString(section, key, value);
        changed = true;
    };
    put(kDicts, QStringLiteral("Paths"), v.Paths, FLoaded.Paths);
    put(kDicts, QStringLiteral("SystemFolders"), v.SystemFolders ? QStringLiteral("1") : QStringLiteral("0"),
        FLoaded.SystemFolders ? QStringLiteral("1") : QStringLiteral("0"));
    // A missing switch counts as "1", so a dictionary turned off and on again adds no line to the
    // file.
    for (auto it = v.Switch.begin(); it != v.Switch.end(); ++it)
        put(kDicts, it.key(), it.value(), FLoaded.Switch.value(it.key(), QStringLiteral("1")));
    // Clearing languages the file held writes an empty value; the key itself stays.
    for (auto it = v.Langs.begin(); it != v.Langs.end(); ++it)
        put(kDicts, it.key() + QStringLiteral(".Langs"), it.value(), FLoaded.Langs.value(it.key()));
    // The lists are compared here, so put only has to write. It is given a line break as the old
    // value, which a one-line list does not equal.
    if (v.Order != FLoaded.Order) put(kDicts, QStringLiteral("Order"), v.Order.join(u';'), QStringLiteral("\n"));
    put(kServer, QStringLiteral("Host"), v.Host, FLoaded.Host);
    put(kServer, QStringLiteral("Port"), v.Port, FLoaded.Port);
    put(kServer, QStringLiteral("Databases"), v.Databases, FLoaded.Databases);
    put(kServer, QStringLiteral("Enabled"), v.Enabled, FLoaded.Enabled);
    // With nothing changed, the file is not touched.
    if (changed) ini.Save();
    // Reached only when Save did not throw. After a failed write the old baseline stays, so the
    // next attempt finds the same differences and writes them again.
    FLoaded = FEdited = v;
    return QString();
}
