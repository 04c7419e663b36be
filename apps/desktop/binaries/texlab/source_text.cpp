/*
 * Text helpers for the rest of the server: splitting lines, converting between UTF-8 byte offsets
 * and the protocol's UTF-16 columns, and converting between file URIs and paths. They keep no
 * state. The views from `split_lines` and `strip_comment` point into the caller's text, which must
 * outlive them.
 */
#include "apps/desktop/binaries/texlab/source_text.hpp"

namespace vask::texlab {
namespace {

// Length of the UTF-8 sequence a lead byte starts; stray bytes count as one.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// There is one line more than there are newlines, so empty text has one empty line and "a\r\nb\n"
// gives "a", "b" and "". An editor can put the cursor on that last line too.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

// Four-byte sequences are surrogate pairs in UTF-16 and count twice. In "é😀x" the first 6 bytes (2
// + 4) make column 1 + 2 = 3.
int utf16_column(std::string_view line, std::size_t bytes) {
  int units = 0;
  std::size_t i = 0;
  while (i < bytes && i < line.size()) {
    const auto length = sequence_length(static_cast<unsigned char>(line[i]));
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

// The inverse: column 3 of "é😀x" is byte 6. Column 2, inside the pair, also gives 6.
std::size_t byte_offset(std::string_view line, int column) {
  int units = 0;
  std::size_t i = 0;
  while (i < line.size() && units < column) {
    const auto length = sequence_length(static_cast<unsigned char>(line[i]));
    units += length == 4 ? 2 : 1;
    i += length;
  }
  // A sequence cut off at the line's end can push `i` past it.
  return std::min(i, line.size());
}

std::string_view strip_comment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Skips the escaped character, so "50\% x% y" is cut at the second percent sign. After a
    // double backslash a "%" does start a comment.
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '%') {
      return line.substr(0, i);
    }
  }
  return line;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Escapes byte by byte, so a space becomes "%20" and a UTF-8 "é" becomes "%C3%A9". The unsigned
// char keeps both table indexes within 0 to 15.
std::string path_to_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path.string()) {
    const bool plain = is_letter(static_cast<char>(c)) || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                       c == '_' || c == '~' || c == '/';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

std::optional<std::filesystem::path> uri_to_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  const auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto authority = uri.substr(0, slash);
  // Only local files have a path here; any other host is refused.
  if (!authority.empty() && authority != "localhost") return std::nullopt;
  // Keeps the slash itself, so the path is absolute.
  uri.remove_prefix(slash);
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // "%20" gives 2 * 16 + 0 = 32, a space. A "%" without two hex digits after it is kept as it
    // stands.
    if (uri[i] == '%' && i + 2 < uri.size()) {
      const int high = hex_value(uri[i + 1]), low = hex_value(uri[i + 2]);
      if (high >= 0 && low >= 0) {
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    path.push_back(uri[i]);
  }
  // Normalised so that different spellings of a path, such as "/a/./b" and "/a/b", come out the
  // same.
  return std::filesystem::path(path).lexically_normal();
}

}  // namespace vask::texlab
