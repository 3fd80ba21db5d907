// The application object: an error escaping any event handler is shown to
// the user and the program keeps running.
#pragma once

#include <QApplication>

// Title of the application; also the caption of its error boxes.
inline constexpr char ApplicationTitle[] = "Pellora";

class TPelloraApplication : public QApplication {
    Q_OBJECT
public:
    TPelloraApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Reports an error the way unhandled errors are reported: a message box
    // over the active window, captioned with the application title.
    static void ShowError(const QString &message);
};
