# clang-tidy as part of the build (QV_TIDY=ON; scripts/test and scripts/tidy
# turn it on): every file of src/ that a build compiles is checked with the
# checks of .clang-tidy as it is compiled, so a build checks only what
# changed and its findings show in the build's output. Any finding fails
# that file's compile.
option(QV_TIDY "Run clang-tidy over each file of src/ as it is compiled" OFF)
set(QV_TIDY_COMMAND "")
if(QV_TIDY)
  find_program(QV_CLANG_TIDY clang-tidy REQUIRED)
  set(QV_TIDY_COMMAND ${QV_CLANG_TIDY} --quiet --warnings-as-errors=*)
  if(WIN32)
    # The files both builds compile are checked once, by the Linux build.
    # clang does not read the target from the cross compiler's name.
    set(QV_TIDY_COMMAND ${CMAKE_SOURCE_DIR}/cmake/tidy-win32-only --quiet --warnings-as-errors=*
                        --extra-arg-before=--target=x86_64-w64-mingw32)
    # clang finds MinGW's C library but not its C++ library: name the
    # folders the cross compiler searches.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -v -
                    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE QV_CXX_SEARCH)
    string(REGEX MATCHALL "\n /[^\n]*/include/c\\+\\+[^\n]*" QV_CXX_DIRS "${QV_CXX_SEARCH}")
    foreach(dir ${QV_CXX_DIRS})
      string(STRIP "${dir}" dir)
      list(APPEND QV_TIDY_COMMAND --extra-arg=-isystem${dir})
    endforeach()
  endif()
endif()

# Checks the given targets' files as they are compiled, when QV_TIDY is on.
function(qv_tidy)
  if(QV_TIDY)
    set_target_properties(${ARGN} PROPERTIES CXX_CLANG_TIDY "${QV_TIDY_COMMAND}")
  endif()
endfunction()
