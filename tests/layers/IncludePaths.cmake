# The part of the layer rule that the build cannot see (tests/layers holds the rest):
# - no include climbs out of its folder: "../forms/Form.h" is found beside the including file
#   whatever the include path, and so passes every layer;
# - the core and the server name no GUI module of Qt: Qt's include root, which comes with
#   Qt Core, would find <QtWidgets/QWidget> all the same.
# Run by CTest: cmake -DSOURCE_DIR=... -P IncludePaths.cmake
cmake_minimum_required(VERSION 3.25)
set(problems "")
foreach(folder core framework db module service filter screen host server)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source ${sources})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        file(STRINGS "${source}" climbing REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.[/\\\\]")
        foreach(line ${climbing})
            string(APPEND problems "  ${shown}: ${line}\n")
        endforeach()
        if(folder STREQUAL "core" OR folder STREQUAL "server")
            file(STRINGS "${source}" gui REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]Qt(Gui|Widgets)/")
            foreach(line ${gui})
                string(APPEND problems "  ${shown}: ${line} (no GUI in ${folder}/)\n")
            endforeach()
        endif()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "Includes that the layers' include paths cannot hold (docs/architecture.md):\n${problems}")
endif()
