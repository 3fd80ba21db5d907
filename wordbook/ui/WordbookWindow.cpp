/*
 * Shows the stored words in a list and lets the user work on the current row. The store holds the
 * truth: after a note is saved or a word removed, Reload queries it again and rebuilds the rows,
 * then ShowCurrent refills the note field and enables the buttons to match. Rows carry the entry's
 * id, through which the note and removal actions reach the store. Store errors are caught in each
 * action and shown in the status line.
 */
#include "wordbook/ui/WordbookWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "wordbook/Export.h"

namespace pellora::wordbook {

namespace {
// Data roles on column 0. The two language codes are kept apart here because the direction column
// shows them joined, as in en→zh, while looking up needs each by itself.
constexpr int kIdRole = Qt::UserRole;
constexpr int kFromRole = Qt::UserRole + 1;
constexpr int kToRole = Qt::UserRole + 2;
}  // namespace

TWordbookWindow::TWordbookWindow(std::shared_ptr<Wordbook> book, AnkiSettings anki, QWidget *parent)
    : QWidget(parent, Qt::Window), FBook(std::move(book)), FAnki(std::move(anki)) {
    setObjectName(QStringLiteral("WordbookWindow"));
    setWindowTitle(QStringLiteral("单词本"));
    resize(720, 480);

    FSearch = new QLineEdit(this);
    FSearch->setObjectName(QStringLiteral("WordbookSearch"));
    FSearch->setPlaceholderText(QStringLiteral("搜索单词、释义或笔记"));
    FSearch->setClearButtonEnabled(true);
    FOrder = new QComboBox(this);
    FOrder->setObjectName(QStringLiteral("WordbookOrder"));
    FOrder->addItems({QStringLiteral("按日期"), QStringLiteral("按单词")});
    auto *top = new QHBoxLayout;
    top->addWidget(FSearch, 1);
    top->addWidget(FOrder);

    FList = new QTreeWidget(this);
    FList->setObjectName(QStringLiteral("WordbookList"));
    FList->setHeaderLabels({QStringLiteral("单词"), QStringLiteral("读音"), QStringLiteral("释义"), QStringLiteral("方向"),
                            QStringLiteral("日期"), QStringLiteral("例句")});
    FList->setRootIsDecorated(false);
    FList->setAlternatingRowColors(true);
    FList->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Off, so that the spare width goes to the senses in column 2 alone and not to the examples as
    // well.
    FList->header()->setStretchLastSection(false);

    FNote = new QPlainTextEdit(this);
    FNote->setObjectName(QStringLiteral("WordbookNote"));
    FNote->setPlaceholderText(QStringLiteral("笔记"));
    FNote->setMaximumHeight(70);
    FSaveNote = new QPushButton(QStringLiteral("保存笔记"), this);
    FRemove = new QPushButton(QStringLiteral("删除"), this);
    FLookUp = new QPushButton(QStringLiteral("再查"), this);
    FExport = new QPushButton(QStringLiteral("导出…"), this);
    FAnkiButton = new QPushButton(QStringLiteral("发送到 Anki"), this);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("WordbookStatus"));
    FStatus->setWordWrap(true);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {FSaveNote, FRemove, FLookUp}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(FExport);
    buttons->addWidget(FAnkiButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(FList, 1);
    layout->addWidget(FNote);
    layout->addLayout(buttons);
    layout->addWidget(FStatus);

    connect(FSearch, &QLineEdit::textChanged, this, &TWordbookWindow::Reload);
    connect(FOrder, &QComboBox::currentIndexChanged, this, &TWordbookWindow::Reload);
    connect(FList, &QTreeWidget::currentItemChanged, this, &TWordbookWindow::ShowCurrent);
    // Goes through the button, so a double click does the same as 再查, and nothing while that
    // button is disabled.
    connect(FList, &QTreeWidget::itemDoubleClicked, FLookUp, &QPushButton::click);
    connect(FSaveNote, &QPushButton::clicked, this, &TWordbookWindow::SaveNote);
    connect(FRemove, &QPushButton::clicked, this, &TWordbookWindow::RemoveCurrent);
    connect(FLookUp, &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem *item = FList->currentItem())
            emit LookUpRequested(item->text(0), item->data(0, kFromRole).toString(), item->data(0, kToRole).toString());
    });
    connect(FExport, &QPushButton::clicked, this, &TWordbookWindow::Export);
    connect(FAnkiButton, &QPushButton::clicked, this, &TWordbookWindow::SendToAnki);
    // Last, since it reads the search field and the order box and fills the list, note and status
    // widgets made above.
    Reload();
}

