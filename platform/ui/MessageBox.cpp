/*
 * Shows a modal message box with Chinese button captions, or passes the request to an observer
 * when one is set. The observer is shared by the whole process and stays until
 * SetMessageBoxObserver replaces it.
 */
#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <utility>

namespace {
TMessageBoxObserver &Observer() {
    static TMessageBoxObserver observer;
    return observer;
}
}  // namespace

void SetMessageBoxObserver(TMessageBoxObserver observer) { Observer() = std::move(observer); }

int ShowMessageBox(QWidget *owner, const QString &text, const QString &caption, QMessageBox::Icon icon,
                   QMessageBox::StandardButtons buttons) {
    // Checked before the QMessageBox is built, so an observed call creates no widget.
    if (Observer()) return Observer()({owner, text, caption, icon, buttons});
    QMessageBox box(icon, caption, text, buttons, owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The buttons speak the program's language, without the style's icons.
    const std::pair<QMessageBox::StandardButton, const char16_t *> captions[] = {
        {QMessageBox::Ok, u"确定"}, {QMessageBox::Cancel, u"取消"}, {QMessageBox::Yes, u"是"},
        {QMessageBox::No, u"否"},   {QMessageBox::Close, u"关闭"},
    };
    // button() gives null for a button that was not asked for, so those entries are skipped.
    for (const auto &[which, caption] : captions) {
        if (QAbstractButton *button = box.button(which)) {
            button->setText(QString::fromUtf16(caption));
            button->setIcon(QIcon());
        }
    }
    return box.exec();
}
