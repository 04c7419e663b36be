// The citation styles an export hands to Pandoc when Pandoc formats the citations: one CSL file
// per style but the author-year default, carried inside the program.
#pragma once

#include <optional>
#include <string_view>

#include "core/convert/export_options.hpp"

namespace vask {

struct CslStyle {
  std::string_view file_name;
  CitationStyle style;
  std::string_view xml;
};

// Nothing for authorYear, which leaves the style to Pandoc.
std::optional<CslStyle> csl_style(CitationStyle style);

}  // namespace vask
