// Small helpers shared by the query bar's window tests.
#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>

#include "tests/support/QtPrinters.h"

// A list of UTF-8 literals.
inline QStringList L(std::initializer_list<const char *> items) {
    QStringList list;
    for (const char *item : items) list << QString::fromUtf8(item);
    return list;
}
