/*
 * Reshapes a Pandoc JSON tree before the LaTeX run, then repairs the LaTeX text that comes back.
 * The tree helpers each handle one node or one list and leave alone whatever lacks the expected
 * shape; walking the tree is the caller's job. Some need a full walk before the next can start:
 * headings are counted before their numbers are stripped, and link targets gathered before
 * unlinked heading identifiers are dropped. Results pass between walks through the references and
 * fields these objects hold. The text functions depend on nothing but their argument, and
 * import_packages judges only the body it is given.
 */
#include "core/convert/import_rewrite.hpp"

#include <algorithm>
#include <system_error>

#include "core/base/utf8.hpp"
#include "core/convert/tree.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {

namespace fs = std::filesystem;

namespace {

// The payload Pandoc keeps under "c". The pointer leads into the node, so it holds only until the
// node is changed or moved.
const Json* content_of(const Json& node) {
  if (!node.is_object()) return nullptr;
  const auto found = node.find("c");
  return found == node.end() ? nullptr : &*found;
}

// The key-value pairs of an attributes array, or null.
const Json* attribute_pairs(const Json& attributes) {
  // A Pandoc attribute is an array of identifier, classes and key-value pairs, so the pairs sit at
  // index 2.
  if (!attributes.is_array() || attributes.size() < 3 || !attributes[2].is_array()) return nullptr;
  return &attributes[2];
}

const Json* attribute_value(const Json& attributes, std::string_view key) {
  const Json* pairs = attribute_pairs(attributes);
  if (!pairs) return nullptr;
  // Pairs of another shape, or with a value that isn't a string, are passed over without ending
  // the search.
  for (const auto& pair : *pairs) {
    if (pair.is_array() && pair.size() >= 2 && pair[0].is_string() && pair[0].get_ref<const std::string&>() == key &&
        pair[1].is_string())
      return &pair[1];
  }
  return nullptr;
}

void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

bool is_regular(const fs::path& path) {
  // With the error_code overload a file that is gone or can't be examined counts as not regular
  // instead of throwing.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::string ascii_lower(std::string text) {
  // Only A to Z change, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
  // through untouched.
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Accepts "2", "2.10" and "2.10."; for the last, the closing dot goes first and then the groups
// "2" and "10" are tested. "2024" fails because a group has at most three digits, so a year that
// opens a heading isn't taken for its number.
bool is_digit_groups(std::string_view text) {
  if (text.ends_with('.')) text.remove_suffix(1);
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    // At the last group find gives npos; min turns that into the text's length, which is what ends
    // the loop.
    const auto end = std::min(text.find('.', start), text.size());
    const auto group = text.substr(start, end - start);
    if (group.empty() || group.size() > 3) return false;
    for (const char c : group)
      if (c < '0' || c > '9') return false;
    if (end == text.size()) return true;
    start = end + 1;
  }
}

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n'; }

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
  return text;
}

// The canonical file when it lies inside one of `roots` (canonical folders).
std::optional<fs::path> inside_any(const fs::path& path, const std::vector<fs::path>& roots) {
  std::error_code error;
  // Resolves links and ".." and fails for a path that doesn't exist, so the roots are compared
  // with the real location.
  const fs::path canonical = fs::canonical(path, error);
  if (error) return std::nullopt;
  // An empty root is a folder that couldn't be resolved and must match nothing.
  for (const auto& root : roots)
    if (!root.empty() && canonical != root && is_within(canonical, root)) return canonical;
  return std::nullopt;
}

// An empty folder means the current one here. A caller for whom empty means "no folder" has to
// test that first, as CollectFigures does with media_folder.
fs::path canonical_or_empty(const fs::path& folder) {
  std::error_code error;
  fs::path canonical = fs::canonical(folder.empty() ? fs::path(".") : folder, error);
  return error ? fs::path() : canonical;
}

}  // namespace

