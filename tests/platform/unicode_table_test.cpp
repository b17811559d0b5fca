// ToLower against the Unicode Character Database itself (Debian's unicode-data): every code
// point, alone, lowers to its full lower-case mapping, the unconditional special casings
// included; those that depend on the language or the context are not applied to a lone code
// point.
#include <gtest/gtest.h>
#include <platform/strings/QOBUnicodeString.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kUnicodeData = "/usr/share/unicode/UnicodeData.txt";
const char* const kSpecialCasing = "/usr/share/unicode/SpecialCasing.txt";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line.substr(0, line.find('#')));
  for (std::string field; std::getline(in, field, ';');) {
    const auto first = field.find_first_not_of(' ');
    const auto last = field.find_last_not_of(' ');
    out.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
  }
  return out;
}

std::u32string CodePoints(const std::string& hexList) {
  std::u32string out;
  std::stringstream in(hexList);
  for (std::string hex; in >> hex;) out += static_cast<char32_t>(std::stoul(hex, nullptr, 16));
  return out;
}

std::string Hex(const std::u32string& text) {
  std::ostringstream out;
  for (char32_t c : text) out << std::hex << std::uppercase << static_cast<std::uint32_t>(c) << ' ';
  return out.str();
}

// The expected lower case of each code point that has one, from both files.
std::map<char32_t, std::u32string> LowerCaseTable() {
  std::map<char32_t, std::u32string> table;
  std::ifstream data(kUnicodeData);
  for (std::string line; std::getline(data, line);) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() < 14 || f[13].empty()) continue;  // field 13: the simple lower-case mapping
    table[CodePoints(f[0])[0]] = CodePoints(f[13]);
  }
  std::ifstream special(kSpecialCasing);
  for (std::string line; std::getline(special, line);) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() < 4) continue;
    if (f.size() > 4 && !f[4].empty()) continue;  // a condition: language or context
    table[CodePoints(f[0])[0]] = CodePoints(f[1]);
  }
  return table;
}

TEST(UnicodeTable, EveryCodePointLowersAsTheCharacterDatabaseSays) {
  ASSERT_TRUE(std::ifstream(kUnicodeData).good() && std::ifstream(kSpecialCasing).good())
      << "Debian's unicode-data is missing: scripts/deps.sh test installs it";
  const std::map<char32_t, std::u32string> table = LowerCaseTable();
  ASSERT_GT(table.size(), 1000u);
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) continue;  // no text holds these alone
    const auto it = table.find(c);
    const std::u32string expected = it != table.end() ? it->second : std::u32string(1, c);
    QOBUnicodeString text(std::u32string(1, c));
    text.ToLower();
    if (text.CodePoints() != expected && ++mismatches <= 20) {
      ADD_FAILURE() << "U+" << Hex(std::u32string(1, c)) << "lowers to " << Hex(text.CodePoints())
                    << "instead of " << Hex(expected);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
