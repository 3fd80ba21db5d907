// The wordbook window: the kept words with search, sorting by date or by
// word, a note per word, removal, looking a word up again, export (Anki deck
// file or CSV) and sending to Anki.
#pragma once

#include <QWidget>

#include <memory>

#include "wordbook/AnkiConnect.h"
#include "wordbook/Wordbook.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace pellora::wordbook {

class TWordbookWindow : public QWidget {
    Q_OBJECT
public:
    // The book is shared with whoever keeps words while the window is open.
    TWordbookWindow(std::shared_ptr<Wordbook> book, AnkiSettings anki, QWidget *parent = nullptr);

    // Reads the words again (after a word was kept elsewhere).
    void Reload();
    // The Anki settings for the next sending (after the settings changed).
    void SetAnkiSettings(const AnkiSettings &anki) { FAnki = anki; }

signals:
    // 再查: the word in its direction (language codes "en", "zh", ...).
    void LookUpRequested(const QString &word, const QString &from, const QString &to);

private:
    std::int64_t CurrentId() const;
    void ShowCurrent();
    void SaveNote();
    void RemoveCurrent();
    void Export();
    void SendToAnki();
    void Say(const QString &text);

    std::shared_ptr<Wordbook> FBook;
    AnkiSettings FAnki;
    QLineEdit *FSearch;
    QComboBox *FOrder;
    QTreeWidget *FList;
    QPlainTextEdit *FNote;
    QPushButton *FSaveNote, *FRemove, *FLookUp, *FExport, *FAnkiButton;
    QLabel *FStatus;
};

}  // namespace pellora::wordbook
