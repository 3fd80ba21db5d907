#include "platform/ui/MessageBox.h"

namespace {
TMessageBoxObserver &Observer() {
    static TMessageBoxObserver observer;
    return observer;
}
}  // namespace

void SetMessageBoxObserver(TMessageBoxObserver observer) { Observer() = std::move(observer); }

int ShowMessageBox(QWidget *owner, const QString &text, const QString &caption, QMessageBox::Icon icon,
                   QMessageBox::StandardButtons buttons) {
    if (Observer()) return Observer()({owner, text, caption, icon, buttons});
    QMessageBox box(icon, caption, text, buttons, owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec();
}
