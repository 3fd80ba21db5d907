// Pictures of windows for people to look at (never compared), kept in the
// build tree's screenshot folder.
#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>

#include "tests/support/Wait.h"

// The window of `w`, or the whole screen when `w` is null.
inline void ShotOf(QWidget *w, const QString &name) {
    RunEventsFor(300);  // let the browsers paint
    const QString dir = QStringLiteral(PELLORA_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    QScreen *screen = w ? w->screen() : QGuiApplication::primaryScreen();
    screen->grabWindow(w ? w->window()->winId() : 0).save(dir + u'/' + name + QStringLiteral(".png"));
}
