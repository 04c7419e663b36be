// The export's figure pass: every Image whose file is found gets a target the output can use,
// the resolved path (Word, EPUB), a data URI (HTML) or a copy beside the Markdown file, with the
// front end's PNG in place of a PDF figure when it sent one.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert/export_options.hpp"
#include "core/convert/run.hpp"
#include "core/json/decode.hpp"

namespace vask {

struct FigurePass {
  std::map<std::string, std::optional<std::filesystem::path>> figures;  // target → resolved file
  std::filesystem::path project_folder;
  ExportFormat format = ExportFormat::docx;
  const std::map<std::string, std::string>* rasters = nullptr;
  std::vector<std::string> unreplaced;                     // PDF and EPS keys without an image
  std::map<std::filesystem::path, std::string> copies;     // Markdown: file → copy's name
  std::filesystem::path output_folder;
  std::string figures_folder_name;
  std::optional<ConvertError> error;

  // Resolves the document's image targets; the output path names the figures folder.
  FigurePass(const Json& document, const std::filesystem::path& main_folder,
             const std::vector<std::string>& graphics_folders, std::filesystem::path project,
             const ExportOptions& options, const std::filesystem::path& output);
};

// The node visitor of the pass; idle once an error is kept.
struct RewriteImages {
  FigurePass& pass;
  void operator()(Json& value) const;
};

// "thesis.md" → "thesis-figures"; "document-figures" without a file name.
std::string figures_folder_name(const std::filesystem::path& output);

std::string image_mime_type(const std::filesystem::path& path);
std::string base64_encode(std::string_view bytes);

}  // namespace vask
