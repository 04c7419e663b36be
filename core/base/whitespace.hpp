// Unicode white space, as names typed by the user are trimmed: the characters with the
// White_Space property, at both ends of a UTF-8 text.
#pragma once

#include <string_view>
#include <vector>

namespace vask {

// `text` without leading and trailing Unicode white space. Invalid UTF-8 is left in place.
std::string_view trim_whitespace(std::string_view text);

// The pieces of `text` between runs of Unicode white space, none of them empty.
std::vector<std::string_view> split_whitespace(std::string_view text);

}  // namespace vask
