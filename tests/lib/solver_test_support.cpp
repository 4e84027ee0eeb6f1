/*
 * Helpers that let tests observe code from outside: its output, how it ends, which arrays are
 * registered, and which weights it should compute. Code that may end the process runs in a forked
 * child whose streams go to temporary files, which the parent reads once the child is gone. The
 * error matcher can then be applied to that captured text.
 */
#include "tests/lib/solver_test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <regex>

namespace {

std::string read_all(FILE *f)
{
    std::string text;
    // The child writes through the same file offset, so reading has to go back to the start first.
    rewind(f);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

std::string regex_escape(const std::string &text)
{
    static const std::string special = "\\^$.|?*+()[]{}";
    std::string escaped;
    for (char ch : text) {
        if (special.find(ch) != std::string::npos)
            escaped += '\\';
        escaped += ch;
    }
    return escaped;
}

}  // namespace

ChildResult run_in_child(const std::function<void()> &body)
{
    ChildResult result;
    // Text still buffered at the fork would be copied into the child and written a second time.
    fflush(stdout);
    fflush(stderr);
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    if (!out || !err) {
        ADD_FAILURE() << "no temporary files";
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        // Output is fully buffered, so a body that aborts loses whatever it had not flushed.
        setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        body();
        fflush(stdout);
        fflush(stderr);
        // Status 77 means that body returned, so body must not exit with 77 itself. _exit skips
        // the exit handlers inherited from the parent.
        _exit(77);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "fork or wait failed";
    } else if (WIFSIGNALED(status)) {
        result.aborted = WTERMSIG(status) == SIGABRT;
    } else if (WIFEXITED(status)) {
        result.returned = WEXITSTATUS(status) == 77;
        result.exited = !result.returned;
        result.exit_status = WEXITSTATUS(status);
    }
    result.out = read_all(out);
    result.err = read_all(err);
    fclose(out);
    fclose(err);
    return result;
}

std::string capture_stdout(const std::function<void()> &body)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Lists the arrays in registry order. The pointers are borrowed and dangle once an array is freed.
std::vector<const darray_t *> registry_snapshot()
{
    std::vector<const darray_t *> arrays;
    for (const darray_t *a = array_start; a; a = a->next)
        arrays.push_back(a);
    return arrays;
}

darray_t *make_array(std::initializer_list<int> extents)
{
    std::vector<int> e(extents);
    darray_t *a = darrayCreate((int)e.size(), e.data());
    // A failed expectation does not stop the test, so callers can still receive null.
    EXPECT_NE(a, nullptr);
    return a;
}

bool is_fatal_line(const std::string &err, const std::string &file, const std::string &function,
                   const std::string &text)
{
    // The whole of err must match, so a second line or a missing final newline fails. Any
    // directory prefix and any line number are accepted.
    const std::regex line("(.*/)?" + regex_escape(file) + " " + regex_escape(function) +
                          "\\(\\) Error in line [0-9]+: " + regex_escape(text) + "\n");
    return std::regex_match(err, line);
}

// Needs at least two values, with the centre first. For y = {0, 1} the variance gives 0.15, the
// next bound raises sigma to about 0.217, and the weights end near -0.0099 and 0.0099.
std::vector<double> reference_weights(const std::vector<double> &y)
{
    const int n = (int)y.size();
    std::vector<double> d(n);
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; i++) {
        d[i] = (y[i] - y[0]) * (y[i] - y[0]);
        sum += y[i];
        sum2 += y[i] * y[i];
    }
    double sigma = 0.6 * (sum2 / n - (sum / n) * (sum / n));
    double m = d[1];
    for (int i = 2; i < n; i++)
        m = std::min(m, d[i]);
    // Keeps the closest neighbour's weight at 0.01 or more before scaling, since exp(-4.605...) is
    // 0.01.
    sigma = std::max(sigma, m / 4.605170185988091);
    // Avoids dividing zero by zero when all values are equal.
    sigma = std::max(sigma, 0.000002);
    std::vector<double> w(n);
    double s = 0;
    for (int i = 0; i < n; i++)
        s += (w[i] = std::exp(-d[i] / sigma));
    for (int i = 0; i < n; i++)
        w[i] /= s;
    // The weights summed to 1, so they now sum to 0 up to rounding.
    w[0] -= 1;
    return w;
}
