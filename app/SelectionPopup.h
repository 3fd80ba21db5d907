// The selection popup: a small frameless window next to the pointer with the
// translation of a selected text. It closes with Esc, when the pointer has
// left it for a moment, or when another window takes the focus, unless it is
// pinned.
#pragma once

#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "engines/uTranslateIntf.h"

class QLabel;
class QLineEdit;
class QToolButton;
class TBrowser;

class TSelectionPopup : public QWidget {
    Q_OBJECT
public:
    // How long the pointer may be outside before the popup closes.
    static constexpr int LeaveMs = 700;

    explicit TSelectionPopup(QSize size, QWidget *parent = nullptr);

    // The kind of query for a selected text: dictionary for a word or a
    // short phrase, text translation for more than four words or a Chinese
    // text longer than eight characters.
    static TTranslateKind KindFor(const QString &text);
    static QString TitleFor(const QString &text);

    // How far the popup keeps from the pointer's height: clear of the line
    // of text the pointer is on.
    static constexpr int LineClearance = 14;
    // Where a popup of `size` goes for the pointer at `pointer`, on the
    // pointer's screen.
    static QPoint PlaceFor(const QPoint &pointer, QSize size);

    // Shows the popup for a text next to the pointer position `pointer`.
    void ShowFor(const QString &text, const QPoint &pointer);

    // Says in the header that the query runs in another direction than the
    // set one (empty: it does not).
    void SetDirectionNote(const QString &note, const QString &detail);
    QLabel *DirectionLabel() const { return FNote; }

    // Shows the popup for a text read from the screen: the text stands in
    // an editable line above the answer, and the query runs again for the
    // corrected text.
    void ShowRecognised(const QString &text, const QPoint &pointer);
    QLineEdit *RecognisedEdit() const { return FEdit; }

    // Looks a text of the answer up here, in place (a word double-clicked
    // in it, a link to another word or entry); Selected() stays.
    void LookUpHere(const QString &text, TTranslateKind kind);

    const QString &Text() const { return FText; }
    // The text the popup was opened for (as corrected, when read from the
    // screen); Text() differs from it once a word of the answer was
    // double-clicked.
    const QString &Selected() const { return FSelected; }
    TTranslateKind Kind() const { return FKind; }
    TBrowser *Browser() const { return FBrowser; }
    bool Pinned() const;
    void SetPinned(bool on);
    QToolButton *PinButton() const { return FPin; }
    QToolButton *MainButton() const { return FMain; }

signals:
    // The popup needs its query run (after ShowFor).
    void QueryWanted(TTranslateKind kind, const QString &text);
    // The user asked for the query in the main window.
    void OpenInMainWindow(TTranslateKind kind, const QString &text);
    // The popup has closed.
    void Closed(const QString &text);
    // The user changed the popup's size (reported once the popup closes).
    void SizeChosen(QSize size);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void CheckPointer();
    // Makes `text` the popup's text: its title and caption follow.
    void TakeText(const QString &text);

    TBrowser *FBrowser = nullptr;
    QLabel *FCaption = nullptr;
    QLabel *FNote = nullptr;
    QToolButton *FPin = nullptr;
    QToolButton *FMain = nullptr;
    QToolButton *FClose = nullptr;
    QLineEdit *FEdit = nullptr;
    QString FText;
    QString FSelected;
    TTranslateKind FKind = tkDict;
    QSize FShownSize;
    QTimer FPointerCheck;
    bool FPointerWasInside = false;
    bool FWasActive = false;
    int FOutsideTicks = 0;
    QPoint FDragOffset;
};
