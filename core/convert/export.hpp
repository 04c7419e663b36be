// The export of a scanned LaTeX document: passes over Pandoc's JSON tree (stray macros, equation
// numbers and their references, hand-written citations and bibliography, figures), the work
// files (document.json, the CSL style, the Word reference document), and one Pandoc run into
// the chosen format. Blocks; call it from a worker thread.
//
//   scan ─▶ passes ─▶ work folder/document.json ─▶ Pandoc ─▶ .output.vask-… ─▶ rename ─▶ output
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/convert/export_options.hpp"
#include "core/convert/export_scan.hpp"
#include "core/convert/run.hpp"

namespace vask {

// Pandoc writes beside the output under a name of its own; the file is renamed over `output`
// only once the run and the front-matter rewrite succeeded, so a failed or cancelled export
// leaves an earlier file whole.
Result<ExportResult, ConvertError> export_document(const PandocContext& pandoc, LatexScan scan,
                                                   const ExportOptions& options, const std::string& output,
                                                   const std::filesystem::path& work_folder);

struct ExportCommandInputs {
  std::filesystem::path document_json;
  std::string output;
  std::vector<std::filesystem::path> bibliography;
  std::optional<std::filesystem::path> style_file;
  std::optional<std::filesystem::path> reference_doc;
  std::optional<std::string> title;
  bool citeproc = false;
};

std::vector<std::string> export_arguments(const ExportCommandInputs& inputs, const ExportOptions& options);

// Drops the citation settings Pandoc copies into a Markdown file's front matter.
std::string markdown_front_matter(std::string_view text);

// The passes, each one walk over the whole document.
void strip_stray_macros(Json& document);
// Appends " \qquad (n)" to numbered equations and turns references to their labels into text.
void number_equations(Json& document);
// Citations of a hand-written bibliography as text; answers the keys no item has.
std::set<std::string> resolve_hand_citations(Json& document, const std::vector<HandBibItem>& items,
                                             bool numbered_style);
// The first thebibliography Div becomes a References heading and its paragraphs.
void rewrite_hand_bibliography(Json& document, bool number);

std::string missing_keys_note(const std::set<std::string>& keys);

}  // namespace vask
