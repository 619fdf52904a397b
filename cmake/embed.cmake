# Turns a file into a C++ source that holds its bytes, for a page that qv
# serves from memory. Run as: cmake -DIN=<file> -DOUT=<.cpp> -DNAME=<function>
# -P embed.cmake; the source defines `std::string_view inspect::<NAME>()`.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Lines of 16 bytes keep the source readable by a compiler's diagnostics.
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp "// Generated from ${IN} by cmake/embed.cmake: do not edit.
#include <string_view>

namespace inspect {

namespace {
const char kBytes[] = {
${bytes}'\\0'};
}  // namespace

std::string_view ${NAME}() { return {kBytes, ${size}}; }

}  // namespace inspect
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
