# Shared by the MinGW-w64 cross toolchains; the including file sets
# TARVIK_MINGW_TRIPLE first. Debian's -posix compilers are used because Asio
# needs std::thread, which the -win32 thread model lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TARVIK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVIK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVIK_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TARVIK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Asio is header-only but Debian installs it in /usr/include, which must not
# be searched by the cross compiler (its C headers would shadow MinGW's).
# A folder holding links to just Asio's headers stands in for it.
if(NOT DEFINED ASIO_INCLUDE_DIR AND EXISTS /usr/include/asio.hpp)
  set(TARVIK_ASIO_LINKS ${CMAKE_BINARY_DIR}/asio-include)
  if(NOT EXISTS ${TARVIK_ASIO_LINKS}/asio.hpp)
    file(MAKE_DIRECTORY ${TARVIK_ASIO_LINKS})
    file(CREATE_LINK /usr/include/asio.hpp ${TARVIK_ASIO_LINKS}/asio.hpp SYMBOLIC)
    file(CREATE_LINK /usr/include/asio ${TARVIK_ASIO_LINKS}/asio SYMBOLIC)
  endif()
  set(ASIO_INCLUDE_DIR ${TARVIK_ASIO_LINKS} CACHE PATH "Asio headers for the cross build")
endif()
