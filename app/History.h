// The query history file "files/history.dat": UTF-16LE with the mark FF FE,
// every entry followed by CR LF.
#pragma once

#include <QString>
#include <QStringList>

// Reads the entries. A leading FF FE is skipped; the rest is UTF-16LE whether
// or not the mark was there. CR LF, lone CR and lone LF end a line, a NUL ends
// the text, and a final line break gives no empty entry. Lines are kept as
// they are (no trimming, empty lines and duplicates stay).
// Throws EFileError naming the file when it cannot be read.
QStringList ReadHistoryFile(const QString &fileName);

// Decodes the bytes of a history file (the reading rules above).
QStringList DecodeHistory(const QByteArray &bytes);
QByteArray EncodeHistory(const QStringList &entries);

// Writes the whole file: FF FE, then every entry and CR LF. The folder is not
// created. Throws EFileError naming the file; on failure an existing file
// keeps its earlier content.
void WriteHistoryFile(const QString &fileName, const QStringList &entries);
