// Pandoc's JSON document tree as the conversions read and rewrite it: the walks over the
// generic value, metadata texts, the file searches for bibliographies and figures, and the small
// readers of TeX text that the export and the import share.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/decode.hpp"

namespace vask {

// Pre-order: the visitor first (it may change or replace the value), then the children of what
// it left, array elements in order and object members in key order. The array length is read
// anew on every step, so nothing is skipped when the visitor reshapes a value.
template <class Visitor>
void walk_json(Json& value, Visitor&& visitor) {
  visitor(value);
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) walk_json(value[i], visitor);
  } else if (value.is_object()) {
    for (auto& member : value.items()) walk_json(member.value(), visitor);
  }
}

// The node walk for rewriting; the same order as walk_json.
template <class Visitor>
void walk_ast(Json& value, Visitor&& visitor) {
  walk_json(value, visitor);
}

// The list walk: every array is offered to the visitor once, before its elements, which are
// then walked as the visitor left them. Objects only pass the walk on.
template <class Visitor>
void walk_ast_lists(Json& value, Visitor&& visitor) {
  if (value.is_array()) {
    visitor(value.get_ref<Json::array_t&>());
    for (std::size_t i = 0; i < value.size(); ++i) walk_ast_lists(value[i], visitor);
  } else if (value.is_object()) {
    for (auto& member : value.items()) walk_ast_lists(member.value(), visitor);
  }
}

// The node's "t" when it is an object with a string tag, else empty.
std::string_view node_type(const Json& value);

Json make_str(std::string text);

// a; a and b; a, b and c; a, b, c and 3 more.
std::string join_names(const std::vector<std::string>& names);

// Appends the plain text of inline nodes: Str and Math text, one blank per space or break.
struct InlineText {
  std::string& out;
  void operator()(const Json& value) const;
};

std::vector<std::string> meta_strings(const Json& meta_value);

// The "meta" entry `key` of a document, or null.
const Json& meta_entry(const Json& document, std::string_view key);
std::optional<std::string> meta_title(const Json& document);
std::vector<std::string> meta_authors(const Json& document);
std::vector<std::string> meta_bibliography_names(const Json& document);

struct BibliographyFiles {
  std::vector<std::filesystem::path> found;
  std::vector<std::string> missing;  // as name.bib
};

BibliographyFiles find_bibliography_files(const Json& document, const std::filesystem::path& main_folder,
                                          const std::filesystem::path& project_folder);

inline constexpr std::string_view kImageExtensions[] = {"pdf", "png", "jpg", "jpeg", "eps", "svg", "gif"};

std::optional<std::filesystem::path> resolve_figure(std::string_view target, const std::filesystem::path& main_folder,
                                                    const std::vector<std::filesystem::path>& graphics_folders);

std::string display_path(const std::filesystem::path& project_folder, const std::filesystem::path& path);

struct CollectImageTargets {
  std::vector<std::string>& targets;
  void operator()(const Json& value) const;
};

struct HasBibliographyDiv {
  bool& found;
  void operator()(const Json& value) const;
};

std::optional<std::string> stray_macro_name(const Json& node);

struct BracedGroup {
  std::string_view inner;
  std::string_view rest;
};
// A {...} group after optional white space; braces nest and backslashes are not special.
std::optional<BracedGroup> braced_group(std::string_view text);

struct NumberedEquation {
  std::string body;
  std::optional<std::string> label;
};
std::optional<NumberedEquation> numbered_equation(std::string_view tex);

}  // namespace vask