Json::array_t lift_word_abstract(Json& tree) {
  Json::array_t abstract;
  if (!tree.is_object()) return abstract;
  const auto blocks = tree.find("blocks");
  if (blocks == tree.end() || !blocks->is_array()) return abstract;
  Json::array_t kept;
  for (auto& block : *blocks) {
    const Json* content = content_of(block);
    const Json* style = node_type(block) == "Div" && content && content->is_array() && !content->empty()
                            ? attribute_value((*content)[0], "custom-style")
                            : nullptr;
    // `style` points into the block, so both comparisons have to happen before the block is moved
    // to `kept`.
    if (style && *style == "Abstract") {
      // A Div holds its attributes and then its blocks. The blocks are copied out in document
      // order; the Div itself goes away with the old list.
      if (content->size() >= 2 && (*content)[1].is_array())
        for (const auto& inner : (*content)[1]) abstract.push_back(inner);
    } else if (!(style && *style == "Abstract Title")) {
      kept.push_back(std::move(block));
    }
  }
  *blocks = std::move(kept);
  return abstract;
}

void CountImportFeatures::operator()(const Json& node) const {
  const auto type = node_type(node);
  if (type.empty()) return;
  const Json* content = content_of(node);
  if (type == "Math") {
    ++counts.equations;
  } else if (type == "Table") {
    ++counts.tables;
  } else if (type == "RawBlock" || type == "RawInline") {
    if (content && content->is_array() && !content->empty() && (*content)[0] == "html") ++counts.html_pieces;
  } else if (type == "Span") {
    if (content && content->is_array() && !content->empty() && attribute_value((*content)[0], "style"))
      ++counts.styled_spans;
  } else if (type == "Cite") {
    // One Cite can name several works: a group of three adds 3, not 1.
    if (content && content->is_array() && !content->empty() && (*content)[0].is_array())
      counts.citations += (*content)[0].size();
  }
}

bool is_plain_container(const Json& node) {
  const auto type = node_type(node);
  if (type != "Span" && type != "Div") return false;
  const Json* content = content_of(node);
  if (!content || !content->is_array() || content->empty()) return false;
  const Json& attributes = (*content)[0];
  // Only the identifier decides. Classes and key-value pairs don't protect a wrapper and are lost
  // when it is unwrapped.
  return attributes.is_array() && !attributes.empty() && attributes[0] == "";
}

void unwrap_plain_containers(Json::array_t& list) {
  if (std::none_of(list.begin(), list.end(), is_plain_container)) return;
  Json::array_t rebuilt;
  for (auto& element : list) {
    if (!is_plain_container(element)) {
      rebuilt.push_back(std::move(element));
      continue;
    }
    Json& content = element["c"];
    // The inner elements move up as they are and aren't tested again, so a wrapper directly inside
    // a wrapper survives this call.
    if (content.size() >= 2 && content[1].is_array())
      for (auto& inner : content[1]) rebuilt.push_back(std::move(inner));
  }
  list = std::move(rebuilt);
}

bool is_numbered_heading(const Json& node) {
  if (node_type(node) != "Header") return false;
  const Json* content = content_of(node);
  if (!content || !content->is_array() || content->size() < 3) return false;
  const Json& inlines = (*content)[2];
  // Number, space and at least one more inline are required, so a heading that is only a number
  // isn't numbered and stripping never leaves a heading empty.
  if (!inlines.is_array() || inlines.size() < 3 || node_type(inlines[0]) != "Str") return false;
  const Json* text = content_of(inlines[0]);
  return text && text->is_string() && is_digit_groups(text->get_ref<const std::string&>()) &&
         node_type(inlines[1]) == "Space";
}

void CountNumberedHeadings::operator()(const Json& node) const {
  if (node_type(node) != "Header") return;
  ++headings;
  if (is_numbered_heading(node)) ++numbered;
}

