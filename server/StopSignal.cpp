#include "StopSignal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_requested = 0;

extern "C" void onSignal(int)
{
    g_requested = 1;
}

} // namespace

namespace StopSignal {

void install()
{
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
#ifdef SIGPIPE
    // A client that hangs up mid-answer must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool requested()
{
    return g_requested != 0;
}

} // namespace StopSignal
