#pragma once

/// SIGTERM and SIGINT (Ctrl+C on Windows) as a flag the server polls. The handler only sets
/// the flag: nothing else is safe inside a signal handler.
namespace StopSignal {

/// Installs the handlers.
void install();

/// True once a stop was asked for.
bool requested();

} // namespace StopSignal
