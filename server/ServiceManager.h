#pragma once

/// Tells the service manager (systemd, under Type=notify) when the server is ready and when it
/// stops; does nothing where there is none.
namespace ServiceManager {

void notifyReady();
void notifyStopping();

} // namespace ServiceManager
