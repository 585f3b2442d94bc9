# Helpers shared by the folders' CMakeLists.

set(HL_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# hl_library(<name> SOURCES ... [DEPS ...]): the static library of one folder.
function(hl_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${HL_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  hl_use_pch(${name} core)
  set_property(GLOBAL APPEND PROPERTY HL_LIBRARIES ${name})
  # Kept for the layer check (cmake/CheckLayers.cmake) at the end of the configuration.
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  set_property(GLOBAL PROPERTY HL_LAYER_DEPS_${name} ${ARG_DEPS})
  set_property(GLOBAL PROPERTY HL_LAYER_SOURCES_${name} ${sources})
endfunction()

# Refuses a cycle among the folders' libraries, and an include that reaches up a layer.
function(hl_check_layers)
  include(${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake)
  get_property(HL_LAYER_LIBS GLOBAL PROPERTY HL_LIBRARIES)
  set(HL_LAYER_ROOT ${PROJECT_SOURCE_DIR})
  # The folders' floors, lowest first; the feature folders share one floor.
  set(HL_LAYER_FLOORS core=0 platform=1 services=2 rules=3 access=3 junk=3 helper=3 agent=3
                      shell=4 features=5 app=6)
  get_property(HL_LAYER_QML_SOURCES GLOBAL PROPERTY HL_QML_SOURCES)
  foreach(lib ${HL_LAYER_LIBS})
    get_property(HL_LAYER_DEPS_${lib} GLOBAL PROPERTY HL_LAYER_DEPS_${lib})
    get_property(HL_LAYER_SOURCES_${lib} GLOBAL PROPERTY HL_LAYER_SOURCES_${lib})
  endforeach()
  hl_layers_check()
endfunction()

# hl_qml_sources(<files>...): QObject types that QML sees (QML_ELEMENT). They are compiled
# into the one QML module so the type registrar finds them.
function(hl_qml_sources)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY HL_QML_SOURCES ${abs})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY HL_QML_INCLUDE_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# hl_qml_singletons(<files>...): .qml files that are singletons (pragma Singleton).
function(hl_qml_singletons)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY HL_QML_SINGLETONS ${abs})
  endforeach()
endfunction()
