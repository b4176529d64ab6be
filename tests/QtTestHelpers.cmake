# add_qt_test(NAME SOURCES files... LIBS targets...)
# Builds a QtTest executable and registers it with CTest on the offscreen platform, in the
# zone of the suite's users (Brazil has daylight-saving gaps in its data).
function(add_qt_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    qt_add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=America/Sao_Paulo;APPSERVER_BIN=$<TARGET_FILE_DIR:${name}>/appserver;PROJECT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
