/*
 * Wraps Qt's event delivery so that an exception from a handler ends in an error box instead of
 * leaving notify.
 */
#include "platform/ui/PelloraApplication.h"

#include "platform/ui/MessageBox.h"

#include <exception>

TPelloraApplication::TPelloraApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TPelloraApplication::notify(QObject *receiver, QEvent *event) {
    // The failing handler is skipped from the throw on; the loop goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        // The box runs its own event loop, so notify is entered again while it is open.
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("An unexpected error occurred."));
    }
    // Reports the event as not handled.
    return false;
}

void TPelloraApplication::ShowError(const QString &message) {
    ShowMessageBox(QApplication::activeWindow(), message, QString::fromUtf8(ApplicationTitle), QMessageBox::Critical,
                   QMessageBox::Ok);
}
