#include "platform/Console.h"

namespace Platform {

void useParentConsole()
{
    // A program started from a terminal already writes to it.
}

} // namespace Platform
