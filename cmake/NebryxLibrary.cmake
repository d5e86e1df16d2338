# Every folder library of the module registers here; nebryx_libs links them
# all as one group, for the module and for the test programs alike.
define_property(GLOBAL PROPERTY NEBRYX_LIBS BRIEF_DOCS "folder libraries" FULL_DOCS "folder libraries")

function(nebryx_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC boost_headers)
  set_property(GLOBAL APPEND PROPERTY NEBRYX_LIBS ${name})
endfunction()

function(nebryx_finish_libraries)
  get_property(libs GLOBAL PROPERTY NEBRYX_LIBS)
  string(REPLACE ";" "," group "${libs}")
  add_library(nebryx_libs INTERFACE)
  target_link_libraries(nebryx_libs INTERFACE "$<LINK_GROUP:RESCAN,${group}>"
                        bz2 shlwapi ole32 oleaut32 uuid setupapi gdi32 user32 advapi32)
endfunction()
