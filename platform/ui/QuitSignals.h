// The signals that ask a program to end (SIGTERM from a session or a service
// manager, SIGHUP when its terminal goes, SIGINT from Ctrl+C), turned into a
// Qt signal on the main thread, so that the program ends the ordinary way
// and writes what an ordinary close writes.
#pragma once

#include <QObject>

class QSocketNotifier;

class TQuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object per process.
    explicit TQuitSignals(QObject *parent = nullptr);
    // Puts the default handlers back.
    ~TQuitSignals() override;

signals:
    void quitRequested(int signalNumber);

private:
    void Read();
    QSocketNotifier *FNotifier = nullptr;
};