bool should_strip_heading_numbers(std::size_t headings, std::size_t numbered) {
  // Whole-number form of numbered / headings >= 4/5. With 4 of 5 it is 20 >= 20, true; with 4 of 6
  // it is 20 >= 24, false; 1 of 1 fails the first test.
  return numbered >= 2 && 5 * numbered >= 4 * headings;
}

void strip_heading_numbers(Json& node) {
  // Besides sparing unnumbered headings, this proves the shape that the unchecked access below
  // relies on.
  if (!is_numbered_heading(node)) return;
  auto& inlines = node["c"][2].get_ref<Json::array_t&>();
  // Removes the number and the space after it.
  inlines.erase(inlines.begin(), inlines.begin() + 2);
}

// Turns a file stem into a name of ASCII letters, digits, '-', '.' and '_'. "Übersicht 1" becomes
// "-bersicht-1" and, once trimmed, "bersicht-1".
std::string figure_slug(std::string_view stem) {
  std::string slug;
  for (const char c : stem) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_';
    slug += keep ? c : '-';
  }
  // A character outside ASCII is several bytes: make it one '-'.
  std::string folded;
  // `slug` has one byte for each byte of `stem`, so the same index fits both. UTF-8 continuation
  // bytes (10xxxxxx) are skipped, which leaves the lead byte's '-' alone.
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const auto byte = static_cast<unsigned char>(stem[i]);
    if ((byte & 0xC0) == 0x80) continue;
    folded += slug[i];
  }
  // Trimming dots as well as dashes keeps the name from starting with a dot. If nothing else is
  // left, the fixed name stands in.
  const auto first = folded.find_first_not_of("-.");
  if (first == std::string::npos) return "figure";
  const auto last = folded.find_last_not_of("-.");
  return folded.substr(first, last - first + 1);
}

bool figure_name_taken(const FigureMap& map, std::string_view name) {
  return std::any_of(map.begin(), map.end(), [&](const auto& entry) { return entry.second == name; });
}

void CollectFigures::operator()(Json& node) {
  // After a failed copy the remaining images are left alone, so `error` keeps the first failure.
  if (error || node_type(node) != "Image") return;
  Json& content = node["c"];
  if (!content.is_array() || content.size() < 3 || !content[2].is_array() || content[2].empty() ||
      !content[2][0].is_string())
    return;
  Json& target_value = content[2][0];
  const std::string target = target_value.get<std::string>();
  // Web and data targets stay in the tree unchanged and are only listed.
  if (target.find("://") != std::string::npos || target.starts_with("data:")) {
    add_once(web, target);
    return;
  }
  const fs::path given(target);
  const fs::path resource = canonical_or_empty(resource_folder);
  // Without this test an empty media folder would resolve to the current folder and admit files
  // from there.
  const fs::path media = media_folder.empty() ? fs::path() : canonical_or_empty(media_folder);
  std::optional<fs::path> file;
  if (given.is_absolute()) {
    // An absolute target is accepted only from the media folder, never from the document's own
    // folder.
    file = inside_any(given, {media});
  } else {
    file = inside_any(resource_folder / given, {resource, media});
  }
  if (!file || !is_regular(*file)) {
    add_once(missing, target);
    return;
  }
  std::string name;
  // The key is the canonical path, so "a.png" and "./a.png" share one copy and one name.
  const auto known = std::find_if(map.begin(), map.end(), [&](const auto& entry) { return entry.first == *file; });
  if (known != map.end()) {
    name = known->second;
  } else {
    std::string extension = file->extension().string();
    extension = extension.empty() ? "png" : ascii_lower(to_utf8_lossy(extension.substr(1)));
    const std::string stem = to_utf8_lossy(file->stem().string());
    // Word images are numbered by the files copied so far: the first is "figure-1". Others keep
    // their cleaned stem.
    const std::string base = source == ImportSource::docx ? "figure-" + std::to_string(map.size() + 1)
                                                   : (stem.empty() ? "figure" : figure_slug(stem));
    name = base + "." + extension;
    // Two different files called "plot.png" become "plot.png" and "plot-2.png".
    for (int n = 2; figure_name_taken(map, name); ++n) name = base + "-" + std::to_string(n) + "." + extension;
    const fs::path destination = figures_folder / name;
    std::error_code failure;
    fs::create_directories(figures_folder, failure);
    // A file of the same name left from an earlier run is replaced; names taken in this run were
    // ruled out above.
    if (!failure) fs::copy_file(*file, destination, fs::copy_options::overwrite_existing, failure);
    if (failure) {
      error = path_io_error(destination, failure.value());
      return;
    }
    // Recorded only after the copy succeeded, so the map never names a figure that wasn't written.
    map.emplace_back(*file, name);
  }
  // The prefix is fixed, so figures_folder has to be reachable as "figures" from the resulting
  // document.
  target_value = "figures/" + name;
}

