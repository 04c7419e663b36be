/*
 * Runs one table of byte strings through both the validity check and the lossy conversion, so the
 * two must agree on what is malformed.
 */
#include "core/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vask {
namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string lossy;
};

TEST(Utf8, ChecksAndReplacesMaximalInvalidSubparts) {
  const std::string r = "\xEF\xBF\xBD";
  // A cut-off but well-begun sequence becomes one replacement. In the last row 0x90 can't follow
  // 0xF4 (past U+10FFFF), so its four bytes give four.
  const std::vector<Utf8Case> cases = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"caf\xE9", false, "caf" + r},
      {"\xE2\x82", false, r},                 // truncated sequence: one replacement
      {"\xC0\xAF", false, r + r},             // overlong lead
      {"\xED\xA0\x80", false, r + r + r},     // surrogate
      {"a\xF4\x90\x80\x80z", false, "a" + r + r + r + r + "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lossy);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy);
  }
}

}  // namespace
}  // namespace vask
