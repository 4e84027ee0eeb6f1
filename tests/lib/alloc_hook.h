// Test access to the solver's allocation hook (lib/darray.h).
#ifndef TINTWELL_TESTS_LIB_ALLOC_HOOK_H
#define TINTWELL_TESTS_LIB_ALLOC_HOOK_H

#include "lib/darray.h"

// Makes the solver's allocations fail after `succeed` more blocks while in
// scope.
class AllocFailAfter {
public:
    explicit AllocFailAfter(long succeed) { darray_fail_after = succeed; }
    ~AllocFailAfter() { darray_fail_after = -1; }
    AllocFailAfter(const AllocFailAfter &) = delete;
    AllocFailAfter &operator=(const AllocFailAfter &) = delete;
};

#endif
