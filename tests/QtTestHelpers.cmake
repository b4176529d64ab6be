# add_qt_test(NAME SOURCES files... LIBS targets... [TIMEOUT seconds] [NO_DISPLAY] [ACCESSIBILITY])
# Builds a QtTest executable and registers it with CTest.
#
# A GUI suite is registered twice: NAME runs on a real X server with a window manager of its own
# (tests/support/run-on-display.sh), which is the run that counts, since focus, activation,
# exposure and window states only behave as on a desktop there; NAME_offscreen runs the same
# program on the offscreen platform. Suites without widgets pass NO_DISPLAY and run once,
# offscreen. Every suite runs in the zone of the suite's users, America/Sao_Paulo, whose
# daylight-saving gaps the wire's date-times must survive. An ACCESSIBILITY suite reads the
# widgets as a screen reader does: it runs once, on the display, with an accessibility bus of its
# own (tests/support/with-accessibility-bus.sh), which the offscreen platform has no bridge to.
set(QT_TEST_DISPLAY_RUNNER ${CMAKE_CURRENT_LIST_DIR}/support/run-on-display.sh)
set(QT_TEST_ACCESSIBILITY_RUNNER ${CMAKE_CURRENT_LIST_DIR}/support/with-accessibility-bus.sh)

function(add_qt_test name)
    cmake_parse_arguments(T "NO_DISPLAY;ACCESSIBILITY" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    qt_add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(common_env "APPSERVER_BIN=$<TARGET_FILE_DIR:${name}>/appserver${CMAKE_EXECUTABLE_SUFFIX};PROJECT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    # The C runtime of Windows reads TZ in its own POSIX-like form and would take a zone name
    # for UTC; there the suites run in the system's zone (tzutil /s "E. South America Standard Time").
    if(NOT WIN32)
        set(common_env "TZ=America/Sao_Paulo;${common_env}")
    endif()
    if(T_NO_DISPLAY)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS offscreen
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${common_env}")
        return()
    endif()
    if(T_ACCESSIBILITY)
        add_test(NAME ${name} COMMAND ${QT_TEST_DISPLAY_RUNNER} ${QT_TEST_ACCESSIBILITY_RUNNER} $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS display
            ENVIRONMENT "${common_env}")
        return()
    endif()
    add_test(NAME ${name} COMMAND ${QT_TEST_DISPLAY_RUNNER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS display
        ENVIRONMENT "${common_env}")
    add_test(NAME ${name}_offscreen COMMAND ${name})
    set_tests_properties(${name}_offscreen PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS offscreen
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${common_env}")
endfunction()
