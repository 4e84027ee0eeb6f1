// Test access to the solver's allocation hook (defined in lib/darray.cpp).
#ifndef TINTWELL_TESTS_LIB_ALLOC_HOOK_H
#define TINTWELL_TESTS_LIB_ALLOC_HOOK_H

// While not negative: the number of heap blocks that are still handed out;
// every later request of the solver fails. -1 lets every request through.
extern long darray_fail_after;
// Blocks the solver holds: allocated through it and not yet given back.
extern long darray_blocks_held;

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
