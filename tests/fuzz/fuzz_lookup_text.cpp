// pellora-lookup's text for the terminal: whatever a query or an engine's
// answer holds, no control character reaches the terminal except the line
// feeds, tabs and CR LF pairs that lay out the text, and every other
// character comes through.
#include <QString>

#include "tests/fuzz/FuzzSupport.h"
#include "tools/lookup/TerminalText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Both as UTF-8 (the command line) and as UTF-16 (an engine's document).
    const QString texts[] = {
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)),
        QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2)),
    };
    for (const QString &text : texts) {
        const QString shown = TerminalSafe(text);
        FUZZ_CHECK(shown.size() == text.size(), "characters lost or added");
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const char16_t c = shown[i].unicode();
            const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
            const bool layout =
                c == u'\n' || c == u'\t' || (c == u'\r' && i + 1 < shown.size() && shown[i + 1] == u'\n');
            FUZZ_CHECK(!control || layout, "control character " + std::to_string(int(c)) + " at " + std::to_string(i));
            if (!control && c != 0x2400 + (text[i].unicode() & 0x1F) && c != 0x2421 && c != 0xFFFD)
                FUZZ_CHECK(c == text[i].unicode(), "a printable character changed");
        }
        // What the program writes to the terminal.
        (void)shown.toUtf8();
    }
    return 0;
}
