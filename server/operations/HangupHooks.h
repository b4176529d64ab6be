#pragma once

#include <QString>

#include <functional>

/// What SIGHUP reopens. Each part of the server that writes a file an operator may rotate
/// (the log file, an access log) registers how to reopen it; the main loop runs them all when
/// the signal comes, on its own thread, never inside the signal handler.
namespace HangupHooks {

/// Reopens one file; gives an empty text on success, else what went wrong.
using Reopen = std::function<QString()>;

/// Registers a hook under the name the log uses for it ("arquivo de log").
void add(const QString& what, Reopen reopen);

/// Runs every hook in the order added and logs each outcome; the number that failed.
int runAll();

/// Forgets every hook (for a server object that goes away before the process ends).
void clear();

} // namespace HangupHooks
