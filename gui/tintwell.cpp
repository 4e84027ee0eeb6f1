// The process entry. The editor's start-up lives in gui/main, where tests
// reach it too.
#include "gui/main.h"

int main(int argc, char **argv) { return tintwell_main(argc, argv); }
