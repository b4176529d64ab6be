# The Debian packages, one per component (cmake/Install.cmake), built by scripts/package.sh:
#   appserver_<version>_<arch>.deb   the server, its unit, configuration and system user
#   retaguarda_<version>_<arch>.deb  the host with the delivery package, help and desktop entry
# Their library dependencies come from dpkg-shlibdeps; the Qt plugins loaded at run time are
# named here, since no linker sees them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME consulta-delivery)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Consulta Delivery")
set(CPACK_PACKAGE_CONTACT "Consulta Delivery maintainers <maintainers@users.noreply.c-seed-184ab072.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL appserver retaguarda)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_APPSERVER_PACKAGE_NAME appserver)
set(CPACK_DEBIAN_APPSERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_APPSERVER_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_APPSERVER_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${APPSERVER_INSTALL_LIBDIR})
set(CPACK_DEBIAN_APPSERVER_DESCRIPTION "application server of the delivery query
appserver answers the remote data module Pdx47200.rdmConsDelivery over JSON-RPC
(getDelivery, getItens, getReceb, getConsumidor), reading SQLite or PostgreSQL.
It runs as the systemd service appserver, as its own system user, configured in
/etc/appserver/appserver.ini.")
set(CPACK_DEBIAN_APPSERVER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/deploy/debian/appserver/conffiles
    ${PROJECT_SOURCE_DIR}/deploy/debian/appserver/postinst
    ${PROJECT_SOURCE_DIR}/deploy/debian/appserver/prerm
    ${PROJECT_SOURCE_DIR}/deploy/debian/appserver/postrm)

set(CPACK_DEBIAN_RETAGUARDA_PACKAGE_NAME retaguarda)
set(CPACK_DEBIAN_RETAGUARDA_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_RETAGUARDA_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# --demo starts a private appserver; the other local databases need their Qt drivers.
set(CPACK_DEBIAN_RETAGUARDA_PACKAGE_RECOMMENDS "appserver (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_RETAGUARDA_PACKAGE_SUGGESTS "libqt6sql6-ibase, libqt6sql6-psql, libqt6sql6-odbc, qt6-translations-l10n")
set(CPACK_DEBIAN_RETAGUARDA_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${RETAGUARDA_INSTALL_LIBDIR})
set(CPACK_DEBIAN_RETAGUARDA_DESCRIPTION "back-office host with the delivery query
Retaguarda is the back-office host: its menu Consultas, Consulta Delivery loads
the runtime package PKG_Pdx47200, which lists a branch's delivery orders with
their items and receipts from the application server. retaguarda --demo runs it
on demo data with a private application server.")

# Each package's changelog and copyright, as Debian wants them in its documentation folder.
configure_file(${PROJECT_SOURCE_DIR}/deploy/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
if(GZIP_PROGRAM)
    execute_process(COMMAND ${GZIP_PROGRAM} -9nf -k ${PROJECT_BINARY_DIR}/debian/changelog)
    foreach(component appserver retaguarda)
        install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_SOURCE_DIR}/deploy/debian/copyright
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
    endforeach()
endif()

include(CPack)
