#pragma once

/// The signals an operator sends a running server, as flags the main loop polls; the handlers
/// only set them, since nothing else is safe inside a signal handler.
///   SIGTERM, SIGINT  stop: finish the calls in flight, then end with exit code 0; a second
///                    one during that wait ends the server at once, with exit code 1
///   SIGHUP           reopen what can be reopened (the log file after a rotation)
///   SIGUSR1, SIGUSR2 no meaning here: logged and otherwise ignored, never an end
///   SIGPIPE          ignored: a client that hangs up mid-answer must not end the server
namespace OperatorSignals {

/// Installs the handlers of SIGHUP, SIGUSR1, SIGUSR2 and SIGPIPE; call it first thing.
void install();

/// Installs the handlers of SIGTERM and SIGINT, once the server is about to serve. Before that
/// (while a demo is created, for minutes at times) a stop signal ends the process at once, as
/// an operator who presses Ctrl+C expects; what was being created is left out, never half-made.
void catchStop();

/// The stop signal received (SIGTERM or SIGINT), 0 while none came.
int stopRequested();

/// The stop signal received after the first one (SIGTERM or SIGINT), 0 while none came.
int stopRepeated();

/// True once per SIGHUP received since the last call.
bool takeHangup();

/// The user signal received since the last call (SIGUSR1 or SIGUSR2), 0 when none.
int takeUserSignal();

/// The signal's usual name ("SIGTERM").
const char* name(int signal);

} // namespace OperatorSignals
