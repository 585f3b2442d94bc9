# The main program, placed in the bundle's Contents/MacOS.

qt_add_executable(harrowlight ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_compile_options(harrowlight PRIVATE ${HL_WARNINGS})
target_link_libraries(harrowlight PRIVATE harrowlight_qmlplugin harrowlight_qml)
set_target_properties(harrowlight PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HL_MACOS_DIR})
add_dependencies(harrowlight harrowlight_resources)

# What the bundle holds and nothing else (no test, no benchmark): the program, the login agent,
# the root helper and the resources. scripts/run.sh builds this; the test command builds the
# rest in the same folder.
add_custom_target(harrowlight_bundle DEPENDS harrowlight harrowlight_agent hl_privileged_helper harrowlight_resources)
