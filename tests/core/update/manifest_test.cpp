#include "core/update/manifest.hpp"

#include <gtest/gtest.h>

namespace vask {
namespace {

TEST(UpdateManifest, OffersAnUpdateOnlyWhenTheVersionIsNewer) {
  const std::string platforms =
      R"("platforms": {"linux-x86_64": {"url": "https://u.example.org/vask.tar.gz", "signature": "U0lH"},
                       "darwin-aarch64": {"url": "https://u.example.org/mac", "signature": "T1RIRVI="}})";
  struct Case {
    std::string manifest;
    bool update;
    const char* error;  // part of the failure's text, or null
  } cases[] = {
      {R"({"version": "9.9.9", "notes": "- Faster", "pub_date": "2026-01-02T03:04:05Z", )" + platforms + "}", true, nullptr},
      {R"({"version": "0.5.2-beta.1", )" + platforms + "}", true, nullptr},
      {R"({"version": "0.5.1", )" + platforms + "}", false, nullptr},
      {R"({"version": "0.5.1-rc.1", )" + platforms + "}", false, nullptr},
      {R"({"version": "0.4.9"})", false, nullptr},  // not newer: the platforms don't matter
      {R"({"version": "9.9.9", "platforms": {"darwin-aarch64": {"url": "x", "signature": "y"}}})", false, "no package for linux-x86_64"},
      {R"({"version": "9.9.9", "platforms": {"linux-x86_64": {"url": "https://x"}}})", false, "incomplete"},
      {R"({"version": "9.9.9"})", false, "`platforms`"},
      {R"({"version": "latest", )" + platforms + "}", false, "isn't a version"},
      {R"({"notes": "x"})", false, "`version`"},
      {R"([1, 2])", false, "object"},
      {R"(<html>)", false, "isn't JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    auto read = read_update_manifest(c.manifest, "0.5.1");
    if (c.error) {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().message.find(c.error), std::string::npos) << read.error().message;
      // A check that fails must never read as a failed signature.
      EXPECT_EQ(read.error().message.find("signature"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->has_value(), c.update);
    if (!c.update) continue;
    const auto& update = **read;
    EXPECT_EQ(update.current_version, "0.5.1");
    EXPECT_EQ(update.url, "https://u.example.org/vask.tar.gz");
    EXPECT_EQ(update.signature, "U0lH");
  }
}

TEST(UpdateManifest, CarriesNotesAndDate) {
  auto read = read_update_manifest(
      R"({"version": "9.9.9", "notes": "## New\n- Faster builds", "pub_date": "2026-01-02T03:04:05Z",
          "platforms": {"linux-x86_64": {"url": "https://x/p.tar.gz", "signature": "c2ln"}}})",
      "0.5.1");
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ((*read)->version, "9.9.9");
  EXPECT_EQ((*read)->notes, "## New\n- Faster builds");
  EXPECT_EQ((*read)->date, "2026-01-02T03:04:05Z");
}

}  // namespace
}  // namespace vask
