# Precompiled headers for the large libraries.
#
# Most of a cold compile of one of our files is spent parsing the same Qt,
# QCoro and standard headers; precompiling them once per library roughly halves
# the CPU time of the demo's first build (README, Set-up). The "ci" preset keeps
# them off: there every file parses its own includes, so a missing #include
# still fails a build, and a warm ccache needs no PCH to be fast.
option(VELQUARIN_PRECOMPILED_HEADERS "Precompile the Qt and standard headers most files include" OFF)

if(VELQUARIN_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  # ccache caches files compiled with a PCH only when told that the PCH's
  # macros and __TIME__ may be trusted (no file of ours uses __DATE__/__TIME__).
  set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# Gives every library defined under the given directories (and their
# subdirectories) that compiles at least a handful of files the shared
# precompiled header; small tools and test programs gain too little for the
# header's own compile.
function(velquarin_precompile_headers)
  if(NOT VELQUARIN_PRECOMPILED_HEADERS)
    return()
  endif()
  set(_dirs ${ARGN})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_sub DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_sub})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t IN LISTS _targets)
      get_target_property(_type ${_t} TYPE)
      if(NOT _type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
        continue()
      endif()
      get_target_property(_sources ${_t} SOURCES)
      list(FILTER _sources INCLUDE REGEX "\\.cpp$")
      list(LENGTH _sources _count)
      if(_count GREATER_EQUAL 10)
        target_precompile_headers(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/precompiled_headers.h)
      endif()
    endforeach()
  endwhile()
endfunction()
