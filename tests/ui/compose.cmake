# Tests of the composition dialogs, the Mail window, help and installing.

# The reflow, quoting, fill and permission rules are plain functions; they build without
# the rest of the front end.
norvane_test(compose_logic_test LABEL unit
    SOURCES compose_logic_test.cpp ${CMAKE_SOURCE_DIR}/ui/reflow.cpp
            ${CMAKE_SOURCE_DIR}/ui/compose_fill.cpp
    LIBS norvane_news norvane_core)

norvane_test(help_window_test LABEL ui
    SOURCES help_window_test.cpp compose_qt_main.cpp ${CMAKE_SOURCE_DIR}/ui/help_window.cpp
            ${CMAKE_SOURCE_DIR}/ui/help_browser.h ${CMAKE_SOURCE_DIR}/ui/help_pages.qrc
    LIBS Qt6::Widgets)
set_target_properties(help_window_test PROPERTIES AUTOMOC ON AUTORCC ON)

# Installs the whole build into a temporary prefix; the program must be built first.
norvane_test(install_test LABEL unit SOURCES install_test.cpp)
target_compile_definitions(install_test PRIVATE NORVANE_CMAKE="${CMAKE_COMMAND}"
    NORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")

norvane_test(compose_dialog_test LABEL ui
    SOURCES compose_dialog_test.cpp compose_qt_main.cpp
    LIBS norvane_ui Qt6::Widgets Qt6::Test)

norvane_test(mail_window_test LABEL ui
    SOURCES mail_window_test.cpp compose_qt_main.cpp
    LIBS norvane_ui Qt6::Widgets Qt6::Test)
