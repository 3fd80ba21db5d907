// The languages of screen reading, section [ocr] of the settings file:
// `languages` is a '+'-joined list (en+zh, ja-vert+zh), or empty to follow
// the translation direction.
#pragma once

#include <QString>

QString ReadOcrLanguageSetting(const QString &fileName);
// Throws EFileError naming the file when it cannot be written.
void WriteOcrLanguageSetting(const QString &fileName, const QString &languages);
