#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build does to find them) needs no display.
    if (!GTEST_FLAG_GET(list_tests))
        gtk_init(&argc, &argv);
    return RUN_ALL_TESTS();
}
