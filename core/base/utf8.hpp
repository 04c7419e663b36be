// UTF-8 checks for text that comes from the file system, where names and contents are bytes
// that need not be valid UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vask {

bool is_valid_utf8(std::string_view bytes);

// Where the first byte that isn't part of a valid sequence stands: its offset, its 1-based
// line and its 1-based column in characters (a valid sequence counts as one).
struct Utf8Fault {
  std::size_t offset = 0;
  std::size_t line = 1;
  std::size_t column = 1;
  unsigned char byte = 0;
};

// None when the bytes are valid UTF-8.
std::optional<Utf8Fault> first_invalid_utf8(std::string_view bytes);

// Length of the valid sequence that starts at `at`, or 0 when it is invalid; `invalid_length`
// is then the length of the maximal invalid subpart (at least 1), what one U+FFFD replaces.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at, std::size_t& invalid_length);

// The bytes with every invalid sequence replaced by U+FFFD, one replacement per maximal
// invalid subpart (the usual "lossy" conversion).
std::string to_utf8_lossy(std::string_view bytes);

// Appends one code point as UTF-8 (1 to 4 bytes); the caller keeps it a valid scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace vask
