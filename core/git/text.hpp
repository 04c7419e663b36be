// Small text helpers shared by the readers of git's output: lenient UTF-8 decoding, trimming,
// splitting and the number formats git prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/utf8.hpp"

namespace vask::git {

// Decodes git's bytes as UTF-8, each invalid sequence replaced by U+FFFD.
inline std::string decode_lossy(std::string_view bytes) { return to_utf8_lossy(bytes); }
using vask::is_valid_utf8;

// True when a NUL byte stands among the first `probe` bytes.
bool has_nul_prefix(std::string_view bytes, std::size_t probe = 8000);

std::string_view trim_ascii(std::string_view text);
// Trims Unicode white space at both ends.
std::string_view trim(std::string_view text);
bool contains_whitespace(std::string_view text);
std::string lower_ascii(std::string_view text);

// Splits at every occurrence of `separator`; keeps empty pieces.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);
// Splits into at most `pieces` parts; the last part keeps the rest, separators included.
std::vector<std::string_view> split_n(std::string_view text, char separator, std::size_t pieces);
// Lines ending at "\n", a "\r" before it dropped; text after the last "\n" is a line when not
// empty.
std::vector<std::string_view> lines(std::string_view text);
std::string_view strip_trailing_newlines(std::string_view text);

// Unsigned decimal with one optional leading "+"; nullopt for anything else or overflow.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace vask::git
