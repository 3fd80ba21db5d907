/*
 * Turns a burst of selection changes into one Settled signal. Each change restarts a single-shot
 * timer, and when it runs out Read fetches the selection, normalises it and drops a recent repeat.
 * Read and Remember share the last text and its clock; nothing is reported until SetEnabled(true).
 */
#include "app/SelectionWatcher.h"

#include <QClipboard>
#include <QGuiApplication>

TSelectionWatcher::TSelectionWatcher(QObject *parent) : QObject(parent) {
    FClipboard = QGuiApplication::clipboard();
    FSettle.setSingleShot(true);
    FSettle.setInterval(SettleMs);
    connect(&FSettle, &QTimer::timeout, this, &TSelectionWatcher::Read);
    connect(FClipboard, &QClipboard::selectionChanged, this, &TSelectionWatcher::Changed);
}

bool TSelectionWatcher::Supported() {
    return QGuiApplication::platformName() != u"wayland" && QGuiApplication::clipboard()->supportsSelection();
}

void TSelectionWatcher::SetEnabled(bool on) {
    FEnabled = on && Supported();
    if (!FEnabled) FSettle.stop();
}

QString TSelectionWatcher::Normalized(const QString &text) {
    if (text.size() > MaxLength * 4) return {};  // far too long: not worth simplifying
    const QString simple = text.simplified();
    if (simple.isEmpty() || simple.size() > MaxLength) return {};
    return simple;
}

void TSelectionWatcher::Changed() {
    if (!FEnabled) return;
    // A selection made in one of our own windows (query box, result pages).
    if (FClipboard->ownsSelection()) {
        FSettle.stop();
        return;
    }
    FSettle.start();  // every change starts the wait again
}

void TSelectionWatcher::Read() {
    // Asked again, because the selection may have changed hands during the wait.
    if (!FEnabled || FClipboard->ownsSelection()) return;
    const QString text = Normalized(FClipboard->text(QClipboard::Selection));
    if (text.isEmpty()) return;
    // The same text after 3 seconds is dropped, after 6 it is reported again; a different text
    // passes at once.
    if (text == FLastText && FLastTime.isValid() && FLastTime.elapsed() < RepeatMs) return;
    FLastText = text;
    FLastTime.start();
    emit Settled(text);
}

void TSelectionWatcher::Remember(const QString &text) {
    FLastText = text;
    FLastTime.start();
}
