/*
 * Rewrites a scanned document tree in place, saves it as JSON and has Pandoc turn it into the
 * chosen format. `export_document` runs the passes in order: stray macros go, equations and their
 * references get numbers, a hand-written bibliography is resolved, and images are rewritten.
 * Citations backed by bibliography files are left for Pandoc. The result is written beside the
 * target and renamed over it only after success, while notes for the user gather along the way.
 */
#include "core/convert/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <system_error>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/convert/csl.hpp"
#include "core/convert/export_figures.hpp"
#include "core/convert/import.hpp"
#include "core/convert/reference_doc.hpp"
#include "core/convert/tree.hpp"
#include "core/convert/warnings.hpp"
#include "core/json/compact.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReferenceGone = "The reference document is gone. Choose another one or use Vask's styles.";

// Gives 0 or an errno value. Closing is part of the result, since a write error may show only
// then.
int write_whole_file(const fs::path& path, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return errno;
  if (const int error = write_all(fd.get(), bytes)) return error;
  return fd.close();
}

// A missing or unreachable path counts as not regular; nothing is thrown.
bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The first pair with this key wins. The pointer leads into `pairs` and is void once the node that
// holds them is replaced.
const Json* pair_value(const Json& pairs, std::string_view key) {
  for (const auto& pair : pairs)
    if (pair.is_array() && pair.size() >= 2 && pair[0].is_string() && pair[1].is_string() && pair[0] == key)
      return &pair[1];
  return nullptr;
}

// A Div's content is [attributes, blocks], and its attributes are [identifier, classes, pairs], so
// the class list is at index 1. Each level is checked before it is indexed.
bool is_bibliography_div(const Json& value) {
  if (node_type(value) != "Div") return false;
  const auto c = value.find("c");
  if (c == value.end() || !c->is_array() || c->empty()) return false;
  const Json& attributes = (*c)[0];
  if (!attributes.is_array() || attributes.size() < 2 || !attributes[1].is_array()) return false;
  return std::any_of(attributes[1].begin(), attributes[1].end(),
                     [](const Json& cls) { return cls.is_string() && cls == "thebibliography"; });
}

// A name of its own beside the output, so that an earlier file stays whole until the rename.
fs::path partial_output_path(const fs::path& output) {
  // The process id keeps programs apart and the counter keeps exports within one program apart. In
  // process 4321, the first export to "out/paper.docx" goes to "out/.paper.docx.vask-4321-0.docx".
  // Staying in the same folder keeps the later rename within one file system.
  static std::atomic<unsigned> next{0};
  const std::string name = output.filename().string();
  const auto dot = name.rfind('.');
  const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  const std::string partial = "." + (name.empty() ? std::string("document") : name) + ".vask-" +
                              std::to_string(::getpid()) + "-" + std::to_string(next.fetch_add(1)) + extension;
  return output.has_parent_path() ? output.parent_path() / partial : fs::path(partial);
}

