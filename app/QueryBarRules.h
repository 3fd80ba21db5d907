// Rules of the query bar that need no window: trimming a query, matching
// history entries, stepping through the history, and the texts the bar shows.
#pragma once

#include <QString>
#include <cstdint>

// Removes characters of code 32 or less (blanks and control characters) at
// both ends. Other spaces, such as the ideographic space U+3000, stay: they
// can be part of what the user means to look up.
QString TrimQueryText(const QString &text);

// Whether two history texts are the same query: equal without regard to
// letter case. The folding is simple (one character to one character), so
// "Ärger" and "äRGER" match but "Straße" and "STRASSE" do not: ß has no
// one-character capital.
bool SameHistoryText(const QString &a, const QString &b);

// Selected history index after "previous" (a more recent entry) and "next"
// (an older one); the index stays when there is nowhere to go. -1 means
// nothing is selected; "next" from there selects the most recent entry.
int PriorHistoryIndex(int selected, int count);
int NextHistoryIndex(int selected, int count);

// The settings page that belongs to the pressed mode button: dictionary 1,
// example sentences 3, text 2, and the direction page 0 otherwise (the
// portal button is pressed).
int SettingsPageForMode(bool dictDown, bool examDown, bool textDown);

// Name of a language code for the direction label: the language table's name,
// or "未知(<code>)" for a code outside the table (a hand-edited settings file),
// so the label still says what is set.
QString LanguageLabel(std::int32_t code);
// "翻译方向: <source>-><target>".
QString DirectionText(std::int32_t langSrc, std::int32_t langTar);

// A portal page address: the host, a slash, the page path.
QString PortalUrl(const QString &host, const QString &page);
