// Message boxes owned by a window and kept on top of it.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// Shows an application-modal message box owned by owner (may be null), on
// top of other windows; returns the button that closed it (a
// QMessageBox::StandardButton).
int ShowMessageBox(QWidget *owner, const QString &text, const QString &caption, QMessageBox::Icon icon,
                   QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// What a message box was asked to show.
struct TMessageBoxCall {
    QWidget *owner = nullptr;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Tests answer message boxes without showing them: while an observer is set,
// ShowMessageBox hands it the call and returns its answer instead. An empty
// function brings the real boxes back.
using TMessageBoxObserver = std::function<int(const TMessageBoxCall &)>;
void SetMessageBoxObserver(TMessageBoxObserver observer);