// Removes the partial file on every early return. `armed` is cleared after the rename, when the
// file has its final name.
struct RemoveOnExit {
  fs::path path;
  bool armed = true;
  ~RemoveOnExit() {
    if (!armed) return;
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

}  // namespace

// Works on whole lists because a node can't remove itself from the list that holds it.
void strip_stray_macros(Json& document) {
  walk_ast_lists(document, [](Json::array_t& list) {
    std::erase_if(list, [](const Json& element) { return stray_macro_name(element).has_value(); });
  });
}

// Takes two walks, because a reference may come before its equation: the first numbers the
// equations and collects labels, the second replaces links. If the second numbered equation has
// the label "eq:b", its text ends in "\qquad (2)", an "eqref" link to it becomes "(2)" and any
// other reference type becomes "2".
void number_equations(Json& document) {
  unsigned counter = 0;
  std::map<std::string, unsigned> labels;
  walk_ast(document, [&](Json& value) {
    if (node_type(value) != "Math") return;
    auto c = value.find("c");
    if (c == value.end() || !c->is_array() || c->size() < 2 || !(*c)[1].is_string()) return;
    auto equation = numbered_equation((*c)[1].get_ref<const std::string&>());
    // Math without a number of its own leaves the counter alone, so the numbers have no gaps.
    if (!equation) return;
    counter += 1;
    // A label used twice keeps the later number.
    if (equation->label) labels[*equation->label] = counter;
    (*c)[1] = equation->body + " \\qquad (" + std::to_string(counter) + ")";
  });
  if (labels.empty()) return;
  walk_ast(document, [&](Json& value) {
    if (node_type(value) != "Link") return;
    const auto c = value.find("c");
    if (c == value.end() || !c->is_array() || c->size() < 3) return;
    const Json& attributes = (*c)[0];
    if (!attributes.is_array() || attributes.size() < 3 || !attributes[2].is_array() || attributes[2].empty()) return;
    const Json* reference = pair_value(attributes[2], "reference");
    const Json* type = pair_value(attributes[2], "reference-type");
    if (reference == nullptr || type == nullptr) return;
    const auto number = labels.find(reference->get<std::string>());
    // A reference to something other than a numbered equation, such as a section, stays a link.
    if (number == labels.end()) return;
    const std::string digits = std::to_string(number->second);
    // `reference` and `type` point into `value`, so the new text has to be complete before the
    // assignment replaces the node.
    value = make_str(*type == "eqref" ? "(" + digits + ")" : digits);
  });
}

// Turns each citation group into plain text from the hand-written items and gives the keys that
// have none. The set keeps a key cited many times to a single mention in the note.
std::set<std::string> resolve_hand_citations(Json& document, const std::vector<HandBibItem>& items,
                                             bool numbered_style) {
  std::set<std::string> missing;
  walk_ast(document, [&](Json& value) {
    if (node_type(value) != "Cite") return;
    const auto c = value.find("c");
    static const Json kNone = Json::array();
    const Json& citations = c != value.end() && c->is_array() && !c->empty() && (*c)[0].is_array() ? (*c)[0] : kNone;

    struct Entry {
      std::optional<std::string> author;
      std::string text;
    };
    std::vector<Entry> entries;
    bool in_text = false;
    bool suppressed = false;
    for (const auto& citation : citations) {
      std::string key;
      if (citation.is_object()) {
        const auto id = citation.find("citationId");
        if (id != citation.end() && id->is_string()) key = id->get<std::string>();
        const auto mode = citation.find("citationMode");
        if (mode != citation.end()) {
          const std::string_view tag = node_type(*mode);
          // The modes are gathered over the whole group: a single AuthorInText citation sets the
          // form for all of its entries.
          in_text = in_text || tag == "AuthorInText";
          suppressed = suppressed || tag == "SuppressAuthor";
        }
      }
      const auto item = std::find_if(items.begin(), items.end(), [&](const HandBibItem& i) { return i.key == key; });
      if (item == items.end()) {
        if (citation.is_object() && citation.contains("citationId") && citation["citationId"].is_string())
          missing.insert(key);
        // An unknown key is shown itself, so the reader still sees that something was cited here.
        entries.push_back({std::nullopt, key});
      } else if (numbered_style || !item->year) {
        // The number is the item's place in the hand-written list counted from 1, so the item at
        // index 2 is cited as 3.
        entries.push_back({std::nullopt, std::to_string(item - items.begin() + 1)});
      } else {
        entries.push_back({item->author, *item->year});
      }
    }

    auto joined = [&](std::string_view separator, auto&& piece) {
      std::string out;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += separator;
        out += piece(entries[i]);
      }
      return out;
    };
    // Picks the form of the group. Without any author it is "[3, 5]". With Doe 1984 and Roe 1994
    // it is "Doe (1984); Roe (1994)" in running text, "(Doe, 1984; Roe, 1994)" in parentheses and
    // "(1984; 1994)" with suppressed authors. Running text is tested before suppression, so it
    // wins in a group that mixes both.
    const bool any_author = std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.author; });
    std::string text;
    if (!any_author) {
      text = "[" + joined(", ", [](const Entry& e) { return e.text; }) + "]";
    } else if (in_text) {
      text = joined("; ", [](const Entry& e) { return e.author.value_or("") + " (" + e.text + ")"; });
    } else if (!suppressed) {
      text = "(" + joined("; ", [](const Entry& e) { return e.author ? *e.author + ", " + e.text : e.text; }) + ")";
    } else {
      text = "(" + joined("; ", [](const Entry& e) { return e.text; }) + ")";
    }
    // `citations` refers to a part of `value`, so this must stay the last step.
    value = make_str(std::move(text));
  });
  return missing;
}

