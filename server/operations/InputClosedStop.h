#pragma once

/// A stop asked for by closing the server's standard input: the channel of a parent that starts
/// the server as its child (the host's demo), where no signal can be sent (a console program
/// on Windows ignores every polite request to end). The stop then goes as with SIGTERM.
namespace InputClosedStop {

/// Reads the standard input until it ends, in a thread of its own, and then asks for the stop.
void watch();

} // namespace InputClosedStop