void CollectLinkTargets::operator()(const Json& node) const {
  if (node_type(node) != "Link") return;
  const Json* content = content_of(node);
  if (!content || !content->is_array() || content->size() < 3 || !(*content)[2].is_array() ||
      (*content)[2].empty() || !(*content)[2][0].is_string())
    return;
  const std::string& target = (*content)[2][0].get_ref<const std::string&>();
  // "#intro" is stored as "intro", the form heading identifiers have. Repeats are kept, as the
  // list is only searched.
  if (target.starts_with('#')) targets.push_back(target.substr(1));
}

// `targets` must already cover the whole tree, since a link can come after the heading it points
// to.
void DropUnlinkedHeadingIds::operator()(Json& node) const {
  if (node_type(node) != "Header") return;
  Json& content = node["c"];
  // A Header starts with its level, so its attributes are at index 1, not 0 as in a Span or Div.
  if (!content.is_array() || content.size() < 2 || !content[1].is_array() || content[1].empty() ||
      !content[1][0].is_string())
    return;
  Json& identifier = content[1][0];
  if (std::find(targets.begin(), targets.end(), identifier.get_ref<const std::string&>()) == targets.end())
    identifier = "";
}

std::string fix_bounded_images(std::string_view text) {
  constexpr std::string_view word = "\\pandocbounded";
  // Stops before the closing bracket, so options that follow stay in place behind the inserted
  // width.
  constexpr std::string_view plain = "\\includegraphics[keepaspectratio";
  std::string out;
  while (true) {
    const auto at = text.find(word);
    if (at == std::string_view::npos) break;
    out += text.substr(0, at);
    text.remove_prefix(at + word.size());
    const auto group = braced_group(text);
    // Without a braced group the command is put back as it was and the search goes on behind it.
    if (!group) {
      out += word;
      continue;
    }
    // "\pandocbounded{\includegraphics[keepaspectratio]{a.png}}" becomes
    // "\includegraphics[width=\linewidth,keepaspectratio]{a.png}". Other content just loses the
    // wrapper.
    if (group->inner.starts_with(plain)) {
      out += "\\includegraphics[width=\\linewidth,keepaspectratio";
      out += group->inner.substr(plain.size());
    } else {
      out += group->inner;
    }
    text = group->rest;
  }
  out += text;
  return out;
}

// Removes the group that surrounds a longtable, opening and closing brace together, so the braces
// stay balanced.
std::string fix_longtables(std::string_view text) {
  constexpr std::string_view opener = "{\\def\\LTcaptype{none} % do not increment counter\n";
  constexpr std::string_view closer = "\\end{longtable}\n}";
  std::string out;
  while (true) {
    const auto at = text.find(opener);
    if (at == std::string_view::npos) break;
    out += text.substr(0, at);
    text.remove_prefix(at + opener.size());
    const auto end = text.find(closer);
    // With no matching end the opener is restored; dropping it alone would leave a stray brace.
    if (end == std::string_view::npos) {
      out += opener;
      continue;
    }
    out += text.substr(0, end);
    out += "\\end{longtable}";
    text.remove_prefix(end + closer.size());
  }
  out += text;
  return out;
}

