# Runs at install time (cmake/Install.cmake): puts appserver's unit, configuration and system
# user where the system looks for them under the prefix being installed to. For /usr, the
# Debian package, that is /lib/systemd/system and /etc; for any other prefix P, under P.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(etc "/etc")
    set(units "/lib/systemd/system")
else()
    set(etc "${CMAKE_INSTALL_PREFIX}/etc")
    set(units "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()

# The unit in deploy/ names the Debian package's paths; another prefix gets its own.
file(READ "${APPSERVER_SOURCE_DIR}/deploy/appserver.service" unit)
string(REPLACE "/usr/bin/appserver" "${CMAKE_INSTALL_PREFIX}/${APPSERVER_BINDIR}/appserver" unit "${unit}")
string(REPLACE "/usr/share/doc/appserver/" "${CMAKE_INSTALL_PREFIX}/${APPSERVER_DOCDIR}/" unit "${unit}")
string(REPLACE "/etc/appserver/" "${etc}/appserver/" unit "${unit}")
file(MAKE_DIRECTORY "${APPSERVER_STAGING_DIR}")
file(WRITE "${APPSERVER_STAGING_DIR}/appserver.service" "${unit}")

file(INSTALL DESTINATION "${units}" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    FILES "${APPSERVER_STAGING_DIR}/appserver.service")
file(INSTALL DESTINATION "${etc}/appserver" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    FILES "${APPSERVER_SOURCE_DIR}/deploy/appserver.ini")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/sysusers.d" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    FILES "${APPSERVER_SOURCE_DIR}/deploy/appserver.sysusers" RENAME appserver.conf)
