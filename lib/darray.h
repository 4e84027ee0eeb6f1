// n-dimensional arrays of doubles and the registry of live arrays.
//
// Every number the solver reads, writes or keeps lives in a darray_t. Each
// array remembers the source file and line that created it, and every live
// array sits on one list (array_start), so that leaks can be named and a
// destroy or move of an array that is no longer live stops the process with
// a diagnostic instead of corrupting memory.
#ifndef TINTWELL_LIB_DARRAY_H
#define TINTWELL_LIB_DARRAY_H

#include <cstddef>

struct double_array {
    struct double_array *next;  // next older record on the registry
    int ndimensions;
    int *dimension;             // own copy of the extents, first fastest
    const char *file;           // creating source file (not copied)
    int line;                   // creating source line
    unsigned long size;         // byte size of data: 8 x product of extents
    double *data;               // zero-filled at creation; null when size is 0
    unsigned int inuse;         // live marker while the array is live, else 0
};
typedef struct double_array darray_t;

// Newest live array; the records are chained through next to the oldest.
extern darray_t *array_start;

// 8 x the product of the extents (8 with no extents). An array whose byte
// size cannot be represented reports the largest unsigned long.
unsigned long darrayGetSize(const darray_t *array);

// Creates a zero-filled array with a copy of the given extents; null when
// memory runs out or the byte size does not fit in 64 bits (nothing is
// printed and nothing registered then). file must outlive the array.
darray_t *_darrayCreate(int ndimensions, const int *dimension, const char *file, int line);

// Records the caller's source location, not this header's.
#define darrayCreate(ndimensions, dimension) \
    _darrayCreate((ndimensions), (dimension), __FILE__, __LINE__)

void darrayDestroy(darray_t *array);
void darrayMove(darray_t *src, darray_t *dst);
darray_t *darrayClone(darray_t *array);
void darrayInfo(const darray_t *array);
void darrayDone(void);
void darrayCheckList(void);

// Every heap block of the solver units is taken and given back here, so that
// one place can be made to fail (see tests) and blocks can be counted.
void *darray_alloc(size_t size, bool zero);
void darray_free(void *block);

// Test hooks of darray_alloc: while darray_fail_after is not negative, that
// many more blocks are handed out and every later request fails, as when
// memory is exhausted (-1 lets every request through).
extern long darray_fail_after;
// Blocks handed out by darray_alloc and not yet given back.
extern long darray_blocks_held;

#endif
