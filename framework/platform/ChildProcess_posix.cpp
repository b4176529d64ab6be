#include "platform/ChildProcess.h"

#include <QProcess>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace Platform {

void prepareTiedChild(QProcess& child)
{
#if defined(Q_OS_LINUX)
    // Runs in the child between fork and exec: only async-signal-safe calls.
    // An embedded database's lock must stay with this process, so no descriptor is inherited.
    child.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
    });
#else
    Q_UNUSED(child);
#endif
}

void adoptTiedChild(QProcess& child)
{
    Q_UNUSED(child);
}

} // namespace Platform
