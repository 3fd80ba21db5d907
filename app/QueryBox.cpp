#include "app/QueryBox.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "app/QueryBarRules.h"
#include "app/SuggestList.h"

namespace {
struct QuietScope {
    explicit QuietScope(int &counter) : Counter(counter) { ++Counter; }
    ~QuietScope() { --Counter; }
    int &Counter;
};
}  // namespace

TQueryBox::TQueryBox(QWidget *parent) : QComboBox(parent) {
    setEditable(true);
    // New entries come only from started queries, never from Enter itself.
    setInsertPolicy(QComboBox::NoInsert);
    // The default completer completes inline, without regard to letter case,
    // from the items in list order: the most recent matching query first.
    QLineEdit *edit = lineEdit();
    // Without this the combo box would replace typed text by a matching item
    // whenever the box loses the focus.
    disconnect(edit, &QLineEdit::editingFinished, this, nullptr);
    disconnect(edit, &QLineEdit::returnPressed, this, nullptr);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, &TQueryBox::TextChanged);
    connect(edit, &QLineEdit::textEdited, this, [this] {
        if (!FQuiet) emit Typed();
    });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (!FQuiet) FSelected = index;
    });
}

QStringList TQueryBox::Entries() const {
    QStringList entries;
    entries.reserve(count());
    for (int i = 0; i < count(); ++i) entries << itemText(i);
    return entries;
}

void TQueryBox::SetEntries(const QStringList &entries) {
    const QString text = currentText();
    const int cursor = lineEdit()->cursorPosition();
    {
        QuietScope quiet(FQuiet);
        clear();
        addItems(entries);
        FSelected = -1;
        SyncCurrentIndex();
    }
    RestoreText(text, cursor);
}

int TQueryBox::IndexOf(const QString &text) const {
    for (int i = 0; i < count(); ++i)
        if (SameHistoryText(itemText(i), text)) return i;
    return -1;
}

void TQueryBox::SelectIndex(int index) {
    if (index < -1 || index >= count()) return;
    QuietScope quiet(FQuiet);
    FSelected = index;
    setCurrentIndex(index);
    lineEdit()->setText(itemText(index));
}

void TQueryBox::SelectPrior() {
    const int index = PriorHistoryIndex(FSelected, count());
    if (index != FSelected) SelectIndex(index);
}

void TQueryBox::SelectNext() {
    const int index = NextHistoryIndex(FSelected, count());
    if (index != FSelected) SelectIndex(index);
}

void TQueryBox::PromoteEntry(const QString &text) {
    const int from = IndexOf(text);
    if (from == 0) return;
    const QString shown = currentText();
    const int cursor = lineEdit()->cursorPosition();
    {
        QuietScope quiet(FQuiet);
        const QString entry = from > 0 ? itemText(from) : text;
        if (from > 0) removeItem(from);
        insertItem(0, entry);
    }
    RestoreText(shown, cursor);
}

void TQueryBox::AdoptEntryCase() {
    const QString text = currentText();
    const int index = IndexOf(text);
    if (index >= 0 && itemText(index) != text) lineEdit()->setText(itemText(index));
}

void TQueryBox::AttachList(TSuggestList *list) { FList = list; }

QString TQueryBox::TypedText() const {
    const QLineEdit *edit = lineEdit();
    const QString text = edit->text();
    if (edit->hasSelectedText() && edit->selectionEnd() == text.size()) return text.left(edit->selectionStart());
    return text;
}

bool TQueryBox::HistoryCompletes(const QString &text) const {
    if (text.isEmpty()) return false;
    for (int i = 0; i < count(); ++i)
        if (itemText(i).startsWith(text, Qt::CaseInsensitive)) return true;
    return false;
}

bool TQueryBox::ListTakesKey(QEvent *event) const {
    return FList && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
           FList->TakesKey(static_cast<QKeyEvent *>(event));
}

bool TQueryBox::HandleKey(QKeyEvent *key) {
    if (FList && FList->isVisible()) {
        if (FList->HandleKey(key)) return true;
    }
    if (key->modifiers() & Qt::AltModifier) return false;  // Alt+Down opens the list
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The line edit never sees Enter: it would take a pending inline
            // completion without reporting the key.
            AdoptEntryCase();
            emit KeyPress(QChar(13));
            return true;
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            SelectPrior();
            return true;
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            SelectNext();
            return true;
        default:
            if (!key->text().isEmpty()) emit KeyPress(key->text().front());
            return false;
    }
}

void TQueryBox::keyPressEvent(QKeyEvent *event) {
    // Keys typed into the box arrive here (the line edit's focus goes to the
    // box) and are passed on to the line edit by QComboBox.
    if (HandleKey(event))
        event->accept();
    else
        QComboBox::keyPressEvent(event);
}

bool TQueryBox::event(QEvent *event) {
    // Esc closes a shown list before it would empty the box.
    if (event->type() == QEvent::ShortcutOverride && ListTakesKey(event)) {
        event->accept();
        return true;
    }
    return QComboBox::event(event);
}

bool TQueryBox::eventFilter(QObject *watched, QEvent *event) {
    if (watched == lineEdit() && event->type() == QEvent::ShortcutOverride && ListTakesKey(event)) {
        event->accept();
        return true;
    }
    // Keys sent straight to the line edit behave the same.
    if (watched == lineEdit() && event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QComboBox::eventFilter(watched, event);
}

void TQueryBox::showPopup() {
    SyncCurrentIndex();
    QComboBox::showPopup();
}

void TQueryBox::wheelEvent(QWheelEvent *event) {
    SyncCurrentIndex();
    QComboBox::wheelEvent(event);
}

void TQueryBox::TextChanged(const QString &text) {
    if (!FQuiet) FSelected = IndexOf(text);
}

void TQueryBox::SyncCurrentIndex() {
    if (currentIndex() == FSelected) return;
    const QString text = currentText();
    const int cursor = lineEdit()->cursorPosition();
    {
        QuietScope quiet(FQuiet);
        setCurrentIndex(FSelected);
    }
    RestoreText(text, cursor);
}

void TQueryBox::RestoreText(const QString &text, int cursor) {
    if (currentText() == text) return;
    QuietScope quiet(FQuiet);
    lineEdit()->setText(text);
    lineEdit()->setCursorPosition(cursor);
}
