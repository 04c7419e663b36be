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

// The same digest over bytes that arrive in pieces, for files too large to hold. Uses the
// system's cryptography library, whose processor-specific code hashes a download several
// times faster than the portable code above.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  Sha256Digest finish();  // once

 private:
  void* context_;  // EVP_MD_CTX
};

// 64 lowercase hexadecimal digits.
std::string sha256_hex(const Sha256Digest& digest);

}  // namespace vask
