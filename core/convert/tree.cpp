/*
 * Reads Pandoc's JSON tree without assuming its shape: lookups go through member(), which answers
 * with a shared null, so a malformed document gives empty results instead of exceptions. Metadata
 * readers reduce a "meta" entry to plain strings, and the bibliography search turns those strings
 * into files on disk. The visitor structs are handed to walk_json and write their findings through
 * references the caller owns. The TeX readers at the end work on string views, with braced_group
 * supplying the argument parsing for numbered_equation.
 */
#include "core/convert/tree.hpp"

#include <algorithm>
#include <system_error>

#include "core/base/whitespace.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {

namespace fs = std::filesystem;

namespace {

// A static object, because member() hands out references that must stay valid after it returns.
const Json& null_json() {
  static const Json null;
  return null;
}

// Missing keys and non-objects both give null, so calls can be nested without checks in between.
// The reference points into `value` and lasts only as long as that does.
const Json& member(const Json& value, std::string_view key) {
  if (!value.is_object()) return null_json();
  const auto found = value.find(key);
  return found == value.end() ? null_json() : *found;
}

// The error_code overload makes a path that can't be examined count as absent instead of throwing.
bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares without regard to ASCII case, so "Plot.PDF" matches "pdf". A name whose only dot comes
// first, such as ".png", has no extension.
bool has_image_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(), ascii_lower);
  return std::find(std::begin(kImageExtensions), std::end(kImageExtensions), extension) != std::end(kImageExtensions);
}

std::string_view trim(std::string_view text) { return trim_whitespace(text); }

}  // namespace

// The view points into the node's own string, so it must not be used after the node is changed or
// destroyed.
std::string_view node_type(const Json& value) {
  const Json& tag = member(value, "t");
  return tag.is_string() ? std::string_view(tag.get_ref<const std::string&>()) : std::string_view();
}

Json make_str(std::string text) { return Json{{"t", "Str"}, {"c", std::move(text)}}; }

std::string join_names(const std::vector<std::string>& names) {
  const std::size_t n = names.size();
  if (n == 0) return {};
  if (n == 1) return names[0];
  // With five or more names three are listed and the rest counted: five names end in "and 2 more",
  // while four are written out in full. "1 more" therefore never appears.
  const std::size_t listed = n >= 5 ? 3 : n - 1;
  std::string out;
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  out += " and ";
  out += n >= 5 ? std::to_string(n - 3) + " more" : names[n - 1];
  return out;
}

void InlineText::operator()(const Json& value) const {
  const std::string_view type = node_type(value);
  if (type == "Str") {
    const Json& text = member(value, "c");
    if (text.is_string()) out += text.get_ref<const std::string&>();
  } else if (type == "Math") {
    // Math content is a pair of the display kind and the TeX source, hence index 1.
    const Json& content = member(value, "c");
    if (content.is_array() && content.size() >= 2 && content[1].is_string()) out += content[1].get_ref<const std::string&>();
  } else if (type == "Space" || type == "SoftBreak" || type == "LineBreak") {
    out += ' ';
  }
}

