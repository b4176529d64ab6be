#pragma once

#include "FrameworkExport.h"

namespace Platform {

/// Lets a window program write to the console it was started from: on Windows a program built
/// as WIN32_EXECUTABLE has none of its own, and --help or the demo's messages would go nowhere.
/// Output already sent to a file or a pipe stays there. Elsewhere it does nothing.
FW_API void useParentConsole();

} // namespace Platform
