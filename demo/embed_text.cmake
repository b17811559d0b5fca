# Writes OUTPUT, a C++ source defining hxdemo::DefaultScenarioText() as the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"scenario.h\"\n"
  "namespace hxdemo {\n"
  "namespace {\n"
  "constexpr unsigned char kText[] = {${bytes} 0};\n"
  "}  // namespace\n"
  "std::string_view DefaultScenarioText() { return {reinterpret_cast<const char*>(kText), sizeof kText - 1}; }\n"
  "}  // namespace hxdemo\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