// Turns a metadata value into texts. A string, inlines or blocks give at most one; a list gives
// those of its elements in order, with nested lists flattened. Null and unknown types give none.
std::vector<std::string> meta_strings(const Json& meta_value) {
  // A pointer, since a reference could not be moved on to the nested value. A map without "name"
  // leads to the shared null, which ends the loop with an empty type.
  const Json* value = &meta_value;
  // A MetaMap stands for its "name" entry.
  while (node_type(*value) == "MetaMap") value = &member(member(*value, "c"), "name");
  const std::string_view type = node_type(*value);
  const Json& content = member(*value, "c");
  if (type == "MetaString") {
    if (!content.is_string()) return {};
    return {content.get<std::string>()};
  }
  if (type == "MetaInlines" || type == "MetaBlocks") {
    std::string text;
    // walk_json takes a mutable value, so it runs on a copy of the const content.
    Json copy = content;
    walk_json(copy, InlineText{text});
    std::string joined;
    // Line breaks and repeated blanks shrink to one blank, and text made only of white space
    // counts as no value.
    for (const auto piece : split_whitespace(text)) {
      if (!joined.empty()) joined += ' ';
      joined += piece;
    }
    if (joined.empty()) return {};
    return {joined};
  }
  if (type == "MetaList") {
    std::vector<std::string> all;
    if (!content.is_array()) return all;
    for (const auto& element : content) {
      auto texts = meta_strings(element);
      all.insert(all.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
    }
    return all;
  }
  return {};
}

const Json& meta_entry(const Json& document, std::string_view key) { return member(member(document, "meta"), key); }

// If the title is a list, the first text it yields is the title.
std::optional<std::string> meta_title(const Json& document) {
  auto texts = meta_strings(meta_entry(document, "title"));
  if (texts.empty()) return std::nullopt;
  return std::move(texts.front());
}

std::vector<std::string> meta_authors(const Json& document) { return meta_strings(meta_entry(document, "author")); }

std::vector<std::string> meta_bibliography_names(const Json& document) {
  return meta_strings(meta_entry(document, "bibliography"));
}

// Looks for each named file beside the main document first, then in the project folder; the first
// hit wins. Names are completed before the search, so "refs" is looked up, and reported when
// missing, as "refs.bib". A file named twice is listed once in `found`.
BibliographyFiles find_bibliography_files(const Json& document, const fs::path& main_folder,
                                          const fs::path& project_folder) {
  BibliographyFiles files;
  for (const auto& given : meta_bibliography_names(document)) {
    std::string name(trim(given));
    if (!name.ends_with(".bib")) name += ".bib";
    std::optional<fs::path> found;
    for (const fs::path& folder : {main_folder, project_folder}) {
      if (is_regular(folder / name)) {
        found = folder / name;
        break;
      }
    }
    if (!found) {
      files.missing.push_back(name);
    } else if (std::find(files.found.begin(), files.found.end(), *found) == files.found.end()) {
      files.found.push_back(*found);
    }
  }
  return files;
}

// Finds the image file a target refers to, or nothing for URLs and data URIs, which have no local
// file. Folder order outranks extension order: "plot.gif" beside the main document is chosen over
// "plot.pdf" in a graphics folder.
std::optional<fs::path> resolve_figure(std::string_view target, const fs::path& main_folder,
                                       const std::vector<fs::path>& graphics_folders) {
  if (target.find("://") != std::string_view::npos || target.starts_with("data:")) return std::nullopt;
  std::vector<fs::path> folders{main_folder};
  // Graphics folders are given relative to the main document's folder.
  for (const auto& folder : graphics_folders) folders.push_back(main_folder / folder);
  for (const auto& folder : folders) {
    const fs::path direct = folder / fs::path(std::string(target));
    // The name is taken as written only if its extension is a known image type. "plot.v2" is not,
    // so it goes on to "plot.v2.pdf" and the others.
    if (has_image_extension(direct) && is_regular(direct)) return direct;
    for (const auto extension : kImageExtensions) {
      // Appending keeps the dots already in the name; replace_extension would turn "plot.v2" into
      // "plot.pdf".
      fs::path candidate = direct;
      candidate += ".";
      candidate += std::string(extension);
      if (is_regular(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::string display_path(const fs::path& project_folder, const fs::path& path) {
  // The project folder itself is shown in full, because its path relative to itself is just ".".
  if (is_within(path, project_folder) && path != project_folder)
    return relative_slash_path(path.lexically_relative(project_folder));
  return path.string();
}

void CollectImageTargets::operator()(const Json& value) const {
  if (node_type(value) != "Image") return;
  const Json& content = member(value, "c");
  // Image content holds attributes, caption inlines and the target, and the target starts with its
  // URL or path.
  if (!content.is_array() || content.size() <= 2) return;
  const Json& target = content[2];
  if (target.is_array() && !target.empty() && target[0].is_string()) targets.push_back(target[0].get<std::string>());
}

// The classes are the second item of the Div's attributes, which come first in its content.
// `found` is only ever set to true, so the caller has to start it as false.
void HasBibliographyDiv::operator()(const Json& value) const {
  if (node_type(value) != "Div") return;
  const Json& content = member(value, "c");
  if (!content.is_array() || content.empty() || !content[0].is_array() || content[0].size() < 2) return;
  const Json& classes = content[0][1];
  if (!classes.is_array()) return;
  for (const auto& name : classes)
    if (name.is_string() && name.get_ref<const std::string&>() == "thebibliography") found = true;
}

// Gives the macro a Str node begins with, backslash included: "\foo12" gives "\foo". A backslash
// before a non-letter, as in "\%", is not taken as a macro.
std::optional<std::string> stray_macro_name(const Json& node) {
  if (node_type(node) != "Str") return std::nullopt;
  const Json& content = member(node, "c");
  if (!content.is_string()) return std::nullopt;
  const std::string& text = content.get_ref<const std::string&>();
  if (text.size() < 2 || text[0] != '\\' || !is_ascii_letter(text[1])) return std::nullopt;
  std::size_t end = 1;
  while (end < text.size() && is_ascii_letter(text[end])) ++end;
  return text.substr(0, end);
}

// For "{a{b}c} d" the inner part is "a{b}c" and the rest is " d". Both views point into `text`. An
// unclosed group gives nothing.
std::optional<BracedGroup> braced_group(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                              text[at] == '\f' || text[at] == '\v'))
    ++at;
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  int depth = 1;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return BracedGroup{text.substr(at + 1, i - at - 1), text.substr(i + 1)};
  }
  return std::nullopt;
}

// Accepts a text that is one whole equation environment and separates its label from its body: an
// inner "a\label{eq:x}+b" gives the body "a+b" and the label "eq:x".
std::optional<NumberedEquation> numbered_equation(std::string_view tex) {
  constexpr std::string_view open = "\\begin{equation}";
  constexpr std::string_view close = "\\end{equation}";
  tex = trim(tex);
  // The opening and closing words take 16 and 14 characters, so the minimum of 30 keeps the
  // subtraction below from wrapping around.
  if (tex.size() < 30 || !tex.starts_with(open) || !tex.ends_with(close)) return std::nullopt;
  std::string_view inner = tex.substr(open.size(), tex.size() - open.size() - close.size());
  // Either command suppresses the number, so such an equation does not count as numbered.
  if (inner.find("\\nonumber") != std::string_view::npos || inner.find("\\notag") != std::string_view::npos)
    return std::nullopt;
  constexpr std::string_view label_word = "\\label";
  NumberedEquation equation;
  std::string body;
  while (true) {
    const auto at = inner.find(label_word);
    if (at == std::string_view::npos) {
      body += inner;
      break;
    }
    body += inner.substr(0, at);
    // The label word is dropped even when no group follows, so each pass shortens `inner` and the
    // loop ends.
    inner.remove_prefix(at + label_word.size());
    if (const auto group = braced_group(inner)) {
      // The first label is kept; later ones are still cut from the body.
      if (!equation.label) equation.label = std::string(trim(group->inner));
      inner = group->rest;
    }
  }
  equation.body = std::string(trim(body));
  return equation;
}

}  // namespace vask
