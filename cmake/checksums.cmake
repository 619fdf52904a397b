# Turns a frp release checksum file ("<sha256>  frp_<ver>_<os>_<arch>.<ext>"
# per line) into the built-in digest table. Lines that are not 64 lower-case
# hex digits followed by a release archive name are skipped.
file(STRINGS ${IN} lines)
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9a-f]+)[ \t]+\\*?frp_[0-9.]+_([a-z0-9]+_[a-z0-9]+)\\.(zip|tar\\.gz)$")
    string(LENGTH "${CMAKE_MATCH_1}" len)
    if(len EQUAL 64)
      string(APPEND body "      {\"${CMAKE_MATCH_2}\", \"${CMAKE_MATCH_1}\"},\n")
    endif()
  endif()
endforeach()
file(WRITE ${OUT}.tmp "// Generated from frp_sha256_checksums.txt; do not edit.\n#include \"frpc/checksums.h\"\n\nnamespace frpc {\n\nconst std::map<std::string, std::string>& frpcChecksums() {\n  static const std::map<std::string, std::string> table = {\n${body}  };\n  return table;\n}\n\n}  // namespace frpc\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
