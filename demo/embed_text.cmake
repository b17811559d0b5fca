# Writes OUTPUT, a C++ source defining hxdemo::FUNCTION() (declared in INCLUDE) as the bytes of
# INPUT. FUNCTION and INCLUDE default to the default scenario's.
if(NOT DEFINED FUNCTION)
  set(FUNCTION DefaultScenarioText)
endif()
if(NOT DEFINED INCLUDE)
  set(INCLUDE scenario.h)
endif()
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"${INCLUDE}\"\n"
  "namespace hxdemo {\n"
  "namespace {\n"
  "constexpr unsigned char kText[] = {${bytes} 0};\n"
  "}  // namespace\n"
  "std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kText), sizeof kText - 1}; }\n"
  "}  // namespace hxdemo\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
