// The buttons a result page gets beside its words once it is shown: a star
// beside each dictionary answer's headword, which keeps the word in the
// wordbook (filled where the word is kept already), and a speaker beside
// the headword, and beside the query and each translation of a text
// translation. They are added by a script run on the loaded page
// (TBrowser::SetPageScript), so the written page stays as composed; they
// reach the program as links of its own, "pellora:star?..." and
// "pellora:speak?...".
//
// The wordbook (module/WordbookLoader.h) and speech (speech/Speech.h) are
// opened when first needed: a star clicked, a speaker clicked, the wordbook
// window opened, or a page shown while a wordbook file exists.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

#include "app/QueryDirection.h"
#include "engines/uTranslateIntf.h"
#include "wordbook/Entry.h"

class TBrowser;
class QWidget;

// "pellora:<action>?k=v&...", the values percent-encoded; and back.
QString ProgramLink(const QString &action, const QList<std::pair<QString, QString>> &values);
// The value of `key` in such a link; empty when absent.
QString ProgramLinkValue(const QUrl &url, const QString &key);

// The sentence of `text` that `word` stands in, as a learner would keep it
// with the word: from the end of the sentence before (. ! ? ; and their
// full-width forms, a line break) to the end of its own. Empty when the word
// is not in the text (a whole word, for Latin-script words) or the text is
// no more than the word itself.
QString SentenceAround(const QString &text, const QString &word);

class TWordButtons : public QObject {
    Q_OBJECT
public:
    // cfgFile: the settings file ([speech], [anki]); wordbookFile: the
    // wordbook.
    TWordButtons(QString cfgFile, QString wordbookFile, QObject *parent = nullptr);

    // The script for a page about to be shown in `browser`: empty for a page
    // without such words (example sentences, no answer).
    QString DictScript(TBrowser *browser, const TDictInfoList &list, const QString &query,
                       const TQueryDirection &direction);
    QString TextScript(TBrowser *browser, const TtextInfoList &list, const QString &query,
                       const TQueryDirection &direction);
    QString ScriptFor(TBrowser *browser, const TDictInfoList &list, const QString &query, const TQueryDirection &d) {
        return DictScript(browser, list, query, d);
    }
    QString ScriptFor(TBrowser *browser, const TtextInfoList &list, const QString &query, const TQueryDirection &d) {
        return TextScript(browser, list, query, d);
    }
    QString ScriptFor(TBrowser *, const TSentInfoList &, const QString &, const TQueryDirection &) { return {}; }

    // The text the user selected that a query about to run in `browser`
    // (the popup's) came from: the words of its page for `query` keep the
    // sentence of `selected` around them (SentenceAround). A query not so
    // announced keeps none.
    void SetSelection(TBrowser *browser, const QString &query, const QString &selected);

    // A link the user followed in `browser`: true when it was a star or a
    // speaker.
    bool HandleLink(TBrowser *browser, const QUrl &url);

    // Speaks a text in its language ("en", "zh", "ja", "ko") on the speech
    // thread: why it cannot be spoken when that is plain at once (no text,
    // no language), else empty. `finished` is called later, on this thread:
    // with why it could not be spoken (the service not running, or not
    // answering in time), or when speaking ends (empty when it did not fail).
    QString Speak(const QString &lang, const QString &text, std::function<void(const QString &why)> finished = {});

    // Opens the wordbook window (made on first use); `lookUp` runs 再查.
    // Empty, or why it cannot be opened.
    QString ShowWordbook(std::function<void(const QString &word, const QString &from, const QString &to)> lookUp);

    // The words of the page last composed for a browser (tests).
    QList<pellora::wordbook::Entry> PageWords(TBrowser *browser) const { return FPages.value(browser); }

signals:
    // Something to say in the status strip (a word kept, what Anki said).
    void Said(const QString &text);

private:
    void Star(TBrowser *browser, const QUrl &url);
    void SpeakLink(TBrowser *browser, const QUrl &url);
    // Whether each word is kept; all false without asking when no wordbook
    // file exists yet (so Qt SQL is not loaded for a user who keeps nothing).
    QList<bool> Kept(const QList<pellora::wordbook::Entry> &words);
    void Remember(TBrowser *browser, QList<pellora::wordbook::Entry> words);
    // Drops what is known of a browser once it is gone.
    void Forget(TBrowser *browser);

    QString FCfgFile, FWordbookFile;
    QHash<TBrowser *, QList<pellora::wordbook::Entry>> FPages;
    // Per browser: the query announced by SetSelection and its selected text.
    QHash<TBrowser *, std::pair<QString, QString>> FSelections;
};
