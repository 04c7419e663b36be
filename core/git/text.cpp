/*
 * Trims, splits, scans and parses text in place: the trimmed and split results are views into the
 * caller's buffer, which must outlive them, while lower_ascii returns a copy. The Unicode-aware
 * functions step through the text with is_space_at, which classifies one character and reports its
 * byte length. Both number parsers share one template and differ only in where overflow begins. No
 * state is kept between calls.
 */
#include "core/git/text.hpp"

#include <limits>

#include "core/base/utf8.hpp"

namespace vask::git {
namespace {

// Needs i < text.size(). Sets length on every path, because callers advance by it whether or not
// the character is white space.
bool is_space_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[i]);
  length = 1;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  if (c < 0x80) return false;
  std::size_t bad;
  length = utf8_sequence_length(text, i, bad);
  // An invalid sequence counts as content, so trimming never removes it.
  if (length == 0) {
    length = bad;
    return false;
  }
  // Stays 0 for a four-byte sequence, which therefore never matches below.
  std::uint32_t cp = 0;
  if (length == 2) cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
  if (length == 3) cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    // Tested before multiplying, so value never wraps. For 32 bits, 429496729 followed by 5
    // passes, while a following 6 lowers the bound to 429496728 and is rejected.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

bool has_nul_prefix(std::string_view bytes, std::size_t probe) {
  return bytes.substr(0, probe).find('\0') != std::string_view::npos;
}

std::string_view trim_ascii(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t length;
  while (begin < text.size() && is_space_at(text, begin, length)) begin += length;
  std::size_t end = begin;
  // Scans forward because a character's length is read from its first byte; the end moves only
  // past content, so inner spaces survive and trailing ones drop.
  std::size_t last_content_end = begin;
  while (end < text.size()) {
    const bool space = is_space_at(text, end, length);
    end += length;
    if (!space) last_content_end = end;
  }
  return text.substr(begin, last_content_end - begin);
}

bool contains_whitespace(std::string_view text) {
  std::size_t i = 0, length;
  while (i < text.size()) {
    if (is_space_at(text, i, length)) return true;
    i += length;
  }
  return false;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The separator must not be empty, since its size moves the search forward. Empty text gives one
// empty piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// With pieces = 3, "a b c d" split at spaces gives "a", "b", "c d"; 0 acts like 1.
std::vector<std::string_view> split_n(std::string_view text, char separator, std::size_t pieces) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (out.size() + 1 < pieces) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = text.find('\n', start);
    // An unterminated last line keeps a trailing "\r".
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, at - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = at + 1;
  }
  return out;
}

std::string_view strip_trailing_newlines(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_u64(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }

}  // namespace vask::git
