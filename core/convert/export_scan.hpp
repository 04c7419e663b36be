// What an export reads before it writes anything: Pandoc's reading of the project's main file,
// the constructs its log says it skipped, the hand-written bibliography and the graphics folders,
// and the report of what the chosen format keeps and loses. Blocks; call it from a worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/convert/run.hpp"
#include "core/json/decode.hpp"

namespace vask {

struct HandBibItem {
  std::string key;
  std::optional<std::string> author;
  std::optional<std::string> year;
};

struct LostItem {
  std::string label;  // a plural noun phrase, or a macro name with its backslash
  std::optional<std::string> location;
  std::uint64_t count = 0;
};

struct LatexScan {
  std::filesystem::path project_folder;
  std::filesystem::path main_folder;
  std::string main_file_name;
  std::vector<std::string> graphics_folders;
  std::vector<HandBibItem> hand_bibliography;
  std::vector<LostItem> lost;
  Json document;
};

struct ExportReport {
  std::optional<std::string> title;
  std::vector<std::string> authors;
  std::vector<std::string> bibliography;
  std::vector<std::string> missing_bibliography;
  bool hand_bibliography = false;
  std::uint64_t citations = 0;
  std::uint64_t equations = 0;
  std::uint64_t numbered_equations = 0;
  std::uint64_t tables = 0;
  std::uint64_t figures = 0;
  std::vector<std::string> missing_figures;
  std::vector<std::string> pdf_figures;
  std::vector<std::string> vector_figures;
  std::vector<LostItem> lost;
  std::optional<std::string> reference_doc;
};

Result<LatexScan, ConvertError> scan_latex_document(const PandocContext& pandoc,
                                                    const std::filesystem::path& project_folder,
                                                    std::string_view root);

ExportReport build_export_report(const LatexScan& scan);

// The report's fifteen keys and each lost item's three, in their fixed order.
nlohmann::ordered_json export_report_json(const ExportReport& report);

// The pieces of the scan, for its tests.
std::vector<HandBibItem> parse_hand_bibliography(std::string_view text);
std::vector<std::string> parse_graphics_path(std::string_view text);
std::vector<LostItem> lost_items_from_log(std::string_view stderr_text);
// Appends the .tex files of `folder` and of `depth` levels of subfolders, names in byte order.
void collect_tex_files(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& out);
// Label text as it reads without TeX markup: "{\em Jones et~al.}" → "Jones et al.".
std::string plain_label_text(std::string_view text);
// "--resource-path=main:project", or nothing after "=" when a folder holds ":".
std::string resource_path_argument(const std::filesystem::path& main_folder, const std::filesystem::path& project_folder);

}  // namespace vask
