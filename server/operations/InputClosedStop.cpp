#include "InputClosedStop.h"

#include "Log.h"

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace InputClosedStop {

void watch()
{
    std::thread([] {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0 || (n < 0 && errno == EINTR))
                continue; // what the parent writes means nothing; only the end does
            break;
        }
        logLine(LogLevel::Info, QStringLiteral("entrada padrão fechada: encerrando como com SIGTERM."));
        // Through the stop signal's own path: while a demo is still being created it ends the
        // process at once, as a stop signal does; once serving, the calls in flight finish.
        ::kill(::getpid(), SIGTERM);
    }).detach();
}

} // namespace InputClosedStop
