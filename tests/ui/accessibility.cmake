# What a screen reader reads of the viewer and the lists, through AT-SPI on a private X server
# and session bus (skipped when Xvfb, the AT-SPI bus or pyatspi are missing).
add_executable(viewer_accessibility_host viewer_accessibility_host.cpp)
target_link_libraries(viewer_accessibility_host PRIVATE norvane_ui Qt6::Widgets)
target_include_directories(viewer_accessibility_host PRIVATE ${CMAKE_SOURCE_DIR})
add_test(NAME ui_viewer_accessibility_test
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/viewer_accessibility_test.py
            $<TARGET_FILE:viewer_accessibility_host>)
set_tests_properties(ui_viewer_accessibility_test PROPERTIES LABELS integration TIMEOUT 120
    SKIP_RETURN_CODE 77)
