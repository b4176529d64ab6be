#include "platform/Console.h"

#include "platform/WindowsHeaders.h"

#include <cstdio>

namespace Platform {

void useParentConsole()
{
    const auto unset = [](DWORD which) {
        const HANDLE handle = ::GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    const bool outUnset = unset(STD_OUTPUT_HANDLE);
    const bool errUnset = unset(STD_ERROR_HANDLE);
    if (!outUnset && !errUnset)
        return; // both go to files or pipes already
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started from Explorer: no console to write to
    if (outUnset)
        std::freopen("CONOUT$", "w", stdout);
    if (errUnset)
        std::freopen("CONOUT$", "w", stderr);
}

} // namespace Platform
