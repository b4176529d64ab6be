/*
 * Turns signals into flags that ordinary code polls later. The handlers only write sig_atomic_t
 * variables; the stop flags stay set once raised, while the take functions clear what they report.
 */
#include "OperatorSignals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_stopAgain = 0; // a stop signal after the first: the operator will not wait
volatile std::sig_atomic_t g_hangup = 0;
volatile std::sig_atomic_t g_user1 = 0; // one flag each, so that neither hides the other
volatile std::sig_atomic_t g_user2 = 0;

extern "C" void onStop(int signal)
{
    // SIGTERM followed by SIGINT leaves SIGTERM in g_stop and SIGINT in g_stopAgain.
    if (g_stop)
        g_stopAgain = signal;
    else
        g_stop = signal;
}

extern "C" void onHangup(int)
{
    g_hangup = 1;
}

extern "C" void onUser(int signal)
{
    if (signal == SIGUSR1)
        g_user1 = 1;
    else
        g_user2 = 1;
}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // a system call of another thread is not cut short
    sigaction(signal, &action, nullptr);
}

} // namespace

namespace OperatorSignals {

void install()
{
    handle(SIGHUP, onHangup);
    handle(SIGUSR1, onUser);
    handle(SIGUSR2, onUser);
    // With the signal ignored, a write to a closed connection fails with EPIPE instead.
    handle(SIGPIPE, SIG_IGN);
}

void catchStop()
{
    handle(SIGTERM, onStop);
    handle(SIGINT, onStop);
}

int stopRequested()
{
    return g_stop;
}

int stopRepeated()
{
    return g_stopAgain;
}

bool takeHangup()
{
    if (!g_hangup)
        return false;
    // Cleared before the caller acts, so a SIGHUP that comes during the reopening is kept for the
    // next poll. Several between two polls count as one.
    g_hangup = 0;
    return true;
}

int takeUserSignal()
{
    // Gives one signal per call: with both pending, SIGUSR1 comes first and SIGUSR2 stays set for
    // the next call.
    if (g_user1) {
        g_user1 = 0;
        return SIGUSR1;
    }
    if (g_user2) {
        g_user2 = 0;
        return SIGUSR2;
    }
    return 0;
}

const char* name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    case SIGUSR1:
        return "SIGUSR1";
    case SIGUSR2:
        return "SIGUSR2";
    default:
        return "sinal";
    }
}

} // namespace OperatorSignals
