# Lays out build/run (source mode) and the install tree (packaged mode):
#   <prefix>/bin/            tavrel and the store commands
#   <prefix>/share/tavrel/   data files, templates/, static/, sequence_aligner
set(TAVREL_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/tavrel)

file(GLOB TAVREL_DATA_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*)
list(FILTER TAVREL_DATA_FILES EXCLUDE REGEX "\\.md$")
file(GLOB_RECURSE TAVREL_TEMPLATE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/templates/*)

set(TAVREL_COPIED_RESOURCES)
function(tavrel_copy_resource source destination)
  add_custom_command(OUTPUT ${destination}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${destination}
    DEPENDS ${source} VERBATIM)
  set(TAVREL_COPIED_RESOURCES ${TAVREL_COPIED_RESOURCES} ${destination} PARENT_SCOPE)
endfunction()

foreach(file ${TAVREL_DATA_FILES})
  get_filename_component(name ${file} NAME)
  tavrel_copy_resource(${file} ${TAVREL_RUN_DIR}/${name})
endforeach()
foreach(file ${TAVREL_TEMPLATE_FILES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${file})
  tavrel_copy_resource(${file} ${TAVREL_RUN_DIR}/${relative})
endforeach()
add_custom_target(tavrel_resources ALL DEPENDS ${TAVREL_COPIED_RESOURCES})

install(FILES ${TAVREL_DATA_FILES} DESTINATION ${TAVREL_SHARE_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/templates DESTINATION ${TAVREL_SHARE_DIR})
# static/ is the editor bundle that web/ builds into the run folder.
install(DIRECTORY ${TAVREL_RUN_DIR}/static DESTINATION ${TAVREL_SHARE_DIR} OPTIONAL)