std::string remove_tightlists(std::string_view text) {
  // The newline belongs to the match, so no empty line, which LaTeX reads as a paragraph break, is
  // left behind. A \tightlist not followed by a newline stays, and import_packages then defines
  // it.
  constexpr std::string_view word = "\\tightlist\n";
  std::string out;
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word)) {
    out += text.substr(0, at);
    text.remove_prefix(at + word.size());
  }
  out += text;
  return out;
}

// Puts an item's text on the item's own line: "\item" followed by "  First" becomes "\item First".
// Only one following line is joined.
std::string join_item_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const auto is_item = [](std::string_view line) {
    line = trim_ascii(line);
    // A label counts only with a single '[', so labels with nested brackets are left alone.
    return line == "\\item" || (line.starts_with("\\item[") && line.ends_with(']') &&
                                std::count(line.begin(), line.end(), '[') == 1);
  };
  const auto continues = [](std::string_view line) {
    // The next line must be indented and hold text; one that opens or closes an environment,
    // starts an item or is a comment stays separate.
    if (line.empty() || !is_blank_char(line[0])) return false;
    const auto rest = trim_ascii(line);
    return !rest.empty() && !rest.starts_with("\\begin") && !rest.starts_with("\\end") &&
           !rest.starts_with("\\item") && !rest.starts_with("%");
  };
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 < lines.size() && is_item(lines[i]) && continues(lines[i + 1])) {
      auto line = lines[i];
      while (!line.empty() && is_blank_char(line.back())) line.remove_suffix(1);
      auto next = lines[i + 1];
      while (!next.empty() && is_blank_char(next.front())) next.remove_prefix(1);
      out += line;
      out += ' ';
      out += next;
      // The joined line has been written already and must not come out again.
      ++i;
    } else {
      out += lines[i];
    }
    // Each line gets a newline, so a result that isn't empty ends in one even when the input
    // didn't.
    out += '\n';
  }
  return out;
}

std::string fix_import_body(std::string_view text) {
  return join_item_lines(remove_tightlists(fix_longtables(fix_bounded_images(text))));
}

std::vector<std::string> import_packages(std::string_view body) {
  struct Row {
    // One hit among these is enough to add all of the row's `lines`, once.
    std::vector<std::string_view> any;
    std::vector<std::string_view> lines;
  };
  // The matching is by plain substring, so some entries include the brace: "\bm{" doesn't match
  // "\bmod", and "\st{" doesn't match "\string". Row order is the order of the preamble lines.
  static const Row rows[] = {
      {{"\\begin{longtable}"},
       {"\\usepackage{longtable}", "\\usepackage{booktabs}", "\\usepackage{array}", "\\usepackage{calc}"}},
      {{"\\mathbb", "\\mathfrak", "\\varnothing", "\\leqslant", "\\geqslant", "\\nleq", "\\lesssim", "\\gtrsim",
        "\\square", "\\checkmark"},
       {"\\usepackage{amssymb}"}},
      {{"\\st{", "\\ul{", "\\hl{"}, {"\\usepackage{soul}"}},
      {{"\\textcolor", "\\colorbox"}, {"\\usepackage{xcolor}"}},
      {{"\\cancel"}, {"\\usepackage{cancel}"}},
      {{"\\bm{"}, {"\\usepackage{bm}"}},
      {{"\\tightlist"},
       {"\\providecommand{\\tightlist}{\\setlength{\\itemsep}{0pt}\\setlength{\\parskip}{0pt}}"}},
  };
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    if (std::none_of(row.any.begin(), row.any.end(),
                     [&](std::string_view word) { return body.find(word) != std::string_view::npos; }))
      continue;
    for (const auto line : row.lines) lines.emplace_back(line);
  }
  return lines;
}

}  // namespace vask
