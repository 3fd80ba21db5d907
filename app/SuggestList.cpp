/*
 * Shows suggestions as a child widget laid over the anchor's window, right under the anchor. Offer
 * fills and places the list, Dismiss empties and hides it, and the anchor's owner passes keys to
 * HandleKey, since the list never has the focus. A pick by Enter or click closes the list first
 * and then emits Picked.
 */
#include "app/SuggestList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

namespace {
constexpr int kRowsShown = 8;
}

// The parent is the window the anchor is in at this moment, so the anchor must already have its
// place there.
TSuggestList::TSuggestList(QWidget *anchor) : QListWidget(anchor->window()), FAnchor(anchor) {
    setObjectName(QStringLiteral("SuggestList"));
    // The box keeps the focus: typing goes on while the list is shown.
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setFont(anchor->font());
    setFrameShape(QFrame::Box);
    hide();
    // The list belongs to the box: it closes when the focus leaves the box
    // (for another widget, or for none when the window is left).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!FAnchor || !now || (now != FAnchor && !FAnchor->isAncestorOf(now))) Dismiss();
    });
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // Copied before Dismiss, whose clear() deletes the item.
        const QString word = item->text();
        Dismiss();
        emit Picked(word);
    });
}

TSuggestList::~TSuggestList() {
    // Focus changes while the window is taken apart reach no half-destroyed list.
    disconnect(qApp, nullptr, this, nullptr);
}

void TSuggestList::Offer(const QString &forText, const QStringList &words) {
    if (words.isEmpty()) {
        Dismiss();
        return;
    }
    FForText = forText;
    clear();
    addItems(words);
    // No row starts marked, so Enter still belongs to the box until an arrow key is used.
    setCurrentRow(-1);
    clearSelection();
    Place();
    raise();
    show();
}

void TSuggestList::Dismiss() {
    FForText.clear();
    hide();
    clear();
}

void TSuggestList::Place() {
    if (!FAnchor) return;
    QWidget *window = FAnchor->window();
    const QPoint below = FAnchor->mapTo(window, QPoint(0, FAnchor->height()));
    // With 12 words, rows of 20 pixels and a frame of 1, the height is 8 * 20 + 2 = 162. If the
    // window has only 100 left below the box it becomes 100, but never less than one row.
    const int rowHeight = qMax(sizeHintForRow(0), fontMetrics().height());
    const int rows = qMin(count(), kRowsShown);
    const int frame = 2 * frameWidth();
    int height = rows * rowHeight + frame;
    // Within the window: a short window shows fewer rows and a scroll bar.
    height = qMin(height, qMax(rowHeight + frame, window->height() - below.y()));
    setVerticalScrollBarPolicy(count() > kRowsShown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setGeometry(below.x(), below.y(), FAnchor->width(), height);
}

bool TSuggestList::TakesKey(const QKeyEvent *key) const {
    if (!isVisible() || (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) return false;
    switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Escape:
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return currentRow() >= 0;
        default:
            return false;
    }
}

bool TSuggestList::HandleKey(QKeyEvent *key) {
    if (!isVisible()) return false;
    // Decided before the switch, because Dismiss hides the list and clears the row the answer
    // depends on.
    const bool takes = TakesKey(key);
    switch (key->key()) {
        case Qt::Key_Up:
            if (takes) {
                // Up on the first row gives -1, which marks no row.
                const int row = currentRow() - 1;
                setCurrentRow(row);
                if (row < 0) clearSelection();
            }
            break;
        case Qt::Key_Down:
            // Down stops at the last row and does not wrap round.
            if (takes) setCurrentRow(qMin(currentRow() + 1, count() - 1));
            break;
        case Qt::Key_Escape:
            if (takes) Dismiss();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (takes) {
                const QString word = currentItem()->text();
                Dismiss();
                emit Picked(word);
            } else {
                Dismiss();
            }
            break;
        default:
            break;
    }
    return takes;
}
