// The program's command line: help, version, and a query handed to the
// running window (or to the window this start opens).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct TCommandLineQuery {
    QString Mode;                           // "dict", "exam", "text", or empty for the window's current mode
    std::int32_t LangSrc = 0, LangTar = 0;  // 0: keep the current direction
    QString Text;
    bool Ocr = false;  // pick a region of the screen and translate the text read from it

    // The request carried over the single-instance channel, and back.
    QByteArray Encode() const;
    static std::optional<TCommandLineQuery> Decode(const QByteArray &bytes);
};

struct TCommandLine {
    // Set when the program ends right away (help, version, a wrong argument)
    // with this exit code; the text to print goes to Output or Error.
    std::optional<int> ExitCode;
    QString Output, Error;
    // The text is to be taken from the primary selection (or the clipboard).
    bool FromSelection = false;
    std::optional<TCommandLineQuery> Query;
};

// Parses the arguments (without the program name being special: pass
// QCoreApplication::arguments()). Help texts are Chinese when the locale is.
TCommandLine ParseCommandLine(const QStringList &arguments, const QString &localeName);

// The language code for "zh", "en", "ja", "ko" (also the codes themselves),
// or 0 for anything else.
std::int32_t LanguageFromName(const QString &name);
