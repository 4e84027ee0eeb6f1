// Test access to the sweeps' choice of instructions (lib/multigrid.cpp).
#ifndef TINTWELL_TESTS_LIB_SWEEP_HOOK_H
#define TINTWELL_TESTS_LIB_SWEEP_HOOK_H

// True keeps the sweeps to the instructions every x86-64 has, even where the
// processor offers wider ones.
extern bool sweep_baseline_only;

// Sets it while in scope.
class BaselineSweeps {
public:
    explicit BaselineSweeps(bool on) : was_(sweep_baseline_only) { sweep_baseline_only = on; }
    ~BaselineSweeps() { sweep_baseline_only = was_; }
    BaselineSweeps(const BaselineSweeps &) = delete;
    BaselineSweeps &operator=(const BaselineSweeps &) = delete;

private:
    bool was_;
};

#endif
