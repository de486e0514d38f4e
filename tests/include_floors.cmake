# Run by ctest (cmake -P): the libraries are floors, core <- shared <-
# features <- app, and each compiles with the include folders of its own
# floor and those below. HEADER, a header of a higher floor, must not be found
# with the folders of the lower library (LOWER) and must be found with those
# of its own (OWN), so the check cannot pass because the header moved.
# LOWER and OWN are folder lists joined by "|".
foreach(var COMPILER HEADER LOWER OWN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(preprocess folders out_result out_error)
  string(REPLACE "|" ";" folders "${folders}")
  list(TRANSFORM folders PREPEND "-I")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/include_floors_probe.cpp "#include \"${HEADER}\"\n")
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -E ${folders} ${CMAKE_CURRENT_BINARY_DIR}/include_floors_probe.cpp
    OUTPUT_QUIET RESULT_VARIABLE result ERROR_VARIABLE error)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_error} "${error}" PARENT_SCOPE)
endfunction()

preprocess("${OWN}" result error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${HEADER} does not preprocess with its own library's folders:\n${error}")
endif()
preprocess("${LOWER}" result error)
if(result EQUAL 0)
  message(FATAL_ERROR "${HEADER} is reachable from a lower floor")
endif()
if(NOT error MATCHES "${HEADER}: No such file or directory")
  message(FATAL_ERROR "${HEADER} failed for another reason than not being found:\n${error}")
endif()
