# The render and the Colorized window, driven in-process like the rest of
# the editor's tests: each test in a process and under an X server of its
# own.
add_executable(test_render
    gui_test.h gui_test.cpp gui_test_main.cpp
    test_render.cpp)
target_link_libraries(test_render PRIVATE tintwell_editor GTest::gtest PkgConfig::X11
    PkgConfig::XTST)
# The shared helpers count redraws and the adjustment windows' reloads
# through link wrappers (gui_test.cpp), which need all three routed. The
# render's tests also route, through wrappers in test_render.cpp: the solver
# entry (to see its input and stand in for it), array creation (to count and
# fail it), the pixbuf constructor and malloc / calloc (to fail one request).
target_link_options(test_render PRIVATE
    -Wl,--wrap=_Z10draw_imageiiii
    -Wl,--wrap=_Z14bc_set_currentv
    -Wl,--wrap=_Z17level_set_currentv
    -Wl,--wrap=_Z8colorizePK12double_arrayS1_S1_S1_iii
    -Wl,--wrap=_Z13_darrayCreateiPKiPKci
    -Wl,--wrap=gdk_pixbuf_new
    -Wl,--wrap=malloc
    -Wl,--wrap=calloc)
set_target_properties(test_render PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-xvfb.sh)
gtest_discover_tests(test_render
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 60 LABELS gui)
tintwell_test_environment(test_render)
