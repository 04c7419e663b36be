/*
 * Cuts a search-path value at its colons in one pass from left to right.
 */
#include "core/build/path_text.hpp"

#include <string>

namespace vask {

std::vector<std::filesystem::path> split_path_variable(std::string_view value) {
  std::vector<std::filesystem::path> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = value.find(':', start);
    out.emplace_back(std::string(value.substr(start, colon == std::string_view::npos ? colon : colon - start)));
    // Tested after the push, so "a:" gives "a" and an empty path.
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return out;
}

}  // namespace vask
