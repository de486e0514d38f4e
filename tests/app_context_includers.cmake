# Run by ctest (cmake -P): the composition root (AppContext) is seen only by
# the app, the shells (*_screen_state.cpp, and *_dialog_state.cpp for a dialog
# that QML makes on its own), src/shared/screen and the
# core providers that build it; every other part is handed a Uses of what it
# uses. SOURCE_DIR is the repository.
file(GLOB_RECURSE files ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(offenders)
foreach(f IN LISTS files)
  file(RELATIVE_PATH rel ${SOURCE_DIR}/src ${f})
  if(rel MATCHES "^(app|core/providers|shared/screen)/" OR rel MATCHES "_(screen|dialog)_state\\.cpp$")
    continue()
  endif()
  file(STRINGS ${f} hit REGEX "#include \"providers/app_context.h\"")
  if(hit)
    list(APPEND offenders ${rel})
  endif()
endforeach()
if(offenders)
  string(REPLACE ";" "\n  " offenders "${offenders}")
  message(FATAL_ERROR "These files include providers/app_context.h; give them a Uses instead:\n  ${offenders}")
endif()
