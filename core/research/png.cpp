/*
 * Encodes a block of RGBA pixels as a PNG stream held in a string. libpng drives the work through
 * callbacks that share one Writer: encoded bytes are appended to it, and an error leaves its
 * message there and jumps back into the encoder, which then frees libpng's structures and returns
 * that message.
 */
#include "core/research/png.hpp"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace vask {
namespace {

struct Writer {
  std::string out;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  static_cast<Writer*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), length);
}

void on_flush(png_structp) {}

// libpng requires that an error handler doesn't return, so this ends in the jump to the setjmp
// point in encode_png_rgba.
void on_error(png_structp png, png_const_charp message) {
  auto* writer = static_cast<Writer*>(png_get_error_ptr(png));
  writer->error = message ? message : "The image couldn't be encoded.";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

}  // namespace

Result<std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
  if (width == 0 || height == 0) return Error{"The image has no pixels."};
  const std::size_t stride = std::size_t{width} * 4;
  // A 2 by 3 image has a stride of 8 and needs exactly 24 bytes; the row pointers below rely on
  // it.
  if (rgba.size() != stride * height) return Error{"The image's pixels don't match its size."};
  Writer writer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_error, on_warning);
  if (!png) return Error{"The image couldn't be encoded."};
  png_infop info = png_create_info_struct(png);
  // Built before setjmp, so a jump back crosses no construction of it.
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(const_cast<char*>(rgba.data() + y * stride));
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return Error{writer.error.empty() ? "The image couldn't be encoded." : writer.error};
  }
  png_set_write_fn(png, &writer, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Screenshots are large: a fast level keeps a 4K image well under a second.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::move(writer.out);
}

}  // namespace vask
