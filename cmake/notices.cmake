# THIRD-PARTY-NOTICES.txt for the zip and the tar.gz: each piece of other
# projects' code that the build puts into qv (linked statically or compiled
# in), its version and its licence, taken when the build is configured from
# the copyright file that Debian ships with the package holding it.
#
#   Windows build  zlib, the MinGW-w64 runtime and winpthreads, libstdc++ and
#                  libgcc (all linked statically), nlohmann/json and Boost's
#                  Asio and Beast (compiled in)
#   Linux build    nlohmann/json, Boost's Asio and Beast; the system's libcurl, OpenSSL, zlib and
#                  libstdc++ stay shared libraries with their own notices
#
# tests/e2e/release/test_release_builds.py checks the Windows list against
# the link map (build/windows/qv.exe.map), which names every file the linker
# took code from.
#
# Needs: QV_NLOHMANN_INCLUDE or /usr/include (nlohmann/json.hpp), QV_ZLIB on
# Windows.

set(QV_NOTICES ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)

# The file the compiler would link for `name` (libstdc++.a, ...).
function(qv_compiler_file name out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# The Debian package that holds `file`, and that package's version.
function(qv_debian_package file out_name out_version)
  file(REAL_PATH ${file} real)
  execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "notices: no Debian package holds ${real}")
  endif()
  string(REGEX REPLACE ":.*" "" name "${owner}")
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${name} OUTPUT_VARIABLE version
                  COMMAND_ERROR_IS_FATAL ANY)
  set(${out_name} ${name} PARENT_SCOPE)
  set(${out_version} ${version} PARENT_SCOPE)
endfunction()

find_file(QV_JSON_HPP nlohmann/json.hpp PATHS ${QV_NLOHMANN_INCLUDE} /usr/include
          NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
# Each entry: the component's name, then the file the build takes it from.
find_file(QV_BOOST_HPP boost/version.hpp PATHS ${QV_BOOST_INCLUDE} /usr/include
          NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
set(parts "nlohmann/json|${QV_JSON_HPP}" "Boost (Asio, Beast)|${QV_BOOST_HPP}")
if(WIN32)
  qv_compiler_file(libmingwex.a mingwex)
  qv_compiler_file(libwinpthread.a winpthread)
  qv_compiler_file(libstdc++.a stdcxx)
  qv_compiler_file(libgcc.a gcc)
  list(PREPEND parts "zlib|${QV_ZLIB}" "MinGW-w64 runtime|${mingwex}" "winpthreads|${winpthread}"
       "libstdc++|${stdcxx}" "libgcc|${gcc}")
endif()

# One section per copyright file (the two packages of GCC's libraries share
# one), naming the components and the packages that gave them, in the order
# they first appear above.
set(copyrights "")
foreach(part IN LISTS parts)
  string(REPLACE "|" ";" part "${part}")
  list(GET part 0 component)
  list(GET part 1 path)
  file(REAL_PATH ${path} path)
  qv_debian_package(${path} package version)
  set(copyright /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${copyright})
    message(FATAL_ERROR "notices: ${package} has no ${copyright}")
  endif()
  file(REAL_PATH ${copyright} copyright)
  if(NOT copyright IN_LIST copyrights)
    list(APPEND copyrights ${copyright})
  endif()
  string(REGEX REPLACE "^([0-9]+:)?([0-9][0-9.]*).*" "\\2" upstream "${version}")
  list(APPEND components_${copyright} "${component} ${upstream}")
  if(NOT "${package} ${version}" IN_LIST packages_${copyright})
    list(APPEND packages_${copyright} "${package} ${version}")
  endif()
  list(APPEND files_${copyright} ${path})
endforeach()

set(rule "================================================================================")
set(text "Third-party notices for qv

qv is released under the Apache License 2.0 (LICENSE). This build of qv also
holds code of the projects below, linked into the program or compiled into
it. Each section names them with their versions, the Debian packages they
were taken from when this build was made, and those packages' copyright
file, which holds the licence text, as Debian ships it.
")
foreach(copyright IN LISTS copyrights)
  file(READ ${copyright} licence)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${copyright})
  list(JOIN components_${copyright} ", " names)
  list(JOIN packages_${copyright} ", " packages)
  list(JOIN files_${copyright} "\n  " files)
  string(APPEND text "
${rule}
${names}
Debian packages: ${packages}
Files: ${files}
Licence: ${copyright}
${rule}

${licence}")
endforeach()
file(WRITE ${QV_NOTICES} "${text}")
