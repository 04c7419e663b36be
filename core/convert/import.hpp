// The import of a Word document or a Markdown file into the content of a new project: two
// Pandoc runs around the tree rewrites, the body fixes, the figures and the bibliography, all
// written into a staging folder of the work area. Blocks; call it from a worker thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/convert/import_rewrite.hpp"
#include "core/convert/run.hpp"
#include "core/json/decode.hpp"

namespace vask {

inline constexpr std::string_view kImportBodyMarker = "%%VASK-BODY%%";

struct ImportPreview {
  std::filesystem::path staging;
  ImportSource source = ImportSource::markdown;
  std::string suggested_name;
  std::string body;
  std::vector<std::string> preamble;
  std::string title;
  std::vector<std::string> authors;
  std::string date;
  std::string abstract;
  bool bibliography = false;
  std::size_t figures = 0;
  std::vector<std::string> notes;
};

// The kind by the path's extension alone; nothing for any other.
std::optional<ImportSource> import_source_of(const std::filesystem::path& path);

std::string suggested_import_name(const std::filesystem::path& path);

// The plain texts of a metadata value as run 2 prints it ("$meta-json$").
std::vector<std::string> meta_texts(const Json& value);

// The first of equal notes stays.
void dedupe_notes(std::vector<std::string>& notes);

// {staging, source, suggestedName, body, preamble, title, authors, date, abstract,
// bibliography, figures, notes}, in this order.
nlohmann::ordered_json import_preview_json(const ImportPreview& preview);

// The BibTeX of the document's inline references and of its bibliography files; sources it
// cannot use become notes. Only files inside the document's folder are read.
Result<std::string, ConvertError> write_bibliography(const PandocContext& pandoc, const Json& tree,
                                                     const std::filesystem::path& document_json,
                                                     const std::filesystem::path& staging,
                                                     const std::filesystem::path& resource_folder,
                                                     std::vector<std::string>& notes);

Result<ImportPreview, ConvertError> import_document(const PandocContext& pandoc, const std::filesystem::path& input,
                                                    const std::filesystem::path& staging);

}  // namespace vask
