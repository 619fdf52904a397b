# The program's version, from the nearest vX.Y.Z tag of the git history.
#
#   on a tag vX.Y.Z              X.Y.Z
#   N commits past vX.Y.Z        X.Y.Z+N.g<commit>
#   no vX.Y.Z tag in the history <base>+g<commit>
#   not a git checkout           <base>
#   uncommitted changes          ".dirty" added (X.Y.Z+dirty on a tag)
#
# The suffix follows a "+": a build past a release sorts after it, both for
# dpkg and for semantic versioning, and the string is a valid Debian
# version, file name part and Windows resource string. Tags that are not
# exactly v<number>.<number>.<number> (v1.2, v1.2.3-rc1, w1.2.3) are
# ignored.
#
# qv_version(<source dir> <base X.Y.Z> <prefix>) sets in the caller:
#   <prefix>          the version string
#   <prefix>_NUMERIC  "X,Y,Z,0" for the Windows version resource
#
# As a script: cmake -DSOURCE_DIR=<dir> -DBASE=<X.Y.Z> -P version.cmake
# prints the version string, then the numeric one, one per line.
cmake_minimum_required(VERSION 3.20)

function(qv_version dir base prefix)
  set(number "(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)")
  set(triple "${number}\\.${number}\\.${number}")
  if(NOT base MATCHES "^${triple}$" OR CMAKE_MATCH_1 GREATER 65535 OR CMAKE_MATCH_2 GREATER 65535
     OR CMAKE_MATCH_3 GREATER 65535)
    message(FATAL_ERROR "qv_version: the base version must be X.Y.Z, not ${base}")
  endif()
  set(version "${base}")
  set(numbers "${base}")

  find_program(QV_GIT git)
  set(describe "")
  if(QV_GIT)
    execute_process(COMMAND ${QV_GIT} -C "${dir}" tag --list "v*"
                    OUTPUT_VARIABLE tags ERROR_QUIET RESULT_VARIABLE rc)
    set(match "")
    if(rc EQUAL 0)
      string(REPLACE "\n" ";" tags "${tags}")
      foreach(tag IN LISTS tags)
        # A resource's version numbers are 16 bits wide.
        if(tag MATCHES "^v${triple}$" AND CMAKE_MATCH_1 LESS 65536 AND CMAKE_MATCH_2 LESS 65536
           AND CMAKE_MATCH_3 LESS 65536)
          list(APPEND match --match "${tag}")
        endif()
      endforeach()
      # With no release tag, --always still names the commit; an empty
      # --match list would let describe take any tag.
      if(NOT match)
        set(match --match "no-tag-can-be-named-this:")
      endif()
      execute_process(COMMAND ${QV_GIT} -C "${dir}" describe --tags --long --always --abbrev=7 --dirty ${match}
                      OUTPUT_VARIABLE describe OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        set(describe "")
      endif()
    endif()
  endif()

  if(describe MATCHES "^v(${triple})-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
    set(numbers "${CMAKE_MATCH_1}")
    set(count "${CMAKE_MATCH_5}")
    set(commit "${CMAKE_MATCH_6}")
    set(dirty "${CMAKE_MATCH_7}")
    if(count EQUAL 0)
      set(version "${numbers}")
      if(dirty)
        string(APPEND version "+dirty")
      endif()
    else()
      set(version "${numbers}+${count}.g${commit}")
      if(dirty)
        string(APPEND version ".dirty")
      endif()
    endif()
  elseif(describe MATCHES "^([0-9a-f]+)(-dirty)?$")
    set(version "${base}+g${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2)
      string(APPEND version ".dirty")
    endif()
  elseif(NOT describe STREQUAL "")
    message(WARNING "qv_version: git describe said '${describe}'; using ${base}")
  endif()

  string(REPLACE "." "," numeric "${numbers}")
  set(${prefix} "${version}" PARENT_SCOPE)
  set(${prefix}_NUMERIC "${numeric},0" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  qv_version("${SOURCE_DIR}" "${BASE}" v)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${v}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${v_NUMERIC}")
endif()
