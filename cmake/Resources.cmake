# Copies the bundle's resources (string tables, rule packs, templates) into Contents/Resources.

file(GLOB_RECURSE HL_RESOURCE_FILES RELATIVE ${PROJECT_SOURCE_DIR}/resources CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/resources/*)
# Notes for the people who edit the tables stay in the source tree.
list(FILTER HL_RESOURCE_FILES EXCLUDE REGEX "\\.md$")
set(HL_RESOURCE_OUTPUTS)
foreach(rel ${HL_RESOURCE_FILES})
  # String tables keep the bundle's "<code>.lproj" layout at the top of Resources.
  string(REGEX REPLACE "^strings/" "" out_rel ${rel})
  set(out ${HL_RESOURCES_DIR}/${out_rel})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/resources/${rel} ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/${rel} VERBATIM)
  list(APPEND HL_RESOURCE_OUTPUTS ${out})
endforeach()
add_custom_target(harrowlight_resources ALL DEPENDS ${HL_RESOURCE_OUTPUTS})

configure_file(${PROJECT_SOURCE_DIR}/cmake/Info.plist.in ${HL_CONTENTS_DIR}/Info.plist @ONLY)
