# The module's resource script includes dialogs, translation tables and the
# manifest; windres reports no dependencies, so name them here or an
# incremental build keeps stale resources. Sets NEBRYX_MODULE_RC to the
# script, with its dependencies set for the calling directory.
function(nebryx_module_resources)
  set(rc ${CMAKE_SOURCE_DIR}/resources/nebryx.rc)
  file(GLOB parts CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/resources/*.rc
    ${CMAKE_SOURCE_DIR}/resources/*.manifest
    ${CMAKE_SOURCE_DIR}/resources/*.cur
    ${CMAKE_SOURCE_DIR}/resources/mui/*.xml)
  list(REMOVE_ITEM parts ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${parts}")
  set(NEBRYX_MODULE_RC ${rc} PARENT_SCOPE)
endfunction()
