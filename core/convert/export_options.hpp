// The choices of one export as the export dialog sends them, their decoding from JSON with the
// defaults of every field left out, and the result an export answers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/json/decode.hpp"

namespace vask {

enum class ExportFormat { docx, markdown, html, epub };
enum class CitationStyle {
  authorYear,
  apa,
  chicagoAuthorDate,
  harvard,
  numeric,
  ieee,
  vancouver,
  nature,
  ams,
  acm,
  chicagoNotes,
  alphabetic,
  mla,
};
enum class MathMode { mathjax, mathml };
enum class MarkdownFlavor { pandoc, github };

inline constexpr std::string_view kExportFormatNames[] = {"docx", "markdown", "html", "epub"};
inline constexpr std::string_view kCitationStyleNames[] = {
    "authorYear", "apa", "chicagoAuthorDate", "harvard", "numeric", "ieee", "vancouver",
    "nature", "ams", "acm", "chicagoNotes", "alphabetic", "mla"};
inline constexpr std::string_view kMathModeNames[] = {"mathjax", "mathml"};
inline constexpr std::string_view kMarkdownFlavorNames[] = {"pandoc", "github"};

// Citations that show numbers or labels rather than author and year.
bool is_numbered_style(CitationStyle style);

struct ExportOptions {
  ExportFormat format = ExportFormat::docx;
  bool number_sections = false;
  bool toc = false;
  CitationStyle citations = CitationStyle::authorYear;
  MathMode math = MathMode::mathjax;
  MarkdownFlavor flavor = MarkdownFlavor::pandoc;
  bool keep_citation_keys = false;
  std::optional<std::string> reference_doc;
  std::optional<std::string> font;
  std::optional<float> font_size;
  std::map<std::string, std::string> rasters;  // figure key → staged PNG
  std::optional<std::string> fallback_title;
};

// An object with camelCase keys, or an array of at most twelve values in field order.
Result<ExportOptions> deserialize_export_options(const Json& value);

struct ExportResult {
  std::string output;
  std::vector<std::string> notes;
};

nlohmann::ordered_json export_result_json(const ExportResult& result);

template <>
struct Decode<ExportFormat> {
  static ExportFormat from(const Json& value);
};
template <>
struct Decode<CitationStyle> {
  static CitationStyle from(const Json& value);
};
template <>
struct Decode<MathMode> {
  static MathMode from(const Json& value);
};
template <>
struct Decode<MarkdownFlavor> {
  static MarkdownFlavor from(const Json& value);
};
template <>
struct Decode<ExportOptions> {
  static ExportOptions from(const Json& value);
};

}  // namespace vask
