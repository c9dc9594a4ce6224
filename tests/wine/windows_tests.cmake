# The Windows suite (included by tests/CMakeLists.txt in a Windows build): the protocol tests
# registered above, the windows' tests driven by clicks on COM1 and COM2 of a socat pair, the
# serial port's own, the crash reporter, the programs against Linux's p03 across the cable both
# ways, and the installer. Each runs under Wine through wine_run.sh (CTest's emulator here) or a
# script of its own; `ctest` in the Windows build runs them all (./run test does when that build
# is there).

# What a Windows test program needs under Wine: the DLLs of the build's prefix and of MinGW.
set(P03_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wine-template)
string(REPLACE ";" ":" wine_dll_path "${P03_WINDOWS_DLL_PATH}")
get_filename_component(qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
set(P03_WINE_ENV P03_WINE_TEMPLATE=${P03_WINE_TEMPLATE} P03_WINE_DLL_PATH=${wine_dll_path}
                 P03_WINE_QT_PLUGINS=${qt_prefix}/plugins)

# ---- the windows, by clicks, on a socat pair mapped to COM1 and COM2 ----
add_library(p03_test_support STATIC support/socat_pair_win.cpp support/far_end_win.cpp support/wait_for.cpp
            support/caption_fit.cpp support/box_recorder.cpp support/url_recorder.cpp)
target_include_directories(p03_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(p03_test_support PUBLIC p03_ui Qt6::Widgets Qt6::Test)
add_library(p03_test_main OBJECT support/test_main.cpp)
target_link_libraries(p03_test_main PRIVATE Qt6::Widgets GTest::gtest)

set(windows_gui_tests)
function(p03_wine_gui_test name)
  p03_add_test(${name} QT_APP ${ARGN})
  list(APPEND windows_gui_tests ${name})
  set(windows_gui_tests ${windows_gui_tests} PARENT_SCOPE)
endfunction()
p03_wine_gui_test(test_maskedit SOURCES test_maskedit.cpp LIBS p03_maskedit)
p03_wine_gui_test(test_windows_e2e SOURCES test_windows_e2e.cpp LIBS pondrel_lib kestavo_lib)
p03_wine_gui_test(test_windows_port SOURCES wine/test_windows_port.cpp LIBS pondrel_lib kestavo_lib p03_comm
                  ARGS --gtest_filter=-*OwnWords*)
# The window's boxes in a process of their own: under Wine, that test hangs when it runs after the
# others in the same process (alone it passes; not seen on Linux; not looked into further).
add_test(NAME test_windows_port_boxes COMMAND test_windows_port --gtest_filter=*OwnWords*)
list(APPEND windows_gui_tests test_windows_port_boxes)

# ---- Linux's p03 at the other end of the cable ----
# The windows' halves run inside across_the_cable.sh, not on their own.
add_executable(test_windows_across wine/test_windows_across.cpp)
target_link_libraries(test_windows_across PRIVATE pondrel_lib kestavo_lib p03_test_support p03_test_main GTest::gtest)
foreach(case IN ITEMS decode-same tcp tcp-unreachable simulate-to-listen send-to-listen pondrel-to-listen send-to-kestavo)
  add_test(NAME across_${case}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/across_the_cable.sh ${case} ${P03_HOST_BUILD_DIR}/cli/p03 ${CMAKE_BINARY_DIR})
endforeach()

# ---- the crash reporter ----
foreach(case IN ITEMS handler freeze thread restart)
  add_test(NAME crash_${case} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/crash_under_wine.sh ${case} $<TARGET_FILE:crash_demo>)
endforeach()

# crash_pondrel: Pondrel's own main and window with installed_pondrel_probe.cpp built in (Windows
# preloads nothing into a program), the probe driving it from inside to its crash box; it runs with
# the build's DLL folders and reads the box's widgets as Qt sees them.
add_executable(pondrel_probed ${CMAKE_SOURCE_DIR}/simulator/main.cpp installed_pondrel_probe.cpp)
target_link_libraries(pondrel_probed PRIVATE pondrel_lib Qt6::Test)
set_target_properties(pondrel_probed PROPERTIES WIN32_EXECUTABLE ON)
add_test(NAME crash_pondrel COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/crash_under_wine.sh pondrel $<TARGET_FILE:pondrel_probed>)
# crash_pondrel_shipped: the Pondrel.exe that ships, in the folder the zip and the installer are
# made of (./run windows lays it out), with nothing but what lies beside it, driven from outside by
# xdotool on the test's X server to the same box; the report as a user gets it out (the clipboard,
# and the box's save dialog) names the click handler and every frame: the debug information kept
# in the shipped exe, and libbacktrace reading it there.
add_test(NAME crash_pondrel_shipped
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/crash_under_wine.sh shipped ${P03_WINDOWS_FOLDER}/Pondrel.exe
                 $<TARGET_FILE:Pondrel>)

# ---- the installer ----
add_test(NAME installer_installs_and_uninstalls
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/installed_windows.sh ${P03_WINDOWS_INSTALLER})

get_property(wine_tests DIRECTORY PROPERTY TESTS)
foreach(test IN LISTS wine_tests)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${P03_WINE_ENV})
  set_property(TEST ${test} PROPERTY TIMEOUT 300)
endforeach()
foreach(test IN LISTS windows_gui_tests)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT P03_WINE_DISPLAY=1 P03_WINE_CABLE=1)
endforeach()
