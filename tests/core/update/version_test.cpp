#include "core/update/version.hpp"

#include <gtest/gtest.h>

namespace vask {
namespace {

TEST(ReleaseVersion, OrdersVersionsTheSemanticWay) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.5.1", "0.5.1", 0},
      {"0.5.2", "0.5.1", 1},
      {"0.10.0", "0.9.9", 1},  // numbers, not text
      {"1.0.0", "0.99.99", 1},
      {"0.5.1-beta", "0.5.1", -1},  // a pre-release comes before its release
      {"0.5.2-beta", "0.5.1", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric before alphanumeric
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"9.9.9+build.7", "9.9.9", 0},  // build metadata never counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = parse_version(c.a);
    auto b = parse_version(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_versions(*a, *b), c.order);
    EXPECT_EQ(compare_versions(*b, *a), -c.order);
  }
}

TEST(ReleaseVersion, RefusesWhatIsNoVersion) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.x",
                           " 1.2.3", "1.2.3+", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_version(text));
  }
}

}  // namespace
}  // namespace vask
