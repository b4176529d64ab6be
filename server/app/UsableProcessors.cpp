/*
 * Counts the CPUs in the calling thread's affinity mask, or asks hardware_concurrency, whose 0 for
 * unknown becomes 1.
 */
#include "UsableProcessors.h"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

int usableProcessors()
{
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(1, CPU_COUNT(&allowed));
#endif
    return std::max(1, int(std::thread::hardware_concurrency()));
}
