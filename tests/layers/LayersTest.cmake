cmake_minimum_required(VERSION 3.24)
# Builds small source trees with their library descriptions and runs the layer check on each.

function(write path text)
  get_filename_component(dir ${HL_WORK}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${HL_WORK}/${path} "${text}\n")
endfunction()

set(failed FALSE)
# expect(<name> <PASS|FAIL> <regex the output must match> <description>)
function(expect name outcome pattern description)
  write(${name}.cmake "set(HL_LAYER_ROOT ${HL_WORK}/${name})\n${description}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DHL_LAYERS_FILE=${HL_WORK}/${name}.cmake -P ${HL_CHECK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(outcome STREQUAL "PASS" AND NOT code EQUAL 0)
    message(SEND_ERROR "${name}: refused a sound tree:\n${out}")
    set(failed TRUE PARENT_SCOPE)
  elseif(outcome STREQUAL "FAIL" AND code EQUAL 0)
    message(SEND_ERROR "${name}: accepted a tree it must refuse")
    set(failed TRUE PARENT_SCOPE)
  elseif(NOT out MATCHES "${pattern}")
    message(SEND_ERROR "${name}: output does not say \"${pattern}\":\n${out}")
    set(failed TRUE PARENT_SCOPE)
  else()
    message(STATUS "${name}: ${outcome} as expected")
  endif()
endfunction()

file(REMOVE_RECURSE ${HL_WORK})

# core at the bottom, platform on it, the services above platform, an engine above all, the
# shell, a feature's view model (in the QML module) and the program on top.
foreach(t sound cycle up sibling engine indirect viewmodel floor straddle)
  write(${t}/core/Base.h "#pragma once")
  write(${t}/core/Base.cpp "#include \"Base.h\"")
  write(${t}/core/Identity.h "#pragma once")
  write(${t}/services/Service.h "#pragma once\n#include \"core/Base.h\"\n#include \"platform/Trash.h\"")
  write(${t}/services/Service.cpp "#include \"Service.h\"")
  write(${t}/services/Stamp.h "#pragma once")
  write(${t}/services/Stamp.cpp "#include \"Stamp.h\"")
  write(${t}/platform/Trash.h "#pragma once\n#include \"core/Base.h\"\n#include \"core/Identity.h\"")
  write(${t}/platform/Trash.cpp "#include \"Trash.h\"")
  write(${t}/junk/Engine.h "#pragma once\n#include \"services/Service.h\"")
  write(${t}/junk/Engine.cpp "#include \"Engine.h\"\n#include <vector>\n#include \"missing/Elsewhere.h\"")
  write(${t}/shell/State.h "#pragma once")
  write(${t}/shell/State.cpp "#include \"State.h\"\n#include \"junk/Engine.h\"")
  write(${t}/features/clean/CleanViewModel.h "#pragma once\n#include \"shell/State.h\"")
  write(${t}/features/clean/CleanViewModel.cpp "#include \"CleanViewModel.h\"\n#include \"junk/Engine.h\"")
  write(${t}/app/Seam.h "#pragma once")
  write(${t}/app/Shell.cpp "#include \"app/Seam.h\"\n#include \"features/clean/CleanViewModel.h\"")
endforeach()
set(libs "set(HL_LAYER_LIBS hl_core hl_stamp hl_platform hl_services hl_junk hl_shell hl_app)")
macro(describe name core_deps platform_deps)
  set(${name} "${libs}
set(HL_LAYER_FLOORS core=0 platform=1 services=2 junk=3 shell=4 features=5 app=6)
set(HL_LAYER_QML_SOURCES ${HL_WORK}/${name}/features/clean/CleanViewModel.h ${HL_WORK}/${name}/features/clean/CleanViewModel.cpp)
set(HL_LAYER_DEPS_hl_core Qt6::Core ${core_deps})
set(HL_LAYER_SOURCES_hl_core ${HL_WORK}/${name}/core/Base.cpp)
set(HL_LAYER_DEPS_hl_stamp \"\")
set(HL_LAYER_SOURCES_hl_stamp ${HL_WORK}/${name}/services/Stamp.cpp)
set(HL_LAYER_DEPS_hl_platform ${platform_deps})
set(HL_LAYER_SOURCES_hl_platform ${HL_WORK}/${name}/platform/Trash.cpp)
set(HL_LAYER_DEPS_hl_services hl_core hl_platform)
set(HL_LAYER_SOURCES_hl_services ${HL_WORK}/${name}/services/Service.cpp)
set(HL_LAYER_DEPS_hl_junk hl_services)
set(HL_LAYER_SOURCES_hl_junk ${HL_WORK}/${name}/junk/Engine.cpp)
set(HL_LAYER_DEPS_hl_shell hl_junk)
set(HL_LAYER_SOURCES_hl_shell ${HL_WORK}/${name}/shell/State.cpp)
set(HL_LAYER_DEPS_hl_app hl_shell)
set(HL_LAYER_SOURCES_hl_app ${HL_WORK}/${name}/app/Shell.cpp)")
endmacro()

describe(sound "" hl_core)
expect(sound PASS "" "${sound}")

describe(cycle hl_platform hl_core)
expect(cycle FAIL "library cycle: hl_core -> hl_platform -> hl_core" "${cycle}")

describe(indirect hl_junk hl_core)
expect(indirect FAIL "library cycle: hl_core -> hl_junk -> hl_services -> hl_core" "${indirect}")

describe(up "" hl_core)
write(up/core/Base.cpp "#include \"Base.h\"\n#include \"platform/Trash.h\"")
expect(up FAIL "core/Base.cpp \\(hl_core\\) includes \"platform/Trash.h\" of hl_platform" "${up}")

describe(sibling "" hl_core)
write(sibling/services/Stamp.h "#pragma once\n#include \"Service.h\"")
expect(sibling FAIL "services/Stamp.h \\(hl_stamp\\) includes \"Service.h\" of hl_services" "${sibling}")

describe(engine "" hl_core)
write(engine/junk/Engine.h "#pragma once\n#include \"app/Seam.h\"")
expect(engine FAIL "junk/Engine.h \\(hl_junk\\) includes \"app/Seam.h\" of hl_app" "${engine}")

# A view model links everything, so only the floors keep it off the program.
describe(viewmodel "" hl_core)
write(viewmodel/features/clean/CleanViewModel.cpp "#include \"CleanViewModel.h\"\n#include \"app/Seam.h\"")
expect(viewmodel FAIL "features/clean/CleanViewModel.cpp \\(floor 5, features/\\) includes \"app/Seam.h\" of app/ on floor 6" "${viewmodel}")

# core may link a library that lives higher up without a cycle; the floors still refuse it.
describe(floor hl_stamp hl_core)
write(floor/core/Base.cpp "#include \"Base.h\"\n#include \"services/Stamp.h\"")
expect(floor FAIL "core/Base.cpp \\(floor 0, core/\\) includes \"services/Stamp.h\" of services/ on floor 2" "${floor}")

# A library is the library of one folder.
describe(straddle "" hl_core)
string(REPLACE "services/Service.cpp)" "services/Service.cpp ${HL_WORK}/straddle/core/Base.cpp)" straddle "${straddle}")
expect(straddle FAIL "core/Base.cpp \\(hl_services\\) lies outside its library's folder services" "${straddle}")

if(failed)
  message(FATAL_ERROR "the layer check let something through or refused a sound tree")
endif()
