# The main program, placed in the bundle's Contents/MacOS.

qt_add_executable(harrowlight ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_compile_options(harrowlight PRIVATE ${HL_WARNINGS})
target_link_libraries(harrowlight PRIVATE harrowlight_qmlplugin harrowlight_qml)
set_target_properties(harrowlight PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HL_MACOS_DIR})
add_dependencies(harrowlight harrowlight_resources)
