/*
 * Fixes the exact text that write_json_value produces for each kind of JSON value, including
 * number formats, escapes and key order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/compact.hpp"

namespace vask {
namespace {

// Starts with a character already in the string, so each comparison also shows that the writer
// appends and doesn't clear its output.
std::string compact(const nlohmann::json& value) {
  std::string out = "<";
  write_json_value(value, out);
  return out;
}

TEST(WriteJsonValue, WritesEachKindInTheOneCompactForm) {
  nlohmann::json object;
  object["t"] = "Str";
  object["c"] = 1;
  // Numbers turn to exponents below 0.00001 and from 1e16 up; whole doubles in between keep their
  // .0. Infinity and NaN have no JSON form and become null. Byte 7F isn't escaped, unlike the
  // control characters below 20.
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {nullptr, "null"},
      {true, "true"},
      {false, "false"},
      {std::uint64_t{18446744073709551615u}, "18446744073709551615"},
      {std::int64_t{-42}, "-42"},
      {1.0, "1.0"},
      {2.0, "2.0"},
      {0.001, "0.001"},
      {1234.5, "1234.5"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e16, "1e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {2.5e100, "2.5e+100"},
      {-3.25, "-3.25"},
      {0.1, "0.1"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
      {"tab\tand\x01", "\"tab\\tand\\u0001\""},
      {"\"\\/\x7f\b\f\n\r\x1b", "\"\\\"\\\\/\x7f\\b\\f\\n\\r\\u001b\""},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {nlohmann::json::array(), "[]"},
      {nlohmann::json::object(), "{}"},
      {object, "{\"c\":1,\"t\":\"Str\"}"},
      {nlohmann::json::array({1, "a", nullptr, nlohmann::json::array({0.5})}), "[1,\"a\",null,[0.5]]"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(compact(value), "<" + expected);
  }
}

TEST(WriteJsonValue, OrdersKeysByTheirBytes) {
  nlohmann::json object;
  // This key starts with byte C3, so it sorts after z (7A), and Z (5A) comes first.
  object["\xC3\xA9"] = 1;
  object["z"] = 2;
  object["Z"] = 3;
  EXPECT_EQ(compact(object), "<{\"Z\":3,\"z\":2,\"\xC3\xA9\":1}");
}

}  // namespace
}  // namespace vask
