/*
 * Shows the answer for a selected text in a small frameless window that stays on top, with a
 * header, an optional editable line and a browser page. The popup translates nothing itself: each
 * new text is stored, classified and announced through QueryWanted, and whoever listens fills the
 * browser. ShowFor opens it, and ShowRecognised goes through ShowFor. Closing by button, Esc,
 * timer or lost focus runs through close() into closeEvent, which resets the tracking and reports
 * size and text. FSelected keeps the text the popup was opened for, while FText follows words
 * looked up inside the answer.
 */
#include "app/SelectionPopup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSizeGrip>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Browser.h"
#include "resources/Pictures.h"
#include "settings/uConst.h"
#include "platform/core/Scripts.h"

namespace {
// Makes a flat header button that takes no focus, so clicking it leaves the keyboard where it was,
// for instance in the recognised line.
QToolButton *HeaderButton(QWidget *parent, const char *name, const QString &text, const QString &tip) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
}  // namespace

TSelectionPopup::TSelectionPopup(QSize size, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SelectionPopup"));
    // Closing only hides the popup, so the same object, its page and its pin state serve the next
    // ShowFor.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The colour shows behind the header and in the one-pixel margin the column layout leaves
    // around the edge.
    pal.setColor(QPalette::Window, QColor(125, 195, 231));
    setPalette(pal);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("PopupHeader"));
    FCaption = new QLabel(header);
    FCaption->setObjectName(QStringLiteral("PopupCaption"));
    // Selected text may look like markup; plain format shows it literally instead of rendering it.
    FCaption->setTextFormat(Qt::PlainText);
    FNote = new QLabel(header);
    FNote->setObjectName(QStringLiteral("PopupDirection"));
    FNote->setTextFormat(Qt::PlainText);
    FNote->hide();
    FPin = HeaderButton(header, "btnPin", QString(), QStringLiteral("固定：不自动关闭"));
    // A picture of its own: a pin character is missing from many fonts.
    FPin->setIcon(QIcon(PinGlyph()));
    FPin->setIconSize(QSize(16, 16));
    FPin->setCheckable(true);
    FMain = HeaderButton(header, "btnOpenMain", QStringLiteral("主窗口"), QStringLiteral("在主窗口中查询"));
    FClose = HeaderButton(header, "btnPopupClose", QStringLiteral("✕"), QStringLiteral("关闭 (Esc)"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(6, 2, 2, 2);
    row->addWidget(FCaption, 1);
    row->addWidget(FNote);
    row->addWidget(FPin);
    row->addWidget(FMain);
    row->addWidget(FClose);

    FBrowser = new TBrowser({/*Silent*/ false, /*ScrollBars*/ true}, this);
    FBrowser->setObjectName(QStringLiteral("PopupBrowser"));
    FBrowser->KeepZoom(SysCfg.CfgFile, QStringLiteral("PopupZoom"));
    // The popup is made when its first answer is wanted: its view at once.
    FBrowser->CreateView();
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("PopupRecognised"));
    FEdit->setToolTip(QStringLiteral("识别出的文字：可修改，回车后重新查询"));
    FEdit->hide();
    auto *grip = new QSizeGrip(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(FEdit);
    column->addWidget(FBrowser, 1);
    column->addWidget(grip, 0, Qt::AlignRight | Qt::AlignBottom);

    resize(size);
    setMinimumSize(200, 120);
    // The page template wants a document to write into.
    FBrowser->Navigate(QUrl(QStringLiteral("about:blank")));

    connect(FClose, &QToolButton::clicked, this, &QWidget::close);
    // Esc closes from anywhere in the popup, the page included (the browser
    // would otherwise take the key).
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
    // The signal goes out before the popup closes; a pinned popup hands its query over and stays
    // open.
    connect(FMain, &QToolButton::clicked, this, [this] {
        emit OpenInMainWindow(FKind, FText);
        if (!Pinned()) close();
    });
    // A word double-clicked in the answer is looked up here, in place.
    connect(FBrowser, &TBrowser::WordDoubleClicked, this,
            [this](const QString &word) { LookUpHere(word, KindFor(word)); });
    // editingFinished comes with Enter but also when the line loses the focus, so an empty or
    // unchanged text and a hidden popup start no query. A correction replaces FSelected too,
    // unlike a word looked up in the answer.
    connect(FEdit, &QLineEdit::editingFinished, this, [this] {
        const QString text = FEdit->text().trimmed();
        if (text.isEmpty() || text == FText || !isVisible()) return;
        FText = text;
        FSelected = text;
        FKind = KindFor(text);
        setWindowTitle(TitleFor(text));
        FCaption->setText(FCaption->fontMetrics().elidedText(text, Qt::ElideRight, qMax(40, width() - 120)));
        emit QueryWanted(FKind, FText);
    });
    FPointerCheck.setInterval(LeaveMs / 3);
    connect(&FPointerCheck, &QTimer::timeout, this, &TSelectionPopup::CheckPointer);
}

// Five or more words are a text. Up to four are a dictionary query unless a Han character is
// present and more than eight non-blank characters are counted, Latin letters and punctuation
// included. So "give up" goes to the dictionary, eight Han characters do as well, and nine become
// a text.
TTranslateKind TSelectionPopup::KindFor(const QString &text) {
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() > 4) return tkText;
    int han = 0, letters = 0;
    for (QChar c : text) {
        if (c.isSpace()) continue;
        ++letters;
        if (pellora::IsHanChar(c.unicode())) ++han;
    }
    if (han > 0 && letters > 8) return tkText;
    return tkDict;
}

