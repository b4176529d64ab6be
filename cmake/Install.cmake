# Where everything goes when installed, for `cmake --install` and the Debian packages alike.
# Two components: appserver (the server and what it links, its unit and configuration) and
# retaguarda (the host, the package, the framework, the help, the desktop entry and the icon).
include(GNUInstallDirs)

# Each program keeps its libraries in a folder of its own, Debian's place for private
# libraries, so the two packages never ship the same file. The programs find them through a
# run path relative to themselves: the install may move and the build tree may go.
# On Debian under the architecture's folder (/usr/lib/x86_64-linux-gnu/retaguarda), away from the
# folders that ldconfig serves.
set(private_libdir ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT private_libdir MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
    string(APPEND private_libdir /${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(APPSERVER_INSTALL_LIBDIR ${private_libdir}/appserver)
set(RETAGUARDA_INSTALL_LIBDIR ${private_libdir}/retaguarda)
set(RETAGUARDA_INSTALL_HELPDIR ${CMAKE_INSTALL_DATADIR}/retaguarda/help)

function(path_from_bindir out dir)
    file(RELATIVE_PATH relative /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${dir})
    set(${out} ${relative} PARENT_SCOPE)
endfunction()
path_from_bindir(appserver_libs ${APPSERVER_INSTALL_LIBDIR})
path_from_bindir(retaguarda_libs ${RETAGUARDA_INSTALL_LIBDIR})
path_from_bindir(retaguarda_help ${RETAGUARDA_INSTALL_HELPDIR})

# The project's name on its libraries, and a version the loader checks: libconsdelivery-core.so.0.
foreach(library core framework)
    set_target_properties(${library} PROPERTIES
        OUTPUT_NAME consdelivery-${library}
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        INSTALL_RPATH "$ORIGIN")
endforeach()
# The package keeps the plain name the host loads.
set_target_properties(PKG_Pdx47200 PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(appserver PROPERTIES INSTALL_RPATH "$ORIGIN/${appserver_libs}")
set_target_properties(retaguarda localdb-create PROPERTIES INSTALL_RPATH "$ORIGIN/${retaguarda_libs}")
# The host looks for the package and the help pages beside itself first (the build tree),
# then where they are installed.
target_compile_definitions(retaguarda PRIVATE
    HOST_INSTALLED_LIBRARY_FOLDER="${retaguarda_libs}"
    HOST_INSTALLED_HELP_FOLDER="${retaguarda_help}")

# appserver
install(TARGETS appserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT appserver)
install(TARGETS core
    LIBRARY DESTINATION ${APPSERVER_INSTALL_LIBDIR} COMPONENT appserver NAMELINK_SKIP
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT appserver)
install(FILES docs/protocol.md deploy/appserver.ini deploy/haproxy.cfg deploy/nginx.conf
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/appserver COMPONENT appserver)
# The unit, the configuration and the system user go where the system looks for them, which
# for the prefix /usr is outside it (/lib/systemd/system, /etc): decided when installing, so that
# `cmake --install --prefix P` keeps everything under P.
install(CODE "
    set(APPSERVER_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set(APPSERVER_STAGING_DIR \"${PROJECT_BINARY_DIR}/install-staging\")
    set(APPSERVER_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(APPSERVER_DOCDIR \"${CMAKE_INSTALL_DATAROOTDIR}/doc/appserver\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/InstallServiceFiles.cmake\")"
    COMPONENT appserver)

# retaguarda
install(TARGETS retaguarda localdb-create RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT retaguarda)
install(TARGETS core framework PKG_Pdx47200
    LIBRARY DESTINATION ${RETAGUARDA_INSTALL_LIBDIR} COMPONENT retaguarda NAMELINK_SKIP
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT retaguarda)
install(FILES host/help/13047200.html host/help/13047201.html host/help/13000001.html host/help/13000002.html host/help/index.html
    DESTINATION ${RETAGUARDA_INSTALL_HELPDIR} COMPONENT retaguarda)
install(FILES deploy/retaguarda.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT retaguarda)
install(FILES host/icons/retaguarda.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT retaguarda)
foreach(size 16 32 48 64 128 256)
    install(FILES host/icons/retaguarda-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME retaguarda.png COMPONENT retaguarda)
endforeach()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/retaguarda COMPONENT retaguarda)

# The manual pages, compressed as Debian keeps them (without a time stamp, so a build repeats).
find_program(GZIP_PROGRAM gzip)
foreach(page appserver:appserver retaguarda:retaguarda localdb-create:retaguarda)
    string(REPLACE ":" ";" page ${page})
    list(GET page 0 name)
    list(GET page 1 component)
    set(source ${PROJECT_SOURCE_DIR}/deploy/man/${name}.1)
    if(GZIP_PROGRAM)
        configure_file(${source} ${PROJECT_BINARY_DIR}/man/${name}.1 COPYONLY)
        execute_process(COMMAND ${GZIP_PROGRAM} -9nf ${PROJECT_BINARY_DIR}/man/${name}.1)
        set(source ${PROJECT_BINARY_DIR}/man/${name}.1.gz)
    endif()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()
