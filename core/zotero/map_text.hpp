// Text helpers the Zotero mapping shares: Unicode white space, lines and code points, on
// UTF-8 text (bytes that aren't UTF-8 count as ordinary characters).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/utf8.hpp"

namespace vask::zotero {

// The code point at `at` and its byte length; a byte that starts no UTF-8 sequence reads as
// U+FFFD, length 1.
std::pair<std::uint32_t, std::size_t> decode_code_point(std::string_view text, std::size_t at);
inline std::pair<std::uint32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  return decode_code_point(text, at);
}
inline bool is_white_code_point(std::uint32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}
bool is_blank(std::string_view text);
std::string_view trim_text(std::string_view text);
std::string_view trim_text_end(std::string_view text);
// The pieces between white space, empty ones dropped.
std::vector<std::string_view> split_words(std::string_view text);
// The words joined with single blanks: runs collapse and both ends are trimmed.
std::string join_words(std::string_view text);
// Every run of white space, also at the ends, replaced by one blank.
std::string collapse_runs(std::string_view text);
// The pieces between line feeds, each without a final carriage return; no empty last piece
// after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace vask::zotero
