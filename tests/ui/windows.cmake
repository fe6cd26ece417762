# Tests of the frame, the list window, the viewer, the busy dialogs, the News window and the
# Subscribe and Setup dialogs, and the run against a real news server.
set(windows_test_main ${CMAKE_CURRENT_SOURCE_DIR}/windows_main.cpp)

foreach(name platform viewer list_window busy frame news_window item_lists)
    norvane_test(ui_${name}_test LABEL ui
        SOURCES ${name}_test.cpp ${windows_test_main}
        LIBS norvane_ui norvane_fakes Qt6::Widgets Qt6::Test)
endforeach()

# The whole reader against the private INN of tests/servers/inn.sh (fixture "inn").
norvane_test(ui_reading_inn_test LABEL integration
    SOURCES reading_inn_test.cpp ${windows_test_main}
    LIBS norvane_ui Qt6::Widgets Qt6::Test
    FIXTURES inn)
