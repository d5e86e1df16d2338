# The module's folder libraries, in layers. Each library names the one below
# it (BELOW), its own headers (HEADERS: files or globs relative to the
# source root, less EXCLUDE) and its SOURCES. A library compiles against its own headers and those of the
# layers under it, never against a higher one: its headers are linked into
# build/layers/<library>/ and only that tree is on its include path, handed
# up to the layers above through the PUBLIC link. An include that runs
# upwards fails to compile ("No such file").
#
#   kernels <- platform <- core base <- pipeline <- pipeline/control
#     <- device <- core (camera object) <- device models <- module
#
# The start-up sequence and the model table (nebryx_startup) compose them
# all; nebryx_libs is what the module, the simulator and the tests link.

function(nebryx_add_library name)
  cmake_parse_arguments(L "" "BELOW" "HEADERS;EXCLUDE;SOURCES" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  nebryx_layer_headers(${name} HEADERS ${L_HEADERS} EXCLUDE ${L_EXCLUDE})
  if(L_BELOW)
    target_link_libraries(${name} PUBLIC ${L_BELOW})
  else()
    target_link_libraries(${name} PUBLIC boost_headers)
  endif()
endfunction()

# Links the target's own headers into its layer's include tree.
function(nebryx_layer_headers target)
  cmake_parse_arguments(L "" "" "HEADERS;EXCLUDE" ${ARGN})
  set(tree ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${tree})
  set(files)
  foreach(pattern ${L_HEADERS})
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${pattern})
    list(APPEND files ${found})
  endforeach()
  if(L_EXCLUDE)
    list(REMOVE_ITEM files ${L_EXCLUDE})
  endif()
  list(REMOVE_DUPLICATES files)
  foreach(header ${files})
    get_filename_component(dir ${tree}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${tree}/${header} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${tree})
  target_include_directories(${target} PUBLIC ${tree})
endfunction()

# The top: the start-up objects ahead of every layer on the link line, so
# the layers resolve downwards in one pass.
function(nebryx_finish_libraries)
  add_library(nebryx_libs INTERFACE)
  target_link_libraries(nebryx_libs INTERFACE $<TARGET_OBJECTS:nebryx_startup> nebryx_startup)
endfunction()
