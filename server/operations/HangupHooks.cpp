/*
 * Keeps a process-wide list of named reopen functions and runs them in turn when asked, logging
 * each result. A hook that fails is counted and does not stop those after it.
 */
#include "HangupHooks.h"

#include "Log.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<std::pair<QString, HangupHooks::Reopen>> g_hooks;

} // namespace

namespace HangupHooks {

void add(const QString& what, Reopen reopen)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_hooks.emplace_back(what, std::move(reopen));
}

int runAll()
{
    // The hooks run from a copy, with the mutex released, so one that calls add() or clear() does
    // not deadlock. One added meanwhile waits for the next run.
    std::vector<std::pair<QString, Reopen>> hooks;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        hooks = g_hooks;
    }
    int failed = 0;
    for (const auto& [what, reopen] : hooks) {
        const QString problem = reopen();
        if (problem.isEmpty()) {
            logLine(LogLevel::Info, QStringLiteral("SIGHUP: %1 reaberto.").arg(what));
        } else {
            ++failed;
            logLine(QStringLiteral("SIGHUP: não foi possível reabrir %1: %2").arg(what, problem));
        }
    }
    if (hooks.empty())
        logLine(LogLevel::Info, QStringLiteral("SIGHUP recebido: nada a reabrir (sem --log-file nem --access-log); o servidor segue atendendo."));
    return failed;
}

void clear()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_hooks.clear();
}

} // namespace HangupHooks
