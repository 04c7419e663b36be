// SHA-256 digests, for recognising bytes the program wrote itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vask {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// The same digest over bytes that arrive in pieces, for files too large to hold.
class Sha256Stream {
 public:
  void update(std::string_view bytes);
  Sha256Digest finish();  // once

 private:
  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t filled_ = 0;
  std::uint64_t total_ = 0;
};

// 64 lowercase hexadecimal digits.
std::string sha256_hex(const Sha256Digest& digest);

}  // namespace vask
