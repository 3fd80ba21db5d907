/*
 * Extracts suggested words from an engine's JSON, collects them for one query text, and converts
 * words to links and back. Take parses before locking, so the mutex guards only the shared list.
 * For hands out that list only when its text matches.
 */
#include "present/NearestWords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

TNearestWords NearestWordsOf(const QString &json) {
    TNearestWords out;
    // Bad JSON or a missing member yields empty objects, hence an empty result.
    const QJsonObject doc = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonObject suggest = doc.value(QLatin1String("Suggest")).toObject();
    out.Text = suggest.value(QLatin1String("Text")).toString();
    for (const QJsonValue &w : suggest.value(QLatin1String("Words")).toArray()) {
        const QString word = w.toString().trimmed();
        // Words are single lines of text; anything else is no word.
        if (!word.isEmpty() && !word.contains(QLatin1Char('\n')) && !out.Words.contains(word)) out.Words.append(word);
    }
    if (out.Text.isEmpty()) out.Words.clear();
    return out;
}

void TNearestWordsBox::Clear() {
    QMutexLocker lock(&FLock);
    FWords = {};
}

void TNearestWordsBox::Take(const QString &json) {
    TNearestWords found = NearestWordsOf(json);
    if (found.Words.isEmpty()) return;
    QMutexLocker lock(&FLock);
    if (FWords.Text != found.Text) {
        FWords = std::move(found);
        return;
    }
    // Same query text: [a, b] followed by [b, c] leaves a, b, c.
    for (const QString &w : found.Words)
        if (!FWords.Words.contains(w)) FWords.Words.append(w);
}

QStringList TNearestWordsBox::For(const QString &text) const {
    QMutexLocker lock(&FLock);
    return FWords.Text == text.trimmed() ? FWords.Words : QStringList();
}

namespace {
const QLatin1String kLinkStart("pellora:dict?q=");
}

// The encoded form is pure ASCII, so Latin-1 loses nothing: "a b" ends as a%20b.
QString NearestWordLink(const QString &word) { return kLinkStart + QString::fromLatin1(QUrl::toPercentEncoding(word)); }

QString WordOfNearestLink(const QString &link) {
    if (!link.startsWith(kLinkStart)) return {};
    return QUrl::fromPercentEncoding(link.mid(kLinkStart.size()).toLatin1()).trimmed();
}