// Replaces the first bibliography Div with a "References" heading followed by the Div's own
// blocks, in the same place of the same list. Later bibliography Divs are left as they are.
void rewrite_hand_bibliography(Json& document, bool number) {
  bool done = false;
  walk_ast_lists(document, [&](Json::array_t& list) {
    const auto div = std::find_if(list.begin(), list.end(), is_bibliography_div);
    if (div == list.end() || done) return;
    done = true;
    Json blocks = Json::array();
    Json& c = (*div)["c"];
    // Moved out before the Div is erased below.
    if (c.is_array() && c.size() >= 2 && c[1].is_array()) blocks = std::move(c[1]);
    if (!blocks.empty()) {
      auto first = blocks[0].find("c");
      // A Span at the start of the first block is dropped with the spaces after it; otherwise it
      // would stand in front of the first entry, or between its number and its text.
      if (first != blocks[0].end() && first->is_array() && !first->empty() && node_type((*first)[0]) == "Span") {
        first->erase(first->begin());
        while (!first->empty() && (node_type((*first)[0]) == "Space" || node_type((*first)[0]) == "SoftBreak"))
          first->erase(first->begin());
      }
    }
    if (number) {
      unsigned n = 0;
      for (auto& block : blocks) {
        // Only paragraphs are counted: a paragraph, a list and a paragraph give [1], no number and
        // [2].
        if (node_type(block) != "Para") continue;
        n += 1;
        auto inlines = block.find("c");
        if (inlines == block.end() || !inlines->is_array()) continue;
        inlines->insert(inlines->begin(), {make_str("[" + std::to_string(n) + "]"), Json{{"t", "Space"}}});
      }
    }
    // The "unnumbered" class keeps `--number-sections` from giving this heading a number.
    Json heading = {{"t", "Header"},
                    {"c", Json::array({1, Json::array({"references", Json::array({"unnumbered"}), Json::array()}),
                                       Json::array({make_str("References")})})}};
    // Kept as an index, because erasing and inserting make `div` invalid.
    const auto at = div - list.begin();
    list.erase(div);
    list.insert(list.begin() + at, std::move(heading));
    list.insert(list.begin() + at + 1, blocks.begin(), blocks.end());
  });
}

// Expects at least one key. The set gives the names sorted and without duplicates.
std::string missing_keys_note(const std::set<std::string>& keys) {
  const std::vector<std::string> names(keys.begin(), keys.end());
  return "No bibliography has an entry for " + join_names(names) + ". " +
         (names.size() == 1 ? "It shows as its key" : "They show as their keys") + ".";
}

// Builds the argument list without touching the disk, so the files named in `inputs` must be
// written before Pandoc runs. Optional inputs that are empty add no argument.
std::vector<std::string> export_arguments(const ExportCommandInputs& inputs, const ExportOptions& options) {
  std::vector<std::string> args{inputs.document_json.string(), "--from=json"};
  switch (options.format) {
    case ExportFormat::docx:
      args.emplace_back("--to=docx");
      if (inputs.reference_doc) args.push_back("--reference-doc=" + inputs.reference_doc->string());
      break;
    case ExportFormat::markdown:
      if (options.flavor == MarkdownFlavor::github) {
        args.insert(args.end(), {"--to=gfm", "--wrap=none"});
      } else {
        // With the citations extension on, Pandoc would write citations back as keys such as
        // "[@key]"; switching it off makes the formatted text appear.
        args.emplace_back(inputs.citeproc ? "--to=markdown-citations" : "--to=markdown");
        args.insert(args.end(), {"--standalone", "--wrap=preserve"});
      }
      break;
    case ExportFormat::html:
      args.insert(args.end(), {"--to=html5", "--standalone"});
      args.emplace_back(options.math == MathMode::mathml ? "--mathml" : "--mathjax");
      // `pagetitle` fills only the HTML title element, so no heading is added to the page. EPUB
      // takes a real title instead.
      if (inputs.title) args.push_back("--metadata=pagetitle:" + *inputs.title);
      break;
    case ExportFormat::epub:
      args.insert(args.end(), {"--to=epub3", "--mathml"});
      if (inputs.title) args.push_back("--metadata=title:" + *inputs.title);
      break;
  }
  // Left out for both Markdown flavors, even when section numbers are asked for.
  if (options.number_sections && options.format != ExportFormat::markdown) args.emplace_back("--number-sections");
  if (options.toc) args.insert(args.end(), {"--toc", "--toc-depth=3"});
  if (inputs.citeproc) {
    args.emplace_back("--citeproc");
    for (const auto& file : inputs.bibliography) args.push_back("--bibliography=" + file.string());
    if (inputs.style_file) args.push_back("--csl=" + inputs.style_file->string());
    args.insert(args.end(), {"--metadata=link-citations:true", "--metadata=reference-section-title:References"});
  }
  args.push_back("--output=" + inputs.output);
  return args;
}

