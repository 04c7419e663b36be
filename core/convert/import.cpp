/*
 * Turns a .docx or Markdown file into LaTeX text, a refs.bib, figure files and a list of notes for
 * the user. Control runs through import_document: Pandoc reads the input into a JSON tree, the
 * tree is counted and rewritten in memory, and a second Pandoc run turns the saved tree into
 * metadata and LaTeX body. The tree, the counts and the staging folder are the state its steps
 * share, so their order matters: counting comes before the rewrites, and the saved tree must exist
 * before write_bibliography runs. Failures of Pandoc or of file access end the import with a
 * ConvertError, while content that can't be carried over becomes a note in the preview.
 */
#include "core/convert/import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/convert/docx_inspect.hpp"
#include "core/convert/tree.hpp"
#include "core/convert/warnings.hpp"
#include "core/json/compact.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {

namespace fs = std::filesystem;

namespace {

// Pandoc fills this template in the second run: metadata as JSON, then the marker, then the LaTeX
// body. The marker here must stay identical to kImportBodyMarker, because import_document splits
// the output at that text and fails when it isn't found.
constexpr std::string_view kMetaTemplate = "$meta-json$\n%%VASK-BODY%%\n$body$\n";

// The error_code overload makes a missing or unreachable path give false instead of throwing.
bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The extension after the last '.', lower-cased; none for ".." or a leading dot.
std::string extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  // The name is made valid UTF-8 before it is compared, and only A to Z are lowered, so the result
  // doesn't depend on the locale. "Paper.v2.DOCX" gives "docx", while "notes." gives an empty
  // extension.
  std::string extension = to_utf8_lossy(name.substr(dot + 1));
  for (auto& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// Returns 0 on success and an errno value otherwise, which callers pass on to path_io_error. An
// existing file is truncated first. The result of close is returned too, so an error that shows up
// only there isn't lost.
int write_whole_file(const fs::path& path, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return errno;
  if (const int error = write_all(fd.get(), bytes)) return error;
  return fd.close();
}

std::string count_phrase(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string trimmed(std::string_view text) { return std::string(trim_whitespace(text)); }

// A bibliography named by the document is read only from inside the document's folder.
std::optional<fs::path> bibliography_inside(const fs::path& resource_folder, const std::string& name) {
  const fs::path given(name);
  if (given.empty() || given.is_absolute()) return std::nullopt;
  std::error_code error;
  // canonical resolves symbolic links and ".." and needs the path to exist, so the containment
  // test below sees the real location. "sub/../lib.bib" is accepted if it exists, while
  // "../lib.bib" or a link leading out of the folder gives nothing. An empty folder, the parent of
  // a bare name like "paper.md", stands for the current one.
  const fs::path root = fs::canonical(resource_folder.empty() ? fs::path(".") : resource_folder, error);
  if (error) return std::nullopt;
  const fs::path file = fs::canonical(root / given, error);
  if (error || file == root || !is_within(file, root)) return std::nullopt;
  return file;
}

}  // namespace

std::optional<ImportSource> import_source_of(const fs::path& path) {
  const std::string extension = extension_of(path);
  if (extension == "docx") return ImportSource::docx;
  for (const char* markdown : {"md", "mkd", "txt", "mdown", "markdown"})
    if (extension == markdown) return ImportSource::markdown;
  return std::nullopt;
}

// Only the last extension goes, so "Paper.v2.docx" suggests "Paper.v2". A stem that is blank after
// trimming falls back to "Imported".
std::string suggested_import_name(const fs::path& path) {
  std::string stem = trimmed(to_utf8_lossy(path.stem().string()));
  return stem.empty() ? "Imported" : stem;
}

// Flattens the value recursively and in order: strings are trimmed and blank ones dropped, arrays
// are joined, and an object counts only through its "name". For example [" Ann ", {"name": "Bo",
// "email": "x"}, ""] gives "Ann" and "Bo". Numbers, booleans and null give nothing.
std::vector<std::string> meta_texts(const Json& value) {
  std::vector<std::string> texts;
  if (value.is_string()) {
    std::string text = trimmed(value.get_ref<const std::string&>());
    if (!text.empty()) texts.push_back(std::move(text));
  } else if (value.is_array()) {
    for (const auto& element : value) {
      auto inner = meta_texts(element);
      texts.insert(texts.end(), inner.begin(), inner.end());
    }
  } else if (value.is_object()) {
    if (const auto name = value.find("name"); name != value.end()) return meta_texts(*name);
  }
  return texts;
}

void dedupe_notes(std::vector<std::string>& notes) {
  std::vector<std::string> kept;
  // The linear search keeps the notes in order of first appearance, which sorting would lose: a,
  // b, a becomes a, b.
  for (auto& note : notes)
    if (std::find(kept.begin(), kept.end(), note) == kept.end()) kept.push_back(std::move(note));
  notes = std::move(kept);
}

nlohmann::ordered_json import_preview_json(const ImportPreview& preview) {
  nlohmann::ordered_json out;
  out["staging"] = preview.staging.string();
  out["source"] = preview.source == ImportSource::docx ? "docx" : "markdown";
  out["suggestedName"] = preview.suggested_name;
  out["body"] = preview.body;
  out["preamble"] = preview.preamble;
  out["title"] = preview.title;
  out["authors"] = preview.authors;
  out["date"] = preview.date;
  out["abstract"] = preview.abstract;
  out["bibliography"] = preview.bibliography;
  out["figures"] = preview.figures;
  out["notes"] = preview.notes;
  return out;
}

// Builds the text in a fixed order: inline references first, then the named files as the metadata
// lists them. A tree without a metadata object gives an empty string, which is a success. A failed
// Pandoc run, an unreadable file or invalid UTF-8 in a .bib file returns an error instead of a
// note.
Result<std::string, ConvertError> write_bibliography(const PandocContext& pandoc, const Json& tree,
                                                     const fs::path& document_json, const fs::path& staging,
                                                     const fs::path& resource_folder,
                                                     std::vector<std::string>& notes) {
  std::string text;
  if (!tree.is_object() || !tree.contains("meta") || !tree["meta"].is_object()) return text;
  const Json& meta = tree["meta"];
  // Trims each piece and puts a blank line only between two pieces that have content, so an empty
  // Pandoc result leaves no gap: "@a", "" and "@b" join as "@a", a blank line, "@b".
  const auto append = [&](std::string_view piece) {
    const auto part = trim_whitespace(piece);
    if (!text.empty() && !part.empty()) text += "\n\n";
    text += part;
  };
  // Inline references live in the document's metadata, so Pandoc converts the saved document
  // itself to BibTeX. document_json must already be on disk.
  if (meta.contains("references")) {
    auto run = run_pandoc_with(pandoc,
                               {pandoc_input_argument(document_json.string()), "--from=json", "--to=bibtex",
                                "--standalone"},
                               staging);
    if (!run.ok()) return run.error();
    append(to_utf8_lossy(run->stdout_bytes));
  }
  const Json& names = meta.contains("bibliography") ? meta["bibliography"] : Json();
  for (const auto& name : meta_strings(names)) {
    const fs::path path = resource_folder / fs::path(name);
    const std::string extension = extension_of(path);
    const auto file = bibliography_inside(resource_folder, name);
    // bibliography_inside gives nothing both for a missing file and for one outside the folder, so
    // both end in the "isn't next to the document" note. Reading goes through the resolved file;
    // path serves only for the extension and for error messages.
    const bool present = file && is_regular(*file);
    if (present && (extension == "bib" || extension == "bibtex")) {
      auto bytes = read_file_bytes(*file);
      if (!bytes.ok()) return path_io_error(path, bytes.error());
      // A .bib file is copied as it is, so its bytes must be valid UTF-8. EILSEQ reports the
      // failure in the same form as a read error.
      if (!is_valid_utf8(*bytes)) return path_io_error(path, EILSEQ);
      append(*bytes);
    } else if (present && extension == "json") {
      // A .json bibliography is taken as CSL JSON and converted, since refs.bib holds BibTeX.
      auto run = run_pandoc_with(pandoc,
                                 {pandoc_input_argument(file->string()), "--from=csljson", "--to=bibtex",
                                  "--standalone"},
                                 resource_folder);
      if (!run.ok()) return run.error();
      append(to_utf8_lossy(run->stdout_bytes));
    } else if (present && extension != "bib" && extension != "bibtex" && extension != "json") {
      notes.push_back("Vask couldn't read the bibliography " + name + ". Add its entries to refs.bib by hand.");
    } else {
      notes.push_back("The bibliography " + name + " isn't next to the document, so its entries are missing from refs.bib.");
    }
  }
  if (!text.empty()) text += '\n';
  return text;
}

Result<ImportPreview, ConvertError> import_document(const PandocContext& pandoc, const fs::path& input,
                                                    const fs::path& staging) {
  const auto source = import_source_of(input);
  if (!source) return ConvertError::message(input.string() + " isn't a Word document or a Markdown file.");
  if (!is_regular(input)) return ConvertError::message(input.string() + " doesn't exist anymore.");
  const bool word = *source == ImportSource::docx;

  fs::path resource_folder = input.parent_path();
  // Keeps a path that sits directly at the root, or is the root itself, from ending up with an
  // empty resource folder.
  if (!input.has_relative_path() || (resource_folder.empty() && input.has_root_path())) resource_folder = "/";

  std::error_code error;
  fs::create_directories(staging, error);
  if (error) return path_io_error(staging, error.value());

  // Markdown goes without --extract-media: Pandoc would copy the files a document names,
  // wherever they are, before the figure pass could check them.
  const fs::path media = staging / ".media";
  // The +styles extension keeps Word's custom style names in the tree as attributes, which Pandoc
  // otherwise drops.
  std::vector<std::string> arguments{pandoc_input_argument(input.string()),
                                     word ? "--from=docx+styles" : "--from=markdown", "--to=json"};
  if (word) arguments.push_back("--extract-media=" + media.string());
  arguments.push_back("--resource-path=" + resource_folder.string());
  auto first = run_pandoc_with(pandoc, arguments, resource_folder);
  if (!first.ok()) return first.error();

  auto parsed = parse_json(first->stdout_bytes);
  if (!parsed.ok()) return ConvertError::failed("its output couldn't be read (" + parsed.error().message + ").");
  Json tree = std::move(*parsed);

  if (word) {
    auto abstract = lift_word_abstract(tree);
    // MetaBlocks is Pandoc's form for metadata made of blocks. Stored this way, the abstract
    // leaves the second run with the other metadata and reaches preview.abstract by the same route
    // as one declared in Markdown.
    if (!abstract.empty() && tree.contains("meta") && tree["meta"].is_object())
      tree["meta"]["abstract"] = Json{{"t", "MetaBlocks"}, {"c", std::move(abstract)}};
  }

  // Counted before containers, headings and figures are rewritten, so the notes built from these
  // numbers describe the document rather than the reworked tree.
  ImportFeatureCounts counts;
  walk_json(tree, CountImportFeatures{counts});

  walk_ast_lists(tree, unwrap_plain_containers);
  // Whether numbers are stripped is decided once for the whole document, so every heading has to
  // be counted before the first one is changed.
  std::size_t headings = 0, numbered = 0;
  walk_json(tree, CountNumberedHeadings{headings, numbered});
  if (should_strip_heading_numbers(headings, numbered)) walk_ast(tree, strip_heading_numbers);
  CollectFigures figures;
  figures.resource_folder = resource_folder;
  // Only the Word run extracts media, so for Markdown the folder stays empty.
  figures.media_folder = word ? media : fs::path();
  figures.source = *source;
  figures.figures_folder = staging / "figures";
  walk_ast(tree, figures);
  // The walk has no result of its own to carry a failure, so the visitor stores it and it is
  // checked here, before the tree is used further.
  if (figures.error) return *figures.error;
  // A link may stand before or after the heading it points to, so all targets are collected in a
  // full pass before any heading id is dropped.
  std::vector<std::string> links;
  walk_json(tree, CollectLinkTargets{links});
  walk_ast(tree, DropUnlinkedHeadingIds{links});

  std::string compact;
  write_json_value(tree, compact);
  const fs::path document_json = staging / ".document.json";
  if (const int failure = write_whole_file(document_json, compact)) return path_io_error(document_json, failure);
  const fs::path meta_template = staging / ".meta.latex";
  if (const int failure = write_whole_file(meta_template, kMetaTemplate)) return path_io_error(meta_template, failure);

  // The second run reads the rewritten tree, not the input. --natbib writes citations as natbib
  // commands whose keys refs.bib has to resolve, --wrap=none adds no line breaks inside
  // paragraphs, and level-one headings become \section. The template is what brings the metadata
  // into the output.
  auto second = run_pandoc_with(pandoc,
                                {pandoc_input_argument(document_json.string()), "--from=json", "--to=latex",
                                 "--natbib", "--wrap=none", "--standalone", "--template=" + meta_template.string(),
                                 "--top-level-division=section", "--no-highlight"},
                                staging);
  if (!second.ok()) return second.error();
  const std::string output = to_utf8_lossy(second->stdout_bytes);
  const auto marker = output.find(kImportBodyMarker);
  if (marker == std::string::npos) return ConvertError::failed("its output didn't have the expected shape.");
  // Unreadable metadata doesn't stop the import: meta becomes null, entry below finds no key, and
  // title, authors, date and abstract stay empty while the body is kept.
  auto meta_parsed = parse_json(trim_whitespace(std::string_view(output).substr(0, marker)));
  const Json meta = meta_parsed.ok() ? std::move(*meta_parsed) : Json();

  ImportPreview preview;
  preview.staging = staging;
  preview.source = *source;
  preview.body = fix_import_body(trim_whitespace(std::string_view(output).substr(marker + kImportBodyMarker.size())));

  if (word) preview.notes = inspect_docx(input);
  auto bibliography = write_bibliography(pandoc, tree, document_json, staging, resource_folder, preview.notes);
  if (!bibliography.ok()) return bibliography.error();
  if (!trim_whitespace(*bibliography).empty()) {
    const fs::path refs = staging / "refs.bib";
    if (const int failure = write_whole_file(refs, *bibliography)) return path_io_error(refs, failure);
    preview.bibliography = true;
  } else if (counts.citations > 0) {
    preview.notes.push_back("The document cites " + count_phrase(counts.citations, "source", "sources") +
                            " but has no bibliography. Add the entries to refs.bib.");
  }

  auto& notes = preview.notes;
  const auto one = [](std::size_t n, const char* singular, const char* plural) { return n == 1 ? singular : plural; };
  if (!figures.missing.empty()) {
    std::vector<std::string> quoted;
    for (const auto& target : figures.missing) quoted.push_back("\"" + target + "\"");
    notes.push_back("Vask couldn't find " + join_names(quoted) + ", so " +
                    one(figures.missing.size(), "it is", "they are") + " left out.");
  }
  // The helper keeps verb and pronoun in step with the count: 1 gives "1 image from the web is
  // left out. Download it into figures to use it.", and 3 gives "3 images", "are" and "them".
  if (const auto n = figures.web.size(); n > 0)
    notes.push_back(count_phrase(n, "image", "images") + " from the web " + one(n, "is", "are") +
                    " left out. Download " + one(n, "it", "them") + " into figures to use " + one(n, "it", "them") +
                    ".");
  if (const auto n = counts.html_pieces; n > 0)
    notes.push_back(count_phrase(n, "piece", "pieces") + " of HTML " + one(n, "is", "are") + " left out.");
  // Markdown math is already written as TeX, so only equations converted from Word need checking.
  if (const auto n = counts.equations; word && n > 0)
    notes.push_back(count_phrase(n, "equation", "equations") + " became LaTeX math. Check " + one(n, "it", "them") +
                    " in the preview.");
  if (const auto n = counts.tables; n > 0)
    notes.push_back(count_phrase(n, "table", "tables") + " kept " + one(n, "its", "their") +
                    " text. Merged cells, colours and borders are simplified.");
  if (counts.styled_spans > 0) notes.push_back("Text colours and highlights are left out.");
  for (auto& note : translate_pandoc_warnings(first->stderr_text)) notes.push_back(std::move(note));
  for (auto& note : translate_pandoc_warnings(second->stderr_text)) notes.push_back(std::move(note));
  // Runs after the last note is added, because both Pandoc runs can give the same warning.
  dedupe_notes(notes);

  // entry returns a reference, so its fallback has to be a named object that outlives the call.
  // Returning a temporary Json instead would leave the reference dangling.
  const Json empty;
  const auto entry = [&](const char* key) -> const Json& {
    return meta.is_object() && meta.contains(key) ? meta[key] : empty;
  };
  if (auto texts = meta_texts(entry("title")); !texts.empty()) preview.title = texts.front();
  preview.authors = meta_texts(entry("author"));
  if (auto texts = meta_texts(entry("date")); !texts.empty()) preview.date = texts.front();
  const auto abstract = meta_texts(entry("abstract"));
  // Each text of the abstract becomes a paragraph: two texts are joined by one blank line, and the
  // first has none before it.
  for (std::size_t i = 0; i < abstract.size(); ++i) preview.abstract += (i ? "\n\n" : "") + abstract[i];
  preview.suggested_name = suggested_import_name(input);
  // The value left in error isn't read, so a media folder that can't be removed doesn't fail a
  // finished import. A folder that doesn't exist is no error either.
  fs::remove_all(media, error);
  preview.figures = figures.map.size();
  // The packages are derived from the final body, so this has to follow fix_import_body.
  preview.preamble = import_packages(preview.body);
  return preview;
}

}  // namespace vask
