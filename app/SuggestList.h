// The list of candidates under the query box while the user types: the
// words the suggestion service offers for the typed text. It never takes
// the focus and never changes the box's text by itself: the arrow keys only
// mark a row, and a row becomes the query when it is picked (Enter on a
// marked row, or a click).
#pragma once

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QStringList>

class QKeyEvent;

class TSuggestList : public QListWidget {
    Q_OBJECT
public:
    // Shown over the window of `anchor`, right under it; closed when the
    // focus leaves the anchor.
    explicit TSuggestList(QWidget *anchor);
    ~TSuggestList() override;

    // Shows `words` for the typed text `forText`; no words close the list.
    void Offer(const QString &forText, const QStringList &words);
    void Dismiss();
    // The typed text the list was made for (empty while closed).
    const QString &ForText() const { return FForText; }

    // A key typed into the box while the list is shown: Up and Down mark a
    // row (Up above the first row marks none), Enter on a marked row picks
    // it, Esc closes the list. True when the key was used up; Enter without
    // a marked row closes the list and is left to the box.
    bool HandleKey(QKeyEvent *key);
    // Whether HandleKey would use the key (keys the window's shortcuts must
    // leave to the box while the list is shown).
    bool TakesKey(const QKeyEvent *key) const;

signals:
    void Picked(const QString &word);

private:
    void Place();
    QPointer<QWidget> FAnchor;
    QString FForText;
};
