/*
 * Passes the server's state to systemd when built with APPSERVER_HAS_SYSTEMD; otherwise the
 * notifications do nothing and the interval is zero.
 */
#include "ServiceManager.h"

#if defined(APPSERVER_HAS_SYSTEMD)
#include <systemd/sd-daemon.h>
#endif

namespace ServiceManager {

void notifyReady()
{
#if defined(APPSERVER_HAS_SYSTEMD)
    sd_notify(0, "READY=1");
#endif
}

void notifyStopping()
{
#if defined(APPSERVER_HAS_SYSTEMD)
    sd_notify(0, "STOPPING=1");
#endif
}

std::chrono::microseconds watchdogInterval()
{
#if defined(APPSERVER_HAS_SYSTEMD)
    uint64_t usec = 0;
    // Zero means no watchdog and a negative result an error; both end in the zero interval below.
    if (sd_watchdog_enabled(0, &usec) > 0)
        return std::chrono::microseconds(usec);
#endif
    return std::chrono::microseconds(0);
}

void notifyWatchdog()
{
#if defined(APPSERVER_HAS_SYSTEMD)
    sd_notify(0, "WATCHDOG=1");
#endif
}

} // namespace ServiceManager
