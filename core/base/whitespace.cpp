/*
 * Decodes code points to tell which are white space, and uses that to trim a text or cut it into
 * pieces. The results are views into the caller's text, so they are valid only as long as its
 * bytes are. Bytes that don't decode count as ordinary content: they end a trim and stay inside a
 * piece.
 */
#include "core/base/whitespace.hpp"

#include <cstdint>

namespace vask {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point starting at `at` and its length; length 0 when the bytes aren't UTF-8.
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0, 0};
  // The shift leaves the lead's payload bits: masks 1F, 0F and 07 for lengths 2, 3 and 4. E3 80 80
  // gives 3, then C0, then 3000 in hexadecimal.
  std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto [c, length] = decode_at(text, start);
    if (length == 0 || !is_white_space(c)) break;
    start += length;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last code point.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    const auto [c, length] = decode_at(text, begin);
    // The code point must reach exactly to `end`. In an "a", a space and a stray 80 byte, the step
    // back lands on the space, whose length of 1 stops short of the stray byte, so both stay.
    if (length == 0 || begin + length != end || !is_white_space(c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0, start = 0;
  while (at < text.size()) {
    const auto [c, length] = decode_at(text, at);
    if (length != 0 && is_white_space(c)) {
      // At a leading space or the second of two in a row, `start` already equals `at`, so no empty
      // piece is pushed.
      if (at > start) pieces.push_back(text.substr(start, at - start));
      at += length;
      start = at;
    } else {
      at += length == 0 ? 1 : length;
    }
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace vask
