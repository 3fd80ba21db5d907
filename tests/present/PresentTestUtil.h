// Helpers shared by the composer tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <initializer_list>

#include "tests/support/QtPrinters.h"

// The text form of a list of lines: every line followed by CR LF.
inline QString Lines(std::initializer_list<const char *> lines) {
    QString text;
    for (const char *line : lines) text += QString::fromUtf8(line) + QLatin1String("\r\n");
    return text;
}

inline QByteArray FileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a saved page holds on disk.
inline QByteArray SavedPage(const QString &text) { return QByteArray("\xEF\xBB\xBF") + text.toUtf8(); }

// A small template with the four placeholders, each on a line of its own kind.
inline const QString kFixtureTemplate = Lines({
    "<h1 id=\"header\">$SOURCE$</h1>",
    "<ul>$TABBUTTON$</ul>",
    "$TABBODY$",
    "<script>$TABSCRIPT$</script>",
});
