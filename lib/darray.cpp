/*
 * Creates, moves, copies and releases arrays of doubles, and keeps each live one on a singly
 * linked list headed by array_start. Creation fills a record completely before linking it in, so
 * the list never holds a half-built array. Destroying, moving and cloning first look the address
 * up on that list, and a miss ends in a printed report and an abort. Released records leave a copy
 * in a fixed ring, which darrayInfo reads in place of the freed block. All heap blocks pass
 * through darray_alloc and darray_free, which keep the count of blocks held.
 */
#include "lib/darray.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

darray_t *array_start = nullptr;

long darray_fail_after = -1;
long darray_blocks_held = 0;

namespace {

const unsigned int LIVE = 0x5ca1ab1eu;

// What a retired record looked like, so that a later misuse of its address
// can still be reported without reading the released block.
const int RETIRED_DIMS = 8;
struct retired_record {
    const darray_t *address;
    const char *file;
    int line;
    int ndimensions;
    int dimension[RETIRED_DIMS];
};
const int RETIRED_KEEP = 256;
retired_record retired[RETIRED_KEEP];
int retired_next = 0;
int retired_count = 0;

// Must run while the record and its dimension block are still allocated, since it copies from
// both. Once the ring is full, the oldest entry is overwritten.
void remember_retired(const darray_t *array)
{
    retired_record &r = retired[retired_next];
    r.address = array;
    r.file = array->file;
    r.line = array->line;
    // The full count is kept even when only the first eight extents fit, so readers must bound
    // their loop by RETIRED_DIMS as well.
    r.ndimensions = array->ndimensions;
    for (int i = 0; i < array->ndimensions && i < RETIRED_DIMS; i++)
        r.dimension[i] = array->dimension[i];
    retired_next = (retired_next + 1) % RETIRED_KEEP;
    if (retired_count < RETIRED_KEEP)
        retired_count++;
}

// Searches from newest to oldest, because the heap can hand out the same address again and the
// latest array there is the one to report.
const retired_record *find_retired(const darray_t *array)
{
    for (int n = 1; n <= retired_count; n++) {
        // Adding RETIRED_KEEP keeps the left side from going negative: with retired_next at 0 and
        // n at 1, the slot is 255.
        const retired_record &r = retired[(retired_next - n + RETIRED_KEEP) % RETIRED_KEEP];
        if (r.address == array)
            return &r;
    }
    return nullptr;
}

// The registry is searched by address, so that a released record is never
// read: an address that is not on it belongs to no live array.
bool on_registry(const darray_t *array)
{
    for (const darray_t *a = array_start; a; a = a->next)
        if (a == array)
            return true;
    return false;
}

// The order of the two tests matters: inuse is read only once the address is known to be on the
// list.
bool is_live(const darray_t *array)
{
    return on_registry(array) && array->inuse == LIVE;
}

void unlink(darray_t *array)
{
    // link points at the pointer that leads to the current record, so removing the head needs no
    // separate case.
    for (darray_t **link = &array_start; *link; link = &(*link)->next) {
        if (*link == array) {
            *link = array->next;
            array->next = nullptr;
            return;
        }
    }
}

// The byte size in 64 bits; false when it does not fit or an extent is
// negative.
bool byte_size(int ndimensions, const int *dimension, uint64_t *size)
{
    // Extents {4, 3, 2} give 8 * 4 * 3 * 2 = 192.
    uint64_t bytes = sizeof(double);
    for (int i = 0; i < ndimensions; i++) {
        // Must come before the cast below, which would turn -1 into a huge unsigned factor.
        if (dimension[i] < 0)
            return false;
        if (__builtin_mul_overflow(bytes, (uint64_t)dimension[i], &bytes))
            return false;
    }
    // Where size_t or unsigned long is narrower than 64 bits, this keeps the callers' casts from
    // cutting the size short.
    if (bytes > (uint64_t)SIZE_MAX || bytes > (uint64_t)~0ul)
        return false;
    *size = bytes;
    return true;
}

[[noreturn]] void misuse_abort()
{
    // abort need not flush stdio buffers, so the report just printed could be lost without this.
    fflush(stdout);
    abort();
}

}  // namespace

void *darray_alloc(size_t size, bool zero)
{
    if (darray_fail_after >= 0) {
        if (darray_fail_after == 0)
            return nullptr;
        darray_fail_after--;
    }
    void *block = zero ? calloc(1, size) : malloc(size);
    if (block)
        darray_blocks_held++;
    return block;
}

void darray_free(void *block)
{
    if (!block)
        return;
    darray_blocks_held--;
    free(block);
}

unsigned long darrayGetSize(const darray_t *array)
{
    uint64_t size;
    // A real size is a multiple of 8, so it can never equal the all-ones value returned here.
    if (!byte_size(array->ndimensions, array->dimension, &size))
        return ~0ul;
    return (unsigned long)size;
}

