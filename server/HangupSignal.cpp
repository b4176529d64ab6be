/*
 * Turns SIGHUP into a flag that take() reads and clears.
 */
#include "HangupSignal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_hangup = 0;

extern "C" void onHangup(int)
{
    g_hangup = 1;
}

} // namespace

namespace HangupSignal {

void install()
{
    std::signal(SIGHUP, onHangup);
}

bool take()
{
    if (!g_hangup)
        return false;
    // Signals that arrive between two polls merge into one.
    g_hangup = 0;
    return true;
}

} // namespace HangupSignal
