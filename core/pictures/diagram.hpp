// Diagram files: Mermaid sources (".mmd") whose PDF lies beside them under the same name. The
// front end draws a source as SVG; this side finds the sources whose PDF is missing or older,
// creates new sources under free names, and turns the SVG into a one-page PDF.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace vask {

// True when the source has a modification time and the output has none or an older one.
// A missing source is never stale.
bool is_output_stale(const std::filesystem::path& source, const std::filesystem::path& output);

// The project-relative paths ("/" between names) of every source under `root`, down to six
// folder levels below it, whose PDF is stale; hidden names, "node_modules" and links are
// skipped. Sorted by bytes.
std::vector<std::string> stale_diagram_sources(const std::filesystem::path& root);

// Creates `source` (project-relative, spelled as the caller spelled it) with `contents` unless
// something is there already; with `unique`, the first free name of source, stem-2.ext, …,
// stem-999.ext. Answers the settled name. `root` is the canonical project folder.
Result<std::string> create_diagram_source(const std::filesystem::path& root, const std::string& source,
                                          std::string_view contents, bool unique);

// One-page PDF 1.7 of an SVG document, its page the picture's size in points.
Result<std::string> diagram_pdf(std::string_view svg);

// Writes `diagram_pdf(svg)` at the project-relative `output`, through a temporary beside it,
// so a reader sees the old PDF or the new one.
Status export_diagram(const std::filesystem::path& root, const std::string& output, std::string_view svg);

}  // namespace vask