QString TSelectionPopup::TitleFor(const QString &text) { return text + QStringLiteral(" - 划词翻译"); }

// Returns the top left corner. On a 1920x1080 area a 300x200 popup for a pointer at (500, 400)
// gets left 512 and bottom 386, hence (512, 187). At y 100 the top would be -113, so it moves
// below to 114; at x 1800 the right edge would pass the screen, so it moves left to 1489.
QPoint TSelectionPopup::PlaceFor(const QPoint &pointer, QSize size) {
    const QScreen *screen = QGuiApplication::screenAt(pointer);
    if (!screen) screen = QGuiApplication::primaryScreen();
    // With no screen at all, a 4000x4000 area around the pointer stands in, so the rules below
    // still have bounds to work with.
    const QRect area = screen ? screen->availableGeometry() : QRect(pointer - QPoint(2000, 2000), QSize(4000, 4000));
    // Right of the pointer and above the line it is on, so that neither that
    // line nor the text that follows it is covered; below that line where
    // there is no room above; left of the pointer where none on its right.
    QRect place(QPoint(pointer.x() + 12, 0), size);
    place.moveBottom(pointer.y() - LineClearance);
    if (place.top() < area.top()) place.moveTop(pointer.y() + LineClearance);
    if (place.right() > area.right()) place.moveRight(pointer.x() - 12);
    place.moveLeft(qMax(place.left(), area.left()));
    place.moveBottom(qMin(place.bottom(), area.bottom()));
    // The top is limited last, so a popup taller than the area keeps its header in view and runs
    // off at the bottom.
    place.moveTop(qMax(place.top(), area.top()));
    return place.topLeft();
}

void TSelectionPopup::SetDirectionNote(const QString &note, const QString &detail) {
    FNote->setText(note);
    FNote->setToolTip(detail);
    FNote->setVisible(!note.isEmpty());
}

bool TSelectionPopup::Pinned() const { return FPin->isChecked(); }
void TSelectionPopup::SetPinned(bool on) { FPin->setChecked(on); }

void TSelectionPopup::ShowRecognised(const QString &text, const QPoint &pointer) {
    // One line: the paragraphs side by side.
    const QString line = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // ShowFor hides the line, so it has to be filled and shown afterwards. By then the first query
    // has already been asked for.
    ShowFor(line, pointer);
    FEdit->setText(line);
    FEdit->setCursorPosition(0);
    FEdit->show();
}

