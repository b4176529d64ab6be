/*
 * Sends systemd its state messages only in builds with APPSERVER_HAS_SYSTEMD; the 0 keeps
 * NOTIFY_SOCKET set for later messages.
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

} // namespace ServiceManager
