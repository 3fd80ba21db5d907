// The languages of screen reading, section [ocr] of the settings file:
// `languages` is a '+'-joined list (en+zh, ja-vert+zh), or empty to follow
// the translation direction.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One language of Tesseract's data: its name ("chi_sim") and the Debian
// package that ships it ("tesseract-ocr-chi-sim").
struct TOcrLanguage {
    QString Code;     // as the user writes it: en, zh, zh-hant, ja, ja-vert, ko
    QString DataName; // Tesseract's name: eng, chi_sim, chi_tra, jpn, jpn_vert, kor
    QString Label;    // for the settings dialog
};

// Every language the program offers, in the dialog's order.
const QList<TOcrLanguage> &OcrLanguages();

// The codes of the languages a setting names (by code, by Tesseract's name,
// or zh-hans for zh), in the table's order; none when it names none, or
// names one the program does not know: 截图翻译 then follows the direction.
QStringList OcrLanguageCodesIn(const QString &setting);

QString ReadOcrLanguageSetting(const QString &fileName);
// Throws EFileError naming the file when it cannot be written.
void WriteOcrLanguageSetting(const QString &fileName, const QString &languages);
