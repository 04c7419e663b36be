// What one source file defines for completion and go-to-definition: labels, user macros and
// environments of a LaTeX file, entry keys of a BibTeX file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/binaries/texlab/source_text.hpp"

namespace vask::texlab {

struct Symbol {
  std::string name;    // without the backslash for macros
  Range range;         // where the name stands in the file
  std::string detail;  // the entry type of a citation key
};

struct FileSymbols {
  std::vector<Symbol> labels;
  std::vector<Symbol> commands;
  std::vector<Symbol> environments;
  std::vector<Symbol> citations;
};

// Scans LaTeX source, skipping comments. Arguments are read within their line.
FileSymbols scan_latex(std::string_view text);

// Entry keys of a BibTeX file; @string, @preamble and @comment define none. An "@" inside an
// entry's braces is field text, not an entry.
FileSymbols scan_bibtex(std::string_view text);

}  // namespace vask::texlab
