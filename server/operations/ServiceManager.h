#pragma once

#include <chrono>

/// Tells the service manager (systemd, under Type=notify) when the server is ready and when it
/// stops; does nothing where there is none.
namespace ServiceManager {

void notifyReady();
void notifyStopping();

/// The watchdog's time when the service manager wants pings (WatchdogSec=, WATCHDOG_USEC);
/// zero when it wants none.
std::chrono::microseconds watchdogInterval();
/// One ping: the server is alive (WATCHDOG=1).
void notifyWatchdog();

} // namespace ServiceManager
