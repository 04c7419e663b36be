#include "core/update/minisign.hpp"

#include <gtest/gtest.h>

#include "tests/support/minisign.hpp"

namespace vask {
namespace {

using testing::minisign_signature;
using testing::to_base64;

std::string decoded(const std::string& base64) {
  std::string out(base64.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), base64.data(), base64.size(), nullptr, &length,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// The signature file with its line `line` (0-based) replaced.
std::string with_line(const std::string& signature, int line, const std::string& text) {
  std::string file = decoded(signature);
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) start = file.find('\n', start) + 1;
  const std::size_t end = file.find('\n', start);
  return to_base64(file.substr(0, start) + text + file.substr(end));
}

TEST(Minisign, ChecksFilesAgainstSignaturesMadeByMinisign) {
  testing::TempFolder folder;
  const auto key = testing::make_minisign_key(folder.path(), "release");
  const auto other = testing::make_minisign_key(folder.path(), "other");
  const auto package = folder.write("package.tar.gz", std::string(300000, 'v') + "end");
  const auto flipped = folder.write("flipped.tar.gz", std::string(300000, 'v') + "enD");
  const auto empty = folder.write("empty", "");

  const std::string prehashed = minisign_signature(key, package);
  const std::string legacy = minisign_signature(key, package, true);
  struct Case {
    const char* what;
    std::string key;
    std::string signature;
    std::filesystem::path file;
    bool valid;
    const char* error;  // part of the failure's text
  } cases[] = {
      {"a prehashed signature", key.setting(), prehashed, package, true, ""},
      {"a legacy signature", key.setting(), legacy, package, true, ""},
      {"an empty file", key.setting(), minisign_signature(key, empty, true), empty, true, ""},
      {"another key", other.setting(), prehashed, package, false, "another key"},
      {"a flipped byte, prehashed", key.setting(), prehashed, flipped, false, "doesn't match"},
      {"a flipped byte, legacy", key.setting(), legacy, flipped, false, "doesn't match"},
      {"an edited trusted comment", key.setting(), with_line(prehashed, 2, "trusted comment: vask tampered"), package, false,
       "trusted comment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed_key = parse_minisign_key(c.key);
    ASSERT_TRUE(parsed_key) << parsed_key.error().message;
    auto parsed = parse_minisign_signature(c.signature);
    ASSERT_TRUE(parsed) << parsed.error().message;
    const Status checked = verify_minisign_file(c.file, *parsed_key, *parsed);
    EXPECT_EQ(checked.ok(), c.valid);
    if (!checked.ok()) {
      EXPECT_NE(checked.error().message.find(c.error), std::string::npos) << checked.error().message;
      EXPECT_NE(checked.error().message.find("signature"), std::string::npos) << checked.error().message;
    }
  }
}

TEST(Minisign, NamesTheKeyIdLikeMinisign) {
  testing::TempFolder folder;
  const auto key = testing::make_minisign_key(folder.path(), "release");
  auto parsed = parse_minisign_key(key.setting());
  ASSERT_TRUE(parsed);
  const std::string comment = testing::read_file(key.public_file);
  EXPECT_NE(comment.find("minisign public key " + minisign_key_id_text(parsed->key_id)), std::string::npos) << comment;
}

TEST(Minisign, KeyIdTextDropsLeadingZerosAsTheToolDoes) {
  struct Case {
    std::array<std::uint8_t, 8> id;  // last byte first in the text
    const char* text;
  } cases[] = {
      {{0x33, 0x81, 0x81, 0xD1, 0x63, 0x23, 0x76, 0x0A}, "A762363D1818133"},
      {{0x33, 0x81, 0x81, 0xD1, 0x63, 0x23, 0x76, 0xA0}, "A0762363D1818133"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(minisign_key_id_text(c.id), c.text);
}

TEST(Minisign, RefusesKeysAndSignaturesThatCantBeRead) {
  testing::TempFolder folder;
  const auto key = testing::make_minisign_key(folder.path(), "release");
  const auto file = folder.write("f", "x");
  const std::string signature = minisign_signature(key, file);
  for (const std::string& text : {std::string("not base64!"), to_base64("just one line"),
                                  to_base64("untrusted comment: x\nRWQ=\n"), std::string("")}) {
    SCOPED_TRACE(text);
    auto parsed = parse_minisign_key(text);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().message.find("public key"), std::string::npos);
  }
  for (const std::string& text : {std::string("%%%"), with_line(signature, 2, "no trusted comment"),
                                  with_line(signature, 1, "RWQ="), with_line(signature, 3, "AAAA")}) {
    SCOPED_TRACE(text);
    auto parsed = parse_minisign_signature(text);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().message.find("signature"), std::string::npos);
  }
}

}  // namespace
}  // namespace vask
