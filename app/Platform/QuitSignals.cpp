/*
 * Turns stop signals into an ordinary event-loop quit: the handler writes one byte to a pipe, and
 * a notifier on the read end wakes the loop, which drains the pipe and calls quit().
 */
#include "Platform/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "Services/Core/TolvarLogger.h"

namespace tolvar::QuitSignals {

namespace {

int g_pipe[2] = {-1, -1};

// Only async-signal-safe work: one byte into the pipe.
void onSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

void install()
{
    if (g_pipe[0] >= 0)
        return;
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the drain loop ends
    // once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        TolvarLogger::warn(QStringLiteral("quit signals: no pipe, the system's stop requests end the app at once"));
        return;
    }
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), []() {
        char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1) {
        }
        QCoreApplication::quit();
    });
    // Handlers go in last, so they find the pipe and notifier ready.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

} // namespace tolvar::QuitSignals
