// Text for a terminal: control characters from a query or an engine's answer
// must not reach the terminal as they are (an escape sequence could set the
// window title, move the cursor or rewrite what is already on screen).
#pragma once

#include <QString>

// Replaces every control character by a visible stand-in:
// - C0 controls U+0000..U+001F and DEL U+007F by their Unicode control
//   pictures U+2400..U+241F and U+2421 (ESC shows as "␛", BEL as "␇");
// - C1 controls U+0080..U+009F, which have no pictures, by U+FFFD "�".
// Line feeds, tabs and a carriage return directly before a line feed stay:
// they lay out the text and cannot rewrite it.
QString TerminalSafe(const QString &text);
