#pragma once

#include <cstddef>

/// What the server's allocator keeps after large answers. glibc gives each thread that
/// allocates at once an arena of its own, up to eight per processor, and keeps the freed
/// pages of each: batches of long lists on many connections would leave the server at the
/// size of its busiest moment for good. The arenas are bounded, and the free pages go back
/// to the system soon after a large answer is done with.
namespace MemoryReturn {

/// Bounds the allocator's arenas, unless MALLOC_ARENA_MAX says how many; before any thread.
void configureProcess();

/// An answer of `bytes` was sent (or dropped) and its memory freed.
void answerFreed(size_t bytes);

/// Gives the free memory back to the system when a large answer was freed since the last
/// time, at most once a second; the server's main loop calls it a few times a second.
void returnIfDue();

} // namespace MemoryReturn
