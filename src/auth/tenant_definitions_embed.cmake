# cmake -DINPUT=<document> -DOUTPUT=<file.cpp> -P tenant_definitions_embed.cmake
# Writes the document's bytes as an array, so any content survives without quoting rules.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _hex_length)
math(EXPR _size "${_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the tenant definitions document; do not edit.\n"
  "#include <string_view>\n"
  "namespace velmoria::auth {\n"
  "namespace { constexpr char kBytes[] = {${_bytes} 0}; }\n"
  "std::string_view embedded_tenant_definitions() { return {kBytes, ${_size}}; }\n"
  "}  // namespace velmoria::auth\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
