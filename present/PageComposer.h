// The result page composer, free of any window: it turns result lists into the
// three HTML fragments of a page (tab buttons, tab bodies, tab script) and puts
// them into the page template. The main window and any other front end share it.
#pragma once

#include <QString>
#include <QStringList>

#include "engines/uTranslateIntf.h"

// The three pieces that fill a template: a run of <li> buttons, a run of body
// blocks and the statements that wire them to each other.
struct TPageFragments {
    QString TabButtons;
    QString TabBodies;
    QString TabScript;
};

// Replaces & < > " by their entity references; nothing else changes.
QString HtmlEscape(const QString &text);

// The part of the result browser taken by the page's header and tab strip.
constexpr int ContentHeightOffset = 80;
// The result browser's height at the main window's design size.
constexpr int ResultBrowserDesignHeight = 444;

// Height of the scrolling tab contents for a result browser of the given
// height: the browser's height less ContentHeightOffset. Not clamped.
constexpr int ContentHeight(int browserHeight) { return browserHeight - ContentHeightOffset; }

// Body content shown while a query is under way.
QString WaitingPageHtml(const QString &text);

// The one-tab "Sorry!" page, used when no engine delivered anything.
TPageFragments BuildNoResultFragments();
// One tab, labelled with the query text, holding one block per engine.
TPageFragments BuildTextFragments(const TtextInfoList &list, const QString &queryText, int contentHeight);
// One tab per engine, every body visible until the page's script picks one.
TPageFragments BuildDictFragments(const TDictInfoList &list, int contentHeight);
// One tab per engine, sentences numbered from 1 within each tab.
TPageFragments BuildExamFragments(const TSentInfoList &list, int contentHeight);

// A dictionary query that found nothing but words the user probably meant
// (TNearestWords): one tab listing them as links, the corrections of a word
// not found or the headwords a wildcard pattern matched.
TPageFragments BuildNearestWordsFragments(const QString &queryText, const QStringList &words, int contentHeight);

// The builder of a list's kind, for code written once for all kinds; the
// query text is used by the text kind only.
inline TPageFragments BuildFragments(const TtextInfoList &list, const QString &queryText, int contentHeight) {
    return BuildTextFragments(list, queryText, contentHeight);
}
inline TPageFragments BuildFragments(const TDictInfoList &list, const QString &, int contentHeight) {
    return BuildDictFragments(list, contentHeight);
}
inline TPageFragments BuildFragments(const TSentInfoList &list, const QString &, int contentHeight) {
    return BuildExamFragments(list, contentHeight);
}

// Every line break (CR LF, lone CR, lone LF) becomes CR LF, and a text that
// does not end with a line break gets one: the text form of a list of lines.
QString LinesText(const QString &text);

// The page text: the first "$SOURCE$", "$TABBUTTON$", "$TABBODY$" and
// "$TABSCRIPT$" of the template are replaced by the escaped query text and the
// three fragments. Only the template is searched for placeholders, never an
// inserted text, so a query that reads "$TABBUTTON$" shows as typed. Every line
// ends with CR LF.
QString ComposePage(const QString &modelText, const QString &queryText, const TPageFragments &fragments);
