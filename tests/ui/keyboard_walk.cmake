# The reader program itself on a private X server, driven by keys only against the private INN:
# subscribe by a part of a name, read a thread, exit (skipped without Xvfb, xdotool, the
# AT-SPI bus or the server).
add_test(NAME ui_keyboard_walk_test
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/keyboard_walk_test.py
            $<TARGET_FILE:norvane>)
set_tests_properties(ui_keyboard_walk_test PROPERTIES LABELS integration TIMEOUT 300
    SKIP_RETURN_CODE 77 FIXTURES_REQUIRED inn
    ENVIRONMENT "NORVANE_SERVERS_DIR=${CMAKE_BINARY_DIR}/servers")
