# The one QML module "Harrowlight": every view of every folder plus the QML-facing C++ types.
# QML files are found by globbing so a folder adds views without touching this file.

file(GLOB_RECURSE HL_QML_FILES RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/services/*.qml ${PROJECT_SOURCE_DIR}/access/*.qml
     ${PROJECT_SOURCE_DIR}/rules/*.qml ${PROJECT_SOURCE_DIR}/junk/*.qml
     ${PROJECT_SOURCE_DIR}/shell/*.qml ${PROJECT_SOURCE_DIR}/features/*.qml
     ${PROJECT_SOURCE_DIR}/app/*.qml)
get_property(HL_QML_SOURCES GLOBAL PROPERTY HL_QML_SOURCES)
get_property(HL_QML_INCLUDE_DIRS GLOBAL PROPERTY HL_QML_INCLUDE_DIRS)
get_property(HL_QML_SINGLETONS GLOBAL PROPERTY HL_QML_SINGLETONS)
get_property(HL_LIBRARIES GLOBAL PROPERTY HL_LIBRARIES)

foreach(s ${HL_QML_SINGLETONS})
  set_source_files_properties(${s} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
endforeach()

qt_add_library(harrowlight_qml STATIC)
qt_add_qml_module(harrowlight_qml
  URI Harrowlight
  VERSION 1.0
  RESOURCE_PREFIX /
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Harrowlight
  QML_FILES ${HL_QML_FILES}
  SOURCES ${HL_QML_SOURCES}
  NO_PLUGIN_OPTIONAL
)
target_include_directories(harrowlight_qml PUBLIC ${PROJECT_SOURCE_DIR} ${HL_QML_INCLUDE_DIRS})
target_compile_options(harrowlight_qml PRIVATE ${HL_WARNINGS})
hl_use_pch(harrowlight_qml quick)
target_link_libraries(harrowlight_qml PUBLIC ${HL_LIBRARIES}
  Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Widgets)

# AUTOMOC can skip a header that joined the module after the build folder was made (its types
# then fail to link): whenever the module's list changes, drop its parse cache and its stamp.
set(_hl_qml_list_file ${CMAKE_BINARY_DIR}/harrowlight_qml_sources.txt)
string(JOIN "\n" _hl_qml_list ${HL_QML_SOURCES} ${HL_QML_FILES})
set(_hl_qml_old "")
if(EXISTS ${_hl_qml_list_file})
  file(READ ${_hl_qml_list_file} _hl_qml_old)
endif()
if(NOT _hl_qml_old STREQUAL _hl_qml_list)
  file(REMOVE ${CMAKE_BINARY_DIR}/CMakeFiles/harrowlight_qml_autogen.dir/ParseCache.txt
              ${CMAKE_BINARY_DIR}/harrowlight_qml_autogen/timestamp)
  file(WRITE ${_hl_qml_list_file} "${_hl_qml_list}")
endif()
