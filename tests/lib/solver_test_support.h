// Helpers shared by the solver's tests.
#ifndef TINTWELL_TESTS_LIB_SOLVER_TEST_SUPPORT_H
#define TINTWELL_TESTS_LIB_SOLVER_TEST_SUPPORT_H

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "lib/darray.h"

// How a body run in a child process ended, with what it wrote.
struct ChildResult {
    bool aborted = false;      // ended by SIGABRT
    bool exited = false;       // ended by exit()
    int exit_status = 0;       // low 8 bits of the status, when exited
    bool returned = false;     // the body returned normally
    std::string out;           // standard output
    std::string err;           // standard error
};

// Runs body in a forked child whose standard output and error go to files,
// fully buffered, so that only what the code flushes itself is seen.
ChildResult run_in_child(const std::function<void()> &body);

// Standard output written by body in this process.
std::string capture_stdout(const std::function<void()> &body);

// The live arrays, newest first.
std::vector<const darray_t *> registry_snapshot();

// A zero-filled array with the given extents (fails the test when null).
darray_t *make_array(std::initializer_list<int> extents);

// The weights of one neighbour record computed afresh from the luminance of
// its entries (the voxel's own first): the affinity rules with both floors.
std::vector<double> reference_weights(const std::vector<double> &luminance);

// True when err is exactly one fatal line of the solver:
// "<path ending in file> <function>() Error in line <n>: <text>\n".
bool is_fatal_line(const std::string &err, const std::string &file, const std::string &function,
                   const std::string &text);

#endif
