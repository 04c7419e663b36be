// Pandoc's log on standard error: its entries, and the plain notes the user reads about the
// warnings of a successful run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vask {

struct PandocLogEntry {
  enum class Level { info, warning };
  Level level = Level::warning;
  std::string message;
};

// One entry per "[WARNING]" or "[INFO]" line, indented continuation lines joined by blanks.
std::vector<PandocLogEntry> parse_pandoc_log(std::string_view stderr_text);

// Missing resources, citations, formulas, duplicate labels and the title first, gathered into
// one note each; then every other warning as a sentence of its own.
std::vector<std::string> translate_pandoc_warnings(std::string_view stderr_text);

}  // namespace vask
