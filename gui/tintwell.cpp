// The process entry. The editor's start-up lives in gui/main, where tests
// reach it too.
#include <cstdio>

#include "gui/main.h"

int main(int argc, char **argv)
{
    // The console lines (file diagnostics, the solver's progress) must come
    // out as they happen and in order, also when the output goes to a file
    // or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return tintwell_main(argc, argv);
}
