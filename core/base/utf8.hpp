// UTF-8 checks for text that comes from the file system, where names and contents are bytes
// that need not be valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vask {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD, one replacement per maximal
// invalid subpart (the usual "lossy" conversion).
std::string to_utf8_lossy(std::string_view bytes);

// Appends one code point as UTF-8 (1 to 4 bytes); the caller keeps it a valid scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace vask
