#pragma once

/// SIGHUP as a flag the server's main loop polls: the operator's "reopen your files" after a
/// log rotation. The handler only sets the flag.
namespace HangupSignal {

void install();

/// True once per SIGHUP received since the last call.
bool take();

} // namespace HangupSignal
