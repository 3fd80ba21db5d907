// The query box: an editable combo box whose item list is the query history,
// most recent query first, and which keeps its own selected index.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QStringList>

class TSuggestList;

// QComboBox ties its current index to an item and moves it along when items
// are inserted or moved, and it quietly swaps typed text for a matching item
// when the box loses focus. The history wants neither: the selected index is
// a plain number that only the drop-down list, the arrow keys, stepping and
// typing change, and the text stays as typed until Enter.
class TQueryBox : public QComboBox {
    Q_OBJECT
public:
    explicit TQueryBox(QWidget *parent = nullptr);

    // The history, index 0 first.
    QStringList Entries() const;
    // Replaces the history (as loaded from the history file); nothing is
    // selected afterwards and the text stays.
    void SetEntries(const QStringList &entries);
    // Index of the first entry equal to text without regard to letter case, or -1.
    int IndexOf(const QString &text) const;

    // -1 when nothing is selected.
    int SelectedIndex() const { return FSelected; }
    // Selects an entry and puts its text into the box.
    void SelectIndex(int index);
    void SelectPrior();
    void SelectNext();

    // Records a started query: the entry equal to text without regard to
    // letter case moves to the front keeping its own letter case, or text
    // is inserted at the front. The selected index and the box's text stay.
    void PromoteEntry(const QString &text);
    // Replaces the box's text by the entry equal to it without regard to
    // letter case, if there is one.
    void AdoptEntryCase();

    void showPopup() override;

    // The list of candidates shown under the box while typing: while it is
    // shown, Up, Down, Esc and Enter on a marked row are its keys.
    void AttachList(TSuggestList *list);
    // The text the user typed: the box's text without the part the history
    // completion added after it (selected at its end).
    QString TypedText() const;
    // Whether a history entry begins with the text (without regard to letter
    // case), so that the box's own completion offers it.
    bool HistoryCompletes(const QString &text) const;

signals:
    // The user changed the box's text by typing (not by choosing or stepping).
    void Typed();
    // A character typed into the box (Enter as 13), after the box's own
    // handling of Enter.
    void KeyPress(QChar key);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Enter, the arrow keys and the report of typed characters; true when
    // the key was used up.
    bool HandleKey(QKeyEvent *key);
    void TextChanged(const QString &text);
    // Points QComboBox's own current index at the selected entry, so that
    // the drop-down list and the wheel start from it; the text stays.
    void SyncCurrentIndex();
    void RestoreText(const QString &text, int cursor);

    // Whether a key goes to the shown list (Esc too, before the window's shortcut).
    bool ListTakesKey(QEvent *event) const;

    QPointer<TSuggestList> FList;
    int FSelected = -1;
    int FQuiet = 0;  // our own changes of the text are not typing
};
