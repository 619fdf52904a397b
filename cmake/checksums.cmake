# Turns frp's release checksum file (frp_sha256_checksums.txt as published
# with the release: "<sha256>  frp_<version>_<os>_<arch>.<ext>" per line) into
# the built-in digest table. Blank lines and lines starting with "#" are
# skipped, and so are digests of files that are not release archives. Any
# other line, an archive of another frp release, a digest that is not 64
# lower-case hexadecimal characters, or a platform given twice stops the
# build: a mistake here must not go unnoticed. A platform without a line is
# absent from the table.
#
# In: IN (the checksum file), OUT (the C++ file), FRP_VERSION.
cmake_minimum_required(VERSION 3.20)
file(STRINGS ${IN} lines)
set(body "")
set(keys "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([^ \t]+)[ \t]+\\*?([^ \t]+)$")
    message(FATAL_ERROR "${IN}: not a checksum line: ${line}")
  endif()
  set(digest "${CMAKE_MATCH_1}")
  set(asset "${CMAKE_MATCH_2}")
  string(LENGTH "${digest}" len)
  if(NOT len EQUAL 64 OR NOT digest MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${IN}: not a SHA-256 digest in lower-case hexadecimal: ${line}")
  endif()
  if(NOT asset MATCHES "^frp_([0-9.]+)_([a-z0-9]+_[a-z0-9]+)\\.(zip|tar\\.gz)$")
    continue()
  endif()
  set(key "${CMAKE_MATCH_2}")
  if(NOT CMAKE_MATCH_1 STREQUAL FRP_VERSION)
    message(FATAL_ERROR "${IN}: ${asset} is not from frp ${FRP_VERSION}")
  endif()
  if(key IN_LIST keys)
    message(FATAL_ERROR "${IN}: ${key} is given twice")
  endif()
  list(APPEND keys "${key}")
  string(APPEND body "      {\"${key}\", \"${digest}\"},\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from frp_sha256_checksums.txt; do not edit.\n#include \"frpc/checksums.h\"\n\nnamespace frpc {\n\nconst std::map<std::string, std::string>& frpcChecksums() {\n  static const std::map<std::string, std::string> table = {\n${body}  };\n  return table;\n}\n\n}  // namespace frpc\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
file(REMOVE ${OUT}.tmp)
