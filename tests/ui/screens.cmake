# The frame on screens of several sizes and scales: every window, dialog and button inside the
# free area, and the News and Mail windows' places kept from one start to the next. Each
# screen is its own process, since Qt reads the screen and the scale once at start.
norvane_test(ui_screen_fit_test LABEL ui
    SOURCES screen_fit_test.cpp
    LIBS norvane_ui norvane_fakes Qt6::Widgets Qt6::Test)
foreach(screen 3840x2160@2 1920x1080@1 1366x768@2)
    add_test(NAME ui_screen_fit_test_${screen} COMMAND ui_screen_fit_test ${screen})
    set_tests_properties(ui_screen_fit_test_${screen} PROPERTIES LABELS ui TIMEOUT 300)
endforeach()