darray_t *_darrayCreate(int ndimensions, const int *dimension, const char *file, int line)
{
    uint64_t size;
    if (ndimensions < 0 || !byte_size(ndimensions, dimension, &size))
        return nullptr;

    darray_t *array = (darray_t *)darray_alloc(sizeof(darray_t), false);
    if (!array)
        return nullptr;
    array->next = nullptr;
    array->file = file;
    array->line = line;
    array->ndimensions = ndimensions;
    array->inuse = 0;
    array->dimension = nullptr;
    array->data = nullptr;

    // Without extents dimension stays null, and the array still holds one double, as its size is
    // 8.
    if (ndimensions != 0) {
        array->dimension = (int *)darray_alloc(sizeof(int) * (size_t)ndimensions, false);
        if (!array->dimension) {
            darray_free(array);
            return nullptr;
        }
        memcpy(array->dimension, dimension, sizeof(int) * (size_t)ndimensions);
    }

    // A zero extent gives an empty array without data; everything else is
    // zero-filled, which the solver relies on.
    if (size != 0) {
        array->data = (double *)darray_alloc((size_t)size, true);
        if (!array->data) {
            // With no extents this pointer is null, which darray_free ignores.
            darray_free(array->dimension);
            darray_free(array);
            return nullptr;
        }
    }

    array->size = (unsigned long)size;
    // Registration comes after the last step that can fail, so the early returns above have only
    // blocks to free and nothing to unlink.
    array->next = array_start;
    array_start = array;
    array->inuse = LIVE;
    return array;
}

void darrayDestroy(darray_t *array)
{
    if (!array)
        return;
    if (!is_live(array)) {
        printf("darray: double free\n");
        darrayInfo(array);
        misuse_abort();
    }
    unlink(array);
    remember_retired(array);
    array->inuse = 0;
    darray_free(array->dimension);
    darray_free(array->data);
    darray_free(array);
}

void darrayMove(darray_t *src, darray_t *dst)
{
    // Moving an array onto itself would release the data it is to keep.
    if (!src || !dst || src == dst)
        misuse_abort();
    if (!is_live(src)) {
        printf("darray: cannot move from already freed array\n");
        darrayInfo(src);
        misuse_abort();
    }
    if (!is_live(dst)) {
        printf("darray: cannot move to already freed array\n");
        darrayInfo(dst);
        misuse_abort();
    }
    // Only src leaves the list. dst keeps its own record and its place there, so pointers to dst
    // stay valid and now see the moved contents.
    unlink(src);
    darray_free(dst->dimension);
    darray_free(dst->data);
    dst->ndimensions = src->ndimensions;
    dst->dimension = src->dimension;
    dst->file = src->file;
    dst->line = src->line;
    dst->size = src->size;
    dst->data = src->data;
    dst->inuse = src->inuse;
    // Reads the extents through src->dimension, a block that dst now owns, and so has to precede
    // the release of the src record.
    remember_retired(src);
    src->inuse = 0;
    // Frees the record alone: its extents and data now belong to dst.
    darray_free(src);
}

darray_t *darrayClone(darray_t *array)
{
    if (!array)
        return nullptr;
    if (!is_live(array)) {
        printf("darray: cannot clone already freed array\n");
        darrayInfo(array);
        misuse_abort();
    }
    // The copy carries the file and line of the source array, so a leaked clone is reported under
    // the place where the original was created.
    darray_t *copy = _darrayCreate(array->ndimensions, array->dimension, array->file, array->line);
    if (!copy)
        return nullptr;
    // An empty array has null data, which must not reach memcpy.
    if (array->size)
        memcpy(copy->data, array->data, array->size);
    return copy;
}

void darrayInfo(const darray_t *array)
{
    if (!array) {
        printf(" darray is NULL\n");
        return;
    }
    if (!on_registry(array)) {
        // The record has been released: report what it held when it was
        // retired, without reading it.
        printf(" darray was freed before\n");
        const retired_record *r = find_retired(array);
        // Addresses that have dropped out of the ring, or were never in it, get only the line
        // above.
        if (!r)
            return;
        printf(" darray was allocated in file %s, line %d\n", r->file, r->line);
        for (int i = 0; i < r->ndimensions && i < RETIRED_DIMS; i++)
            printf("  Dimension %d: %d\n", i + 1, r->dimension[i]);
        return;
    }
    if (array->inuse != LIVE)
        printf(" darray was freed before\n");
    printf(" darray was allocated in file %s, line %d\n", array->file, array->line);
    for (int i = 0; i < array->ndimensions; i++)
        printf("  Dimension %d: %d\n", i + 1, array->dimension[i]);
}

// Only reports, from the newest array to the oldest; nothing is released.
void darrayDone(void)
{
    for (const darray_t *a = array_start; a; a = a->next) {
        printf("darray: Leaking array!\n");
        darrayInfo(a);
    }
}

void darrayCheckList(void)
{
    for (const darray_t *a = array_start; a; a = a->next) {
        if (a->inuse != LIVE) {
            printf("array's list is corrupt. this is the corrupt entry:\n");
            darrayInfo(a);
            exit(-1);
        }
    }
}
