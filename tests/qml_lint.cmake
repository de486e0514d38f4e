# Runs Qt's qmllint over the QML module (the TARGET that qt_add_qml_module
# made) and fails on what QML uses of the project's own C++ types that they
# do not have: a member no type of the module declares (a call that would
# only fail when tapped, as a TypeError in the log), and an own type qmllint
# cannot see (which hides every use of it from the check). Warnings about
# Qt's own types, unqualified access and the like are qmllint's advice and do
# not fail this test.
#   -DBUILD_DIR=<build tree> -DTARGET=<lint target> -DQMLTYPES=<module qmltypes> -DQMLDIR=<module qmldir>
cmake_minimum_required(VERSION 3.24)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _rc)

# The module's own types: C++ classes by their qualified and their QML name,
# QML files by their type name.
file(STRINGS ${QMLTYPES} _names REGEX "^        (name|exports): ")
file(STRINGS ${QMLDIR} _files REGEX "^(singleton )?[A-Z][A-Za-z0-9_]* [0-9.]+ .*\\.qml$")
set(_own)
foreach(_line IN LISTS _names)
  if(_line MATCHES "name: \"velquarin::([A-Za-z0-9_]+)\"")
    list(APPEND _own "velquarin::${CMAKE_MATCH_1}" "${CMAKE_MATCH_1}")
  endif()
  string(REGEX MATCHALL "\"Velquarin/[A-Za-z0-9_]+ " _exports "${_line}")
  foreach(_e IN LISTS _exports)
    string(REGEX REPLACE "^\"Velquarin/([A-Za-z0-9_]+) $" "\\1" _e "${_e}")
    list(APPEND _own "${_e}")
  endforeach()
endforeach()
foreach(_line IN LISTS _files)
  string(REGEX REPLACE "^(singleton )?([A-Za-z0-9_]+) .*" "\\2" _type "${_line}")
  list(APPEND _own "${_type}")
endforeach()
list(REMOVE_DUPLICATES _own)
list(LENGTH _own _own_count)
if(_own_count LESS 20)
  message(FATAL_ERROR "Found only ${_own_count} own types in ${QMLTYPES} and ${QMLDIR}")
endif()

# One list entry per line: characters that mean something in a CMake list go.
string(REGEX REPLACE "[][;\\]" "_" _out_lines "${_out}")
string(REPLACE "\n" ";" _out_lines "${_out_lines}")
set(_faults)
set(_warnings 0)
foreach(_line IN LISTS _out_lines)
  if(NOT _line MATCHES "^Warning: ")
    continue()
  endif()
  math(EXPR _warnings "${_warnings} + 1")
  set(_type)
  if(_line MATCHES "Property \"([^\"]+)\" not found on type \"([^\"]+)\"")
    # qmllint 6.4 never finds a method called "print", even on a type that
    # declares it (it offers "print" as the fix): no verdict for that name.
    if(NOT CMAKE_MATCH_1 STREQUAL "print")
      set(_type "${CMAKE_MATCH_2}")
    endif()
  elseif(_line MATCHES "Type \"([^\"]+)\" of property \"[^\"]+\" not found")
    set(_type "${CMAKE_MATCH_1}")
  elseif(_line MATCHES "'([^']+)' is used but it is not resolved")
    set(_type "${CMAKE_MATCH_1}")
  endif()
  if(_type AND _type IN_LIST _own)
    list(APPEND _faults "${_line}")
  endif()
endforeach()

if(_warnings EQUAL 0 AND NOT _rc EQUAL 0)
  message(FATAL_ERROR "qmllint did not run:\n${_out}")
endif()
if(_faults)
  list(JOIN _faults "\n" _report)
  message(FATAL_ERROR "QML uses members or types of the module that qmllint does not find:\n${_report}")
endif()
message(STATUS "qmllint: no use of a missing member of the module's own types (${_warnings} other warnings)")
