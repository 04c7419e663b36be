// Text of LaTeX sources as the protocol sees it: lines, UTF-16 columns, comments cut off, and
// file URIs both ways.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vask::texlab {

// A place in a document as the protocol counts it: 0-based line, UTF-16 units into the line.
struct Position {
  int line = 0;
  int character = 0;
};

struct Range {
  Position start;
  Position end;
};

// The lines of a text, split at line feeds, with a carriage return before the feed removed.
std::vector<std::string_view> split_lines(std::string_view text);

// UTF-16 units in the first `bytes` bytes of `line`.
int utf16_column(std::string_view line, std::size_t bytes);
// Byte offset of a UTF-16 column, clamped to the line.
std::size_t byte_offset(std::string_view line, int column);

// The line up to its first "%" that a backslash does not escape.
std::string_view strip_comment(std::string_view line);

bool is_letter(char c);

// "file://" URI of an absolute path, every byte outside the unreserved set percent-encoded.
std::string path_to_uri(const std::filesystem::path& path);
// The path of a "file://" URI (the authority must be empty or "localhost").
std::optional<std::filesystem::path> uri_to_path(std::string_view uri);

}  // namespace vask::texlab
