/*
 * Makes text fit for a terminal by copying it one UTF-16 unit at a time: a lone carriage return
 * becomes U+240D, while surrogate halves lie outside the control ranges and pass unchanged.
 */
#include "tools/lookup/TerminalText.h"

QString TerminalSafe(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' || c == u'\t' || (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n'))
            out += QChar(c);
        else if (c < 0x20)
            out += QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            out += QChar(char16_t(0x2421));
        else if (c >= 0x80 && c <= 0x9F)
            out += QChar(char16_t(0xFFFD));
        else
            out += QChar(c);
    }
    return out;
}
