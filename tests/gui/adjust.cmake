# The Brightness + Contrast and levels windows, driven in-process like the
# rest of the editor's tests: each test in a process and under an X server
# of its own.
add_executable(test_adjust
    gui_test.h gui_test.cpp gui_test_main.cpp
    test_adjust.cpp)
target_link_libraries(test_adjust PRIVATE tintwell_editor GTest::gtest PkgConfig::X11
    PkgConfig::XTST)
# The shared helpers count redraws and the windows' reloads through link
# wrappers (gui_test.cpp), which need all three routed.
target_link_options(test_adjust PRIVATE
    -Wl,--wrap=_Z10draw_imageiiii
    -Wl,--wrap=_Z14bc_set_currentv
    -Wl,--wrap=_Z17level_set_currentv)
set_target_properties(test_adjust PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-xvfb.sh)
gtest_discover_tests(test_adjust
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 60 LABELS gui)
tintwell_test_environment(test_adjust)