// Drops the citation settings from a leading YAML block and keeps everything after it byte for
// byte. Text that doesn't open with "---" or has no closing "---" line comes back unchanged. From
// "title: A", "bibliography:", "- refs.bib" and "csl: x.csl", only "title: A" is left.
std::string markdown_front_matter(std::string_view text) {
  if (text.size() < 4 || !text.starts_with("---\n")) return std::string(text);
  const auto close = text.find("\n---\n", 4);
  if (close == std::string_view::npos) return std::string(text);
  const std::string_view front = text.substr(4, close - 4);
  // Starts at the closing "---" line, since `close` is the line feed before it.
  const std::string_view rest = text.substr(close + 1);
  std::string out = "---\n";
  bool dropping = false;
  std::size_t from = 0;
  while (from <= front.size()) {
    auto end = front.find('\n', from);
    if (end == std::string_view::npos) end = front.size();
    std::string_view line = front.substr(from, end - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    from = end + 1;
    // A line that starts with a space or a dash continues the key above and shares its fate, so a
    // dropped list goes with all its items.
    if (line.starts_with(' ') || line.starts_with('-')) {
      if (dropping) continue;
    } else if (line.starts_with("bibliography:") || line.starts_with("link-citations:") ||
               line.starts_with("reference-section-title:") || line.starts_with("csl:")) {
      // Pandoc copies --csl too, naming a file of the work folder that is removed afterwards.
      dropping = true;
      continue;
    }
    dropping = false;
    out += line;
    out += '\n';
  }
  out += rest;
  return out;
}

// Takes `scan` by value because the passes rewrite its document. An error ends the export before
// the rename, so an earlier file at `output` stays whole.
Result<ExportResult, ConvertError> export_document(const PandocContext& pandoc, LatexScan scan,
                                                   const ExportOptions& options, const std::string& output,
                                                   const fs::path& work_folder) {
  std::error_code error;
  fs::create_directories(work_folder, error);
  if (error) return path_io_error(work_folder, error.value());
  Json& document = scan.document;
  const bool has_title = meta_title(document).has_value();

  // Looked up while the document is still as scanned; its `bibliography` entry is erased further
  // down.
  const auto bibliography = find_bibliography_files(document, scan.main_folder, scan.project_folder);
  const bool found_bibliography = !bibliography.found.empty();
  const bool markdown = options.format == ExportFormat::markdown;
  // Pandoc formats the citations whenever bibliography files were found, except in Markdown that
  // is to keep its keys.
  const bool citeproc = found_bibliography && !(markdown && options.keep_citation_keys);
  const bool numbered_style = is_numbered_style(options.citations);
  std::vector<std::string> notes;

  strip_stray_macros(document);
  number_equations(document);
  bool has_hand_bibliography = false;
  walk_json(document, HasBibliographyDiv{has_hand_bibliography});
  // Hand-written items are used only when no bibliography file was found. Otherwise the Cite nodes
  // must survive for Pandoc to format or keep.
  if (!found_bibliography) {
    const auto missing = resolve_hand_citations(document, scan.hand_bibliography, numbered_style);
    if (!missing.empty()) notes.push_back(missing_keys_note(missing));
  }
  if (has_hand_bibliography) {
    const bool any_year = std::any_of(scan.hand_bibliography.begin(), scan.hand_bibliography.end(),
                                      [](const HandBibItem& item) { return item.year.has_value(); });
    // The entries get numbers when the style is numeric or no item has a year; in both cases every
    // known key is cited by number.
    rewrite_hand_bibliography(document, !any_year || numbered_style);
  }

  FigurePass figures(document, scan.main_folder, scan.graphics_folders, scan.project_folder, options, output);
  walk_ast(document, RewriteImages{figures});
  if (figures.error) return *figures.error;
  if (!figures.copies.empty())
    notes.push_back("The figures are copied to " + figures.figures_folder_name + " next to the Markdown file.");
  if (!markdown && !figures.unreplaced.empty())
    notes.push_back("Vask couldn't turn " + join_names(figures.unreplaced) + " " +
                    (figures.unreplaced.size() == 1 ? "into an image, so it may not show"
                                                    : "into images, so they may not show") +
                    ".");

  if (document.is_object() && document.contains("meta") && document["meta"].is_object()) {
    Json& meta = document["meta"];
    // The files found go to Pandoc as `--bibliography` arguments. Markdown with kept keys gets no
    // such arguments, so there the list is put back with the files that were found, and the output
    // names the sources of its keys.
    meta.erase("bibliography");
    if (markdown && options.keep_citation_keys && found_bibliography) {
      Json list = Json::array();
      for (const auto& file : bibliography.found) list.push_back({{"t", "MetaString"}, {"c", file.string()}});
      meta["bibliography"] = {{"t", "MetaList"}, {"c", std::move(list)}};
    }
  }

  const fs::path document_json = work_folder / "document.json";
  std::string json_text;
  write_json_value(document, json_text);
  if (const int failure = write_whole_file(document_json, json_text)) return path_io_error(document_json, failure);

  std::optional<fs::path> style_file;
  if (citeproc) {
    // The author-year default has no style file, so no `--csl` is passed and Pandoc uses its own
    // style.
    if (const auto style = csl_style(options.citations)) {
      style_file = work_folder / std::string(style->file_name);
      if (const int failure = write_whole_file(*style_file, style->xml)) return path_io_error(*style_file, failure);
    }
  }

  std::optional<fs::path> reference_doc;
  if (options.format == ExportFormat::docx) {
    if (options.reference_doc) {
      // The project's own file, never one a link or ".." leads to.
      auto resolved = resolve_project_path(scan.project_folder, *options.reference_doc);
      // A file that is there but refused is not gone: say why it can't be used.
      if (!resolved.ok())
        return ConvertError::message("The reference document " + *options.reference_doc + " can't be used: " +
                                     std::string(project_path_error_text(resolved.error())) +
                                     ". Choose another one or use Vask's styles.");
      // The path was accepted, but no regular file is there.
      if (!is_regular(*resolved)) return ConvertError::message(std::string(kReferenceGone));
      reference_doc = *resolved;
    } else {
      auto made = default_reference_doc(pandoc, work_folder, options.font.value_or(std::string(kDefaultWordFont)),
                                        options.font_size.value_or(kDefaultWordFontSize));
      if (!made.ok()) return made.error();
      reference_doc = *made;
    }
  }

  std::optional<std::string> title;
  // Set only when the document has no title of its own; the caller's fallback goes before the one
  // made from the main file's name.
  if (!has_title) title = options.fallback_title.value_or(title_from_main_file(scan.main_file_name));

  const fs::path partial = partial_output_path(output);
  // Set up before Pandoc runs, so a half-written file of a failed run is removed too.
  RemoveOnExit cleanup{partial};
  // Filled by position: `style_file` and `reference_doc` have the same type, so swapping them
  // would still compile.
  ExportCommandInputs inputs{document_json,   partial.string(), bibliography.found, style_file,
                             reference_doc,   title,            citeproc};
  auto run = run_pandoc_with(pandoc, export_arguments(inputs, options), scan.main_folder);
  if (!run.ok()) return run.error();

  // GitHub Markdown is written without `--standalone` and so has no front matter of Pandoc's, and
  // with kept keys the `bibliography` entry has to stay.
  if (markdown && options.flavor == MarkdownFlavor::pandoc && citeproc) {
    auto written = read_file_bytes(partial);
    // Errors from here on name `output`, the path the caller knows, not the hidden partial file.
    if (!written.ok()) return path_io_error(output, written.error());
    if (const int failure = write_whole_file(partial, markdown_front_matter(*written)))
      return path_io_error(output, failure);
  }
  // Replaces an earlier file in one step, so a reader sees either the old document or the whole
  // new one.
  if (std::rename(partial.c_str(), fs::path(output).c_str()) != 0) return path_io_error(output, errno);
  cleanup.armed = false;

  for (auto& note : translate_pandoc_warnings(run->stderr_text)) notes.push_back(std::move(note));
  // Runs last, so that it covers the export's own notes and Pandoc's warnings together.
  dedupe_notes(notes);
  return ExportResult{output, std::move(notes)};
}

}  // namespace vask
