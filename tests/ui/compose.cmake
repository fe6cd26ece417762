# Tests of the composition dialogs, the Mail window, help and installing.

# The reflow, quoting, fill and permission rules are plain functions; they build without
# the rest of the front end.
norvane_test(compose_logic_test LABEL unit
    SOURCES compose_logic_test.cpp ${CMAKE_SOURCE_DIR}/ui/reflow.cpp
            ${CMAKE_SOURCE_DIR}/ui/compose_fill.cpp
    LIBS norvane_news norvane_core)

# Linked against the library as the program is, so the pages built into it are found.
norvane_test(help_window_test LABEL ui
    SOURCES help_window_test.cpp compose_qt_main.cpp
    LIBS norvane_ui Qt6::Widgets Qt6::Test)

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

norvane_test(mail_fetch_tls_test LABEL ui
    SOURCES mail_fetch_tls_test.cpp compose_qt_main.cpp
    LIBS norvane_ui norvane_fakes Qt6::Widgets Qt6::Test)

# The whole reader against the real news, mail and name servers of tests/servers/.
norvane_test(compose_servers_test LABEL integration
    SOURCES compose_servers_test.cpp compose_qt_main.cpp
    LIBS norvane_ui Qt6::Widgets Qt6::Test
    FIXTURES inn pop3 smtp dns_server)

norvane_test(mail_connect_test LABEL ui
    SOURCES mail_connect_test.cpp compose_qt_main.cpp
    LIBS norvane_ui norvane_fakes Qt6::Widgets Qt6::Test)
