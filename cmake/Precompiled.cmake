# Precompiled headers: the Qt, standard and GoogleTest headers that nearly every file includes
# are parsed once per kind of target instead of once per file (on a two-core machine the parse
# of those headers was most of the build). With GCC each kind's header is built once, in a
# target of its own, and reused by every target of that kind: their definitions differ only in
# macros those headers never mention, so the compiler accepts it (-Winvalid-pch, which CMake
# adds, tells otherwise). Other compilers (the fuzz build's clang refuses a header built with
# other macros) build without.
option(HL_PRECOMPILED_HEADERS "Reuse precompiled Qt and GoogleTest headers (GCC)" ON)
if(HL_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(HL_USE_PCH ON)
else()
  set(HL_USE_PCH OFF)
endif()

# hl_pch_base(<kind> <header> <libraries>...): the target hl_pch_<kind> that builds cmake/pch/<header>
# with the include folders and definitions of <libraries>.
function(hl_pch_base kind header)
  if(NOT HL_USE_PCH)
    return()
  endif()
  add_library(hl_pch_${kind} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/Anchor.cpp)
  target_compile_options(hl_pch_${kind} PRIVATE ${HL_WARNINGS})
  target_link_libraries(hl_pch_${kind} PRIVATE ${ARGN})
  target_precompile_headers(hl_pch_${kind} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${header})
endfunction()

# hl_use_pch(<target> <kind>): <target> reuses the header of hl_pch_<kind>.
function(hl_use_pch target kind)
  if(HL_USE_PCH)
    target_precompile_headers(${target} REUSE_FROM hl_pch_${kind})
  endif()
endfunction()