void TSelectionPopup::LookUpHere(const QString &text, TTranslateKind kind) {
    // TakeText sets the kind from the text, so the caller's kind must be stored after it.
    // FSelected is left alone.
    TakeText(text);
    FKind = kind;
    emit QueryWanted(FKind, FText);
}

// Leaves FSelected and the query to the caller. The caption is cut to the popup's width less 120
// pixels but at least 40, so a 300 pixel popup gives it 180; the tooltip carries the whole text.
void TSelectionPopup::TakeText(const QString &text) {
    FText = text;
    FKind = KindFor(text);
    setWindowTitle(TitleFor(text));
    FCaption->setText(FCaption->fontMetrics().elidedText(text, Qt::ElideRight, qMax(40, width() - 120)));
    FCaption->setToolTip(text);
}

void TSelectionPopup::ShowFor(const QString &text, const QPoint &pointer) {
    FEdit->hide();
    TakeText(text);
    FSelected = text;
    // A pinned popup already on screen stays where the user put it.
    if (!isVisible() || !Pinned()) move(PlaceFor(pointer, size()));
    // The popup opens beside the pointer, not under it, so the leave count may not start until the
    // pointer has been inside once.
    FPointerWasInside = false;
    FOutsideTicks = 0;
    // Remembered so that closeEvent can tell whether the user resized the popup while it was
    // shown.
    FShownSize = size();
    show();
    raise();
    activateWindow();
    FPointerCheck.start();
    // Sent last, when text, kind and window are in place for the listener.
    emit QueryWanted(FKind, FText);
}

void TSelectionPopup::CheckPointer() {
    if (!isVisible()) {
        FPointerCheck.stop();
        return;
    }
    // Both sides are in screen coordinates; the two extra pixels keep a pointer right on the edge
    // inside.
    const bool inside = frameGeometry().adjusted(-2, -2, 2, 2).contains(QCursor::pos());
    if (inside) {
        FPointerWasInside = true;
        FOutsideTicks = 0;
        return;
    }
    // Only a pointer that was over the popup can leave it.
    if (!FPointerWasInside || Pinned() || QGuiApplication::mouseButtons() != Qt::NoButton) return;
    // The interval is 700 / 3 = 233 ms, so three checks make 699 and the fourth, at 932, closes
    // the popup. Coming back inside sets the count to zero.
    if (++FOutsideTicks * FPointerCheck.interval() >= LeaveMs) close();
}

void TSelectionPopup::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TSelectionPopup::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // A click elsewhere: another window has the focus now.
    if (event->type() != QEvent::ActivationChange || !isVisible()) return;
    // Losing the focus counts only after the popup has really had it, so activation changes while
    // it is still opening do not close it.
    if (isActiveWindow()) {
        FWasActive = true;
    } else if (FWasActive && !Pinned()) {
        // Queued, so the close runs from the event loop and not in the middle of the window's
        // activation change.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    }
}

// Every way of closing ends here. The size is reported only when it differs from the one at
// ShowFor, and is then stored so that a second close does not report it again. Qt hides the window
// after this handler returns, so a slot on Closed still finds the popup visible.
void TSelectionPopup::closeEvent(QCloseEvent *event) {
    FPointerCheck.stop();
    FWasActive = false;
    if (FShownSize.isValid() && size() != FShownSize) emit SizeChosen(size());
    FShownSize = size();
    QWidget::closeEvent(event);
    emit Closed(FText);
}

// The header moves the popup.
void TSelectionPopup::mousePressEvent(QMouseEvent *event) {
    // Keeps the distance from the popup's corner to the pointer: pressed at (510, 205) with the
    // popup at (500, 200) it is (10, 5), and a move to (610, 255) puts the corner at (600, 250).
    if (event->button() == Qt::LeftButton) FDragOffset = event->globalPosition().toPoint() - pos();
    QWidget::mousePressEvent(event);
}

void TSelectionPopup::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - FDragOffset);
    QWidget::mouseMoveEvent(event);
}
