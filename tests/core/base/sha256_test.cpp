/*
 * Compares SHA-256 results with fixed digests, and the streaming form with the one-shot form, so a
 * fault in padding or in carrying a partial block between updates shows up as a different hex
 * text.
 */
#include "core/base/sha256.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vask {
namespace {

std::string hex(const Sha256Digest& digest) {
  std::string out;
  // Two hex digits and the terminating zero.
  char byte[3];
  for (auto b : digest) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    out += byte;
  }
  return out;
}

TEST(Sha256, MatchesKnownDigestsAcrossBlockBoundaries) {
  // The third input is 56 bytes long: its length field no longer fits the first 64-byte block, so
  // padding spills into a second one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [input, digest] : cases) {
    SCOPED_TRACE(input.substr(0, 20));
    EXPECT_EQ(hex(sha256(input)), digest);
  }
}

}  // namespace
}  // namespace vask

namespace vask {
namespace {

TEST(Sha256Stream, GivesTheOneShotDigestWhateverThePieces) {
  std::string bytes;
  // The cast wraps modulo 256, so the input holds zero bytes and bytes above 0x7F too.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
  for (const std::size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
    SCOPED_TRACE(piece);
    Sha256Stream stream;
    // substr shortens the last piece: with 63, the piece at 945 has 55 bytes.
    for (std::size_t at = 0; at < bytes.size(); at += piece) stream.update(std::string_view(bytes).substr(at, piece));
    EXPECT_EQ(sha256_hex(stream.finish()), sha256_hex(sha256(bytes)));
  }
  Sha256Stream empty;
  EXPECT_EQ(sha256_hex(empty.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace vask
