// PNG streams of 8-bit RGBA pixels, for images taken from the clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vask {

// `rgba` holds `height` rows of `width` * 4 bytes, top row first. Colour type 6, no interlacing.
Result<std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height, std::string_view rgba);

}  // namespace vask
