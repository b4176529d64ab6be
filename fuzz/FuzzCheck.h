#pragma once

#include <cstdio>
#include <cstdlib>

/// A property that must hold for every input: a failure prints what broke and aborts, which
/// libFuzzer reports as a crash and saves the input that caused it.
#define FUZZ_CHECK(condition, what)                                                                                  \
    do {                                                                                                           \
        if (!(condition)) {                                                                                        \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__);                   \
            std::abort();                                                                                          \
        }                                                                                                          \
    } while (false)
