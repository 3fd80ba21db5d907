// The text side of screen reading, without Tesseract: which language data a
// request needs, and how Tesseract's lines become the text a user expects.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "settings/OcrSettings.h"

// "en", "zh+ja", "eng+chi_sim": Tesseract's names joined by '+', each once,
// in the given order; nullopt (with the reason in `error`) for an unknown one.
std::optional<QString> ParseOcrLanguages(const QString &list, QString *error);

// The languages of a translation direction (language ids as the engines use
// them: 2052 zh, 1033 en, 1041 ja, 1042 ko): the side that is not Chinese,
// then Simplified Chinese, which screens mix in everywhere.
QString OcrLanguagesForDirection(std::int32_t from, std::int32_t to);

// The Debian package that ships Tesseract's data `dataName`.
QString OcrDataPackage(const QString &dataName);

// The folder of Tesseract's language data: TESSDATA_PREFIX when set, else
// Debian's.
QString OcrDataFolder();

// The languages of `list` whose data file is not in `folder`: a message that
// names the packages to install, or empty when all are there.
QString MissingOcrData(const QString &list, const QString &folder);

// One line as Tesseract found it.
struct TOcrLine {
    QRect Box;
    QString Text;
};

// Parses the module's answer ("left top right bottom\ttext" per line).
QList<TOcrLine> ParseOcrLines(const QString &answer);

// The spaces Tesseract puts between Chinese, Japanese characters (and their
// punctuation) removed; spaces elsewhere (Korean words, Latin) kept.
QString DropCjkSpaces(const QString &line);

// Lines in reading order become paragraphs: the lines of one paragraph are
// joined (without a space between CJK characters, a word broken by a hyphen
// made whole), paragraphs separated by a newline. A paragraph ends at a
// gap of about a line or after a short line that ends a sentence.
QString AssembleOcrText(const QList<TOcrLine> &lines);
