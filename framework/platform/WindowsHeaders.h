#pragma once

// windows.h as the Windows halves of the platform seam want it: without its min and max macros,
// which would take std::min and std::max, and without its rarely used parts, which only slow
// the build.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
