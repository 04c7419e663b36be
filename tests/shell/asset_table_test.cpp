/*
 * Checks a packed asset table against the fixture folder it mirrors: exact lookup, Brotli
 * decompression, the fallback used for serving, content types and the content security policy of
 * pages. The folder under VASK_FIXTURES is the reference, so the table behind fixture_assets() has
 * to be packed again whenever a file there is added, removed or changed.
 */
#include "apps/desktop/native/assets/asset_table.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/desktop/native/app/context.hpp"

namespace vask::app {
// Has to be declared in vask::app itself: inside the unnamed namespace below it would name a
// different function, local to this translation unit.
const AssetTable& fixture_assets();
}

namespace {

using namespace vask::app;
namespace fs = std::filesystem;

const fs::path kRoot = fs::path(VASK_FIXTURES) / "assets";

// Binary mode keeps line endings as they are, which the byte comparison and the hashes need. A
// file that can't be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Gives a hash source as a policy spells it, quotes included. The 32-byte digest becomes 44 base64
// characters with padding, so the result has 8 + 44 + 1 = 53 characters.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char base64[128];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

TEST(AssetTable, EveryPackedFileComesBackByteForByte) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kRoot)) {
    if (!entry.is_regular_file()) continue;
    // Keys are paths relative to the root with a leading slash; generic_string keeps forward
    // slashes on every platform.
    const std::string key = "/" + fs::relative(entry.path(), kRoot).generic_string();
    SCOPED_TRACE(key);
    auto compressed = find_asset(fixture_assets(), key);
    ASSERT_TRUE(compressed.has_value());
    auto bytes = brotli_decompress(*compressed);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), read_file(entry.path()));
    ++files;
  }
  // Each file was found above, so an equal count also rules out entries in the table that have no
  // file.
  EXPECT_EQ(files, fixture_assets().entry_count);
}

TEST(AssetTable, UnknownKeysAreNotFound) {
  // Lookup is exact: no folder names, no prefixes, no other letter case and no fallback to a page.
  for (const char* key : {"", "/", "/index", "/assets/index-AbCd1234.j", "/INDEX.HTML", "/assets/"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(find_asset(fixture_assets(), key).has_value());
  }
}

TEST(AssetTable, ServingFallsBackToThePage) {
  struct Case {
    const char* request;
    const char* served;
  };
  // A folder is served by its index.html with or without the trailing slash, and an unknown page
  // by the main one. path names the file served, not the one requested.
  const Case cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/no/such/page", "/index.html"},
      {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js"},
      {"/third-party.json", "/third-party.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = serve_asset(fixture_assets(), c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, c.served);
  }
}

TEST(AssetTable, ContentTypesComeFromTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Letter case is ignored, and a dot in a folder name, as in /dir.d/noextension, does not start
  // an extension.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/a/b-x.js", "text/javascript"},
      {"/pdf.worker-1.mjs", "text/javascript"},
      {"/s.css", "text/css"},
      {"/third-party.json", "application/json"},
      {"/i.svg", "image/svg+xml"},
      {"/i.png", "image/png"},
      {"/i.jpg", "image/jpeg"},
      {"/f.woff", "font/woff"},
      {"/f.woff2", "font/woff2"},
      {"/f.ttf", "font/ttf"},
      {"/m.wasm", "application/wasm"},
      {"/F.WOFF2", "font/woff2"},
      {"/noextension", "application/octet-stream"},
      {"/dir.d/noextension", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mime_type_for(c.path), c.type);
  }
}

TEST(AssetTable, OnlyPagesCarryThePolicyWithEveryScriptHash) {
  // sodium_init returns 1 when it has already run, so only a negative value is a failure.
  ASSERT_EQ(sodium_init() >= 0, true);
  // Pins the length of the base policy, so an edit to its text has to be made here too.
  EXPECT_EQ(kContentSecurityPolicy.size(), 212u);

  auto page = serve_asset(fixture_assets(), "/");
  ASSERT_TRUE(page && page->content_security_policy);
  const std::string& policy = *page->content_security_policy;
  for (const char* script : {"assets/index-AbCd1234.js", "assets/pdf.worker-Zz_-9xYq.mjs"}) {
    SCOPED_TRACE(script);
    // The hash covers the uncompressed file, since a browser hashes the script it has decoded.
    const std::string source = sha256_source(read_file(kRoot / script));
    EXPECT_EQ(source.size(), 53u);
    auto at = policy.find(source);
    ASSERT_NE(at, std::string::npos);
    // Hashes belong to script-src, before the next directive.
    EXPECT_LT(policy.find("script-src"), at);
    EXPECT_GT(policy.find("style-src"), at);
  }
  EXPECT_EQ(policy.find("nonce-"), std::string::npos);
  EXPECT_NE(policy.find("connect-src 'self' ipc: http://ipc.localhost"), std::string::npos);

  auto script = serve_asset(fixture_assets(), "/assets/index-AbCd1234.js");
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->content_security_policy.has_value());
}

TEST(AssetTable, DamagedStreamsAreRefused) {
  const std::uint8_t garbage[] = {0xFF, 0x00, 0x13, 0x37, 0x42};
  EXPECT_FALSE(brotli_decompress(garbage).has_value());
}

}  // namespace
