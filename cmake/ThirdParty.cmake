# Third-party code, all installed by scripts/setup; nothing of it is kept in
# the repository.

# boost: headers only. Only boost/ itself is made visible, never the host's
# /usr/include.
set(NEBRYX_BOOST_DIR "${CMAKE_BINARY_DIR}/boost-include")
if(NOT EXISTS "${NEBRYX_BOOST_DIR}/boost")
  file(MAKE_DIRECTORY "${NEBRYX_BOOST_DIR}")
  file(CREATE_LINK /usr/include/boost "${NEBRYX_BOOST_DIR}/boost" SYMBOLIC)
endif()
add_library(boost_headers INTERFACE)
target_include_directories(boost_headers SYSTEM INTERFACE "${NEBRYX_BOOST_DIR}")
target_compile_definitions(boost_headers INTERFACE BOOST_ALL_NO_LIB)

# bzip2 from Debian's source package, built here as a static library.
set(NEBRYX_BZIP2_DIR "${CMAKE_SOURCE_DIR}/.cache/bzip2" CACHE PATH "bzip2 sources")
if(NOT EXISTS "${NEBRYX_BZIP2_DIR}/bzlib.c")
  message(FATAL_ERROR "bzip2 sources missing in ${NEBRYX_BZIP2_DIR}: run scripts/setup")
endif()
add_library(bz2 STATIC
  ${NEBRYX_BZIP2_DIR}/blocksort.c ${NEBRYX_BZIP2_DIR}/huffman.c
  ${NEBRYX_BZIP2_DIR}/crctable.c ${NEBRYX_BZIP2_DIR}/randtable.c
  ${NEBRYX_BZIP2_DIR}/compress.c ${NEBRYX_BZIP2_DIR}/decompress.c
  ${NEBRYX_BZIP2_DIR}/bzlib.c)
target_include_directories(bz2 SYSTEM PUBLIC ${NEBRYX_BZIP2_DIR})
target_compile_options(bz2 PRIVATE -w)

# GoogleTest from Debian's source tree, built with this project's compiler.
if(NEBRYX_TESTS)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    if(TARGET ${t})
      target_compile_options(${t} PRIVATE -w)
    endif()
  endforeach()
endif()