void TWordbookWindow::Say(const QString &text) { FStatus->setText(text); }

// Rebuilds the list while keeping the user's row: with id 7 current, the new row with id 7 becomes
// current again; if the search now hides it, the first row does.
void TWordbookWindow::Reload() {
    // Taken before the clear, which deletes the items and with them the current id.
    const std::int64_t current = CurrentId();
    FList->clear();
    try {
        // Index 1 is 按单词 in the order box; any other index gives newest first.
        const auto entries =
            FBook->List(FSearch->text().trimmed(), FOrder->currentIndex() == 1 ? Order::Word : Order::NewestFirst);
        for (const Entry &e : entries) {
            // Passing FList as parent appends the row, so the rows stand in the order the store
            // returned. Added counts milliseconds since 1970 and is shown as a local date.
            auto *item = new QTreeWidgetItem(
                FList, {e.Word, e.Reading, e.Senses.join(QStringLiteral("；")), e.From + QStringLiteral("→") + e.To,
                        QDateTime::fromMSecsSinceEpoch(e.Added).toString(QStringLiteral("yyyy-MM-dd")), e.Example});
            item->setData(0, kIdRole, qint64(e.Id));
            item->setData(0, kFromRole, e.From);
            item->setData(0, kToRole, e.To);
            if (!e.Note.isEmpty()) item->setToolTip(0, e.Note);
            if (!e.Example.isEmpty()) item->setToolTip(5, e.Example);
            if (e.Id == current) FList->setCurrentItem(item);
        }
        Say(QStringLiteral("%1 个单词").arg(entries.size()));
    } catch (const WordbookError &e) {
        Say(QString::fromUtf8(e.what()));
    }
    if (!FList->currentItem() && FList->topLevelItemCount() > 0) FList->setCurrentItem(FList->topLevelItem(0));
    // Called directly as well, because an empty list gets no current item, and the note and
    // buttons must still be reset.
    ShowCurrent();
}

// 0 stands for no current row, so this window relies on stored ids being nonzero.
std::int64_t TWordbookWindow::CurrentId() const {
    const QTreeWidgetItem *item = FList->currentItem();
    return item ? item->data(0, kIdRole).toLongLong() : 0;
}

// The note is read from the store by id, not from the row. If the entry is no longer there, the
// field stays empty.
void TWordbookWindow::ShowCurrent() {
    const std::int64_t id = CurrentId();
    for (QWidget *w : std::initializer_list<QWidget *>{FNote, FSaveNote, FRemove, FLookUp}) w->setEnabled(id != 0);
    FNote->clear();
    if (!id) return;
    try {
        if (auto e = FBook->Get(id)) FNote->setPlainText(e->Note);
    } catch (const WordbookError &e) {
        Say(QString::fromUtf8(e.what()));
    }
}

void TWordbookWindow::SaveNote() {
    try {
        FBook->SetNote(CurrentId(), FNote->toPlainText());
        Reload();
        // After Reload, which would otherwise overwrite this message with the word count.
        Say(QStringLiteral("笔记已保存"));
    } catch (const WordbookError &e) {
        Say(QString::fromUtf8(e.what()));
    }
}

// Removes at once, without asking. The removed id matches no row in the following Reload, so the
// first remaining row becomes current.
void TWordbookWindow::RemoveCurrent() {
    try {
        FBook->Remove(CurrentId());
        Reload();
    } catch (const WordbookError &e) {
        Say(QString::fromUtf8(e.what()));
    }
}

void TWordbookWindow::Export() {
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("导出单词本"), QStringLiteral("Pellora.apkg"),
                                                      QStringLiteral("Anki 卡组 (*.apkg);;CSV (*.csv)"));
    // An empty name means the dialog was cancelled.
    if (file.isEmpty()) return;
    try {
        // Asks the store for its own list in word order; the window's search text and chosen order
        // play no part.
        ExportFile(FBook->List({}, Order::Word), file);
        Say(QStringLiteral("已导出到 ") + file);
    } catch (const WordbookError &e) {
        Say(QString::fromUtf8(e.what()));
    }
}

// The button stays disabled until the outcome arrives, so a second click cannot start another
// sending from this window meanwhile.
void TWordbookWindow::SendToAnki() {
    FAnkiButton->setEnabled(false);
    Say(QStringLiteral("正在发送到 Anki…"));
    SendPendingInBackground(FBook->FileName(), FAnki, this, [this](const SyncResult &r) {
        FAnkiButton->setEnabled(true);
        Say(SyncOutcomeText(r));
    });
}

}  // namespace pellora::wordbook
