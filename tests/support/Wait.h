// Waiting in tests that run Qt's event loop: for a condition, for a window
// on screen, or for a while.
//
// These run the event loop the way the program's own loop does. QTest's
// waits (qWait, qWaitFor, qWaitForWindow*, QTRY_*) sleep 10 ms between
// rounds of events, which starves the browser's message pump: every page
// load then takes seconds. A wait on another process, which needs no events
// of ours, may as well sleep between its looks (QTest::qWaitFor): looking
// without a pause would take the processor from the program it waits for.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

// Runs the event loop until done() holds or timeoutMs have passed; returns
// whether done() held. done() is not asked again once it has held: what it
// looks at may be gone a moment later (a window that the window system makes
// anew).
inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs = 20000) {
    bool met = done();
    if (met) return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (met) return;  // the loop is ending already
        met = done();
        if (met || clock.elapsed() > timeoutMs) {
            poll.stop();
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return met;
}

// Runs the event loop for ms milliseconds, for what gives no sign when it is
// done (the window system carrying out a move, the browser painting).
inline void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits for the window of widget to be on screen.
inline bool WaitExposed(QWidget *widget, int timeoutMs = 20000) {
    return WaitUntil(
        [widget] {
            const QWindow *window = widget->window()->windowHandle();
            return window && window->isExposed();
        },
        timeoutMs);
}

// Waits for the window of widget to be the active window.
inline bool WaitActive(QWidget *widget, int timeoutMs = 20000) {
    return WaitUntil(
        [widget] {
            const QWindow *window = widget->window()->windowHandle();
            return window && window->isActive();
        },
        timeoutMs);
}
