#include "MemoryReturn.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

#include <malloc.h>

namespace {

// From this size an answer's freed memory is worth giving back: a block of a streamed list
// is 64 KiB, a long list some megabytes, a batch up to --batch-memory.
constexpr size_t largeAnswerBytes = 1024 * 1024;
// Four arenas: the workers and the HTTP threads still rarely wait for one another's, and
// what the allocator keeps stays a small multiple of one busy moment.
constexpr int arenas = 4;

std::atomic<bool> g_due{false};

} // namespace

namespace MemoryReturn {

void configureProcess()
{
    if (!std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, arenas);
}

void answerFreed(size_t bytes)
{
    if (bytes >= largeAnswerBytes)
        g_due.store(true, std::memory_order_relaxed);
}

void returnIfDue()
{
    using Clock = std::chrono::steady_clock;
    static Clock::time_point last;
    const Clock::time_point now = Clock::now();
    if (!g_due.load(std::memory_order_relaxed) || now - last < std::chrono::seconds(1))
        return;
    g_due.store(false, std::memory_order_relaxed);
    last = now;
    malloc_trim(0); // every arena's free pages, not only the top of the main heap
}

} // namespace MemoryReturn
