// The import's reshaping of Pandoc's document tree before the LaTeX run (abstract, wrappers,
// heading numbers, figures, heading labels), the fixes of the LaTeX body Pandoc returns, and
// the preamble lines that body needs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/convert/run.hpp"
#include "core/json/decode.hpp"

namespace vask {

enum class ImportSource { docx, markdown };

// Takes the top-level Divs styled "Abstract" out of the blocks and answers their blocks; drops
// those styled "Abstract Title".
Json::array_t lift_word_abstract(Json& tree);

struct ImportFeatureCounts {
  std::size_t equations = 0;
  std::size_t tables = 0;
  std::size_t html_pieces = 0;
  std::size_t styled_spans = 0;
  std::size_t citations = 0;
};

struct CountImportFeatures {
  ImportFeatureCounts& counts;
  void operator()(const Json& node) const;
};

// A Span or Div without an identifier: only a wrapper (Word's custom styles among them).
bool is_plain_container(const Json& node);
void unwrap_plain_containers(Json::array_t& list);

bool is_numbered_heading(const Json& node);

struct CountNumberedHeadings {
  std::size_t& headings;
  std::size_t& numbered;
  void operator()(const Json& node) const;
};

// True when at least two headings, and four fifths of them, carry their own number.
bool should_strip_heading_numbers(std::size_t headings, std::size_t numbered);
void strip_heading_numbers(Json& node);

std::string figure_slug(std::string_view stem);

using FigureMap = std::vector<std::pair<std::filesystem::path, std::string>>;  // source -> name

bool figure_name_taken(const FigureMap& map, std::string_view name);

// Copies the images the document names into the figures folder and points the targets there.
// Only files inside the document's folder (or, for Word, the media Pandoc took out of it) are
// used: an absolute target, a ".." out or a link out counts as missing.
struct CollectFigures {
  std::filesystem::path resource_folder;
  std::filesystem::path media_folder;  // empty for Markdown
  ImportSource source = ImportSource::markdown;
  std::filesystem::path figures_folder;
  FigureMap map;
  std::vector<std::string> missing;
  std::vector<std::string> web;
  std::optional<ConvertError> error;

  void operator()(Json& node);
};

struct CollectLinkTargets {
  std::vector<std::string>& targets;
  void operator()(const Json& node) const;
};

struct DropUnlinkedHeadingIds {
  const std::vector<std::string>& targets;
  void operator()(Json& node) const;
};

std::string fix_bounded_images(std::string_view text);
std::string fix_longtables(std::string_view text);
std::string remove_tightlists(std::string_view text);
std::string join_item_lines(std::string_view text);
// All four fixes in order.
std::string fix_import_body(std::string_view text);

std::vector<std::string> import_packages(std::string_view body);

}  // namespace vask
