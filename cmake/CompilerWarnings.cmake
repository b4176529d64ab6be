# The warnings every unit is built with, spelled for the compiler's front end: MSVC reads -Wall
# as /Wall (every warning, the standard headers' too), and clang-cl reads it as -Weverything.
if(MSVC)
    # MSVC and clang-cl; /utf-8: the sources are UTF-8, and so are the texts they carry.
    add_compile_options(/W4 /utf-8)
else()
    add_compile_options(-Wall -Wextra)
endif()
