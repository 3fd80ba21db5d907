/*
 * Converts the query history between a list of strings and the bytes of its file; the two file
 * functions only add reading and writing around that conversion.
 */
#include "app/History.h"

#include "platform/core/TextFile.h"

QStringList DecodeHistory(const QByteArray &bytes) {
    return SplitLines(TextBeforeNul(DecodeText(bytes, FixedTextFormat(bytes, TTextEncoding::Utf16Le))));
}

QByteArray EncodeHistory(const QStringList &entries) {
    QString text;
    // An entry must hold no line break, or DecodeHistory would return it as two.
    for (const QString &entry : entries) text += entry + QStringLiteral("\r\n");
    return EncodeTextFile(text, {TTextEncoding::Utf16Le, true});
}

QStringList ReadHistoryFile(const QString &fileName) { return DecodeHistory(ReadFileBytes(fileName)); }

void WriteHistoryFile(const QString &fileName, const QStringList &entries) {
    static const TWriteTexts texts = [] {
        TWriteTexts t = CreateFileTexts();
        t.ReadOnlyFile = QStringLiteral("Access denied.");
        return t;
    }();
    WriteFileBytes(fileName, EncodeHistory(entries), texts);
}
