#include "platform/ui/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The handler may only do what is safe in a signal handler: it writes the
// signal's number into a pipe that the event loop watches.
int GPipe[2] = {-1, -1};

void OnSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(GPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

TQuitSignals::TQuitSignals(QObject *parent) : QObject(parent) {
    if (::pipe2(GPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    FNotifier = new QSocketNotifier(GPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TQuitSignals::Read);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals) ::sigaction(s, &action, nullptr);
}

TQuitSignals::~TQuitSignals() {
    if (!FNotifier) return;
    for (const int s : kSignals) ::signal(s, SIG_DFL);
    delete FNotifier;
    ::close(GPipe[0]);
    ::close(GPipe[1]);
    GPipe[0] = GPipe[1] = -1;
}

void TQuitSignals::Read() {
    unsigned char byte = 0;
    while (::read(GPipe[0], &byte, 1) == 1) emit quitRequested(byte);
}
