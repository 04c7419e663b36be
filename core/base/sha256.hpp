// SHA-256 digests, for recognising bytes the program wrote itself.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vask {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

}  // namespace vask
