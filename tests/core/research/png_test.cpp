/*
 * Encodes small RGBA pictures and reads them back with libpng's simplified API, taking the header
 * fields from the raw bytes because that API converts the pixels it returns.
 */
#include "core/research/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace {

struct Decoded {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  std::string rgba;
};

// The fixed offsets hold because the 8-byte signature, the chunk length and the chunk name put the
// IHDR data at byte 16, so the depth is at 24.
Decoded decode(const std::string& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr));
  // IHDR: width, height, bit depth, colour type, compression, filter, interlace.
  out.depth = static_cast<unsigned char>(bytes[24]);
  out.colour = static_cast<unsigned char>(bytes[25]);
  out.interlace = static_cast<unsigned char>(bytes[28]);
  return out;
}

TEST(PngEncode, ReadsBackTheSamePixelsAsEightBitRgba) {
  // 3 x 2, with transparency and an odd row length.
  std::string pixels;
  // The first pixel has alpha 0 but green 255, so the colour under full transparency must survive
  // too.
  for (int i = 0; i < 6; ++i) pixels += std::string{char(i * 40), char(255 - i), char(i), char(i * 50)};
  auto png = vask::encode_png_rgba(3, 2, pixels);
  ASSERT_TRUE(png) << png.error().message;
  ASSERT_EQ(png->substr(1, 3), "PNG");
  const auto decoded = decode(*png);
  EXPECT_EQ(decoded.width, 3u);
  EXPECT_EQ(decoded.height, 2u);
  EXPECT_EQ(decoded.depth, 8);
  EXPECT_EQ(decoded.colour, 6);
  EXPECT_EQ(decoded.interlace, 0);
  EXPECT_EQ(decoded.rgba, pixels);
}

TEST(PngEncode, RefusesPixelsThatDoNotFitTheSize) {
  // 2 x 2 pixels need 16 bytes; this is one short.
  EXPECT_FALSE(vask::encode_png_rgba(2, 2, std::string(15, '\0')));
  EXPECT_FALSE(vask::encode_png_rgba(0, 0, ""));
}

}  // namespace
