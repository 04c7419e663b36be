/*
 * Recognizes LaTeX build output by comparing the end of the lowercased name with a fixed list of
 * extensions.
 */
#include "core/workspace/project.hpp"

#include <array>
#include <string>

namespace vask {

bool is_build_artifact_name(std::string_view name) {
  static constexpr std::array<std::string_view, 22> extensions = {
      "aux", "log", "fls", "fdb_latexmk", "synctex.gz", "synctex", "synctex(busy)", "out",
      "toc", "bbl", "blg", "bcf", "run.xml", "lof", "lot", "nav", "snm", "vrb", "xdv", "dvi",
      "idx", "ilg"};
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto extension : extensions) {
    // At least one character, then ".", then the extension.
    if (lower.size() < extension.size() + 2) continue;
    // For "paper.synctex.gz" the dot is expected at 16 - 10 - 1 = 5. Comparing from the end lets
    // extensions contain dots themselves.
    const std::size_t dot = lower.size() - extension.size() - 1;
    if (lower[dot] == '.' && std::string_view(lower).substr(dot + 1) == extension) return true;
  }
  return false;
}

}  // namespace vask
