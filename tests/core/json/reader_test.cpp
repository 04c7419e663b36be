#include "core/json/reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vask::Json;

// Same value, and the same kind of number at every place (nlohmann's == equates 1 and 1u).
bool same_value(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other)
      if (it.key() != other.key() || !same_value(it.value(), other.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

TEST(QuickJsonReader, AcceptsAndBuildsExactlyWhatTheStrictParserDoes) {
  const std::string texts[] = {
      // values and spacing
      R"({"b": [1, -2, 3.5, true, false, null], "a": {"": ""}})", " \t\r\n[ ] ", "{}", "\"x\"", "0",
      R"({"z":1,"a":2,"m":3})",
      // numbers: kinds, limits, overflow into doubles, malformed
      "-0", "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "1E5", "1e-2", "1e400", "-1.25e+3", "0.1", "01", "1.", ".5", "-", "1e", "1e+", "-01", "+1", "[1 2]", "1.5.2",
      // strings: escapes, surrogate pairs, lone surrogates, control characters
      R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0000\u00e9\u20AC\ud83d\ude00")", R"("\ud800")", R"("\udc00")",
      R"("\ud800\u0041")", R"("\x")", R"("\u12G4")", "\"a\tb\"", "\"open",
      // UTF-8: valid multi-byte, overlong, encoded surrogate, past U+10FFFF, cut short, stray byte
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xc0\x80\"", "\"\xe0\x80\x80\"", "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "\"\x80\"", "\"\xf5\x80\x80\x80\"",
      // structure
      "", " ", "[1,]", R"({"a":1,})", R"({"a" 1})", R"({a:1})", "[1]]", "[1] x", "tru", "nul", "[", "{\"a\":",
      std::string("[1,\0 2]", 7),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto quick = vask::read_well_formed_json(text);
    if (!Json::accept(text)) {
      EXPECT_FALSE(quick.has_value());
      continue;
    }
    ASSERT_TRUE(quick.has_value());
    EXPECT_TRUE(same_value(*quick, Json::parse(text))) << quick->dump();
  }
}

TEST(QuickJsonReader, LeavesRareFormsToTheStrictParser) {
  // Each is valid for nlohmann; parse_json still reads them through it.
  const std::string texts[] = {"\xef\xbb\xbf{}", "[1e-400]"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    auto parsed = vask::parse_json(text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(same_value(*parsed, Json::parse(text)));
  }
}

TEST(QuickJsonReader, KeepsDuplicateKeysAsTheRecordReaderExpects) {
  const auto read = vask::read_well_formed_json(R"({"a": 1, "b": 0, "a": [2], "a": {"c": 3}, "a": 4})");
  ASSERT_TRUE(read.has_value());
  Json expected = Json::parse(R"({"a": 1, "b": 0})");
  expected[std::string(vask::kDuplicateKeyPrefix) + "a"] = Json::parse("[2]");
  EXPECT_TRUE(same_value(*read, expected)) << read->dump();
}

}  // namespace
