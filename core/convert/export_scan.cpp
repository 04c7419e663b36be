/*
 * Runs Pandoc over a LaTeX project's main file and reports what an export would keep, lack or
 * lose. scan_latex_document gathers the JSON tree, the hand-written bibliography, the graphics
 * folders and the constructs named in Pandoc's log into one LatexScan. build_export_report works
 * from that scan without another Pandoc run, though it does look on disk for figures, bibliography
 * files and a reference document. export_report_json then writes the report out. The parsers in
 * between are small text scanners that skip malformed pieces rather than fail.
 */
#include "core/convert/export_scan.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/convert/tree.hpp"
#include "core/convert/warnings.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {

namespace fs = std::filesystem;

namespace {

// Constructs whose skipping changes nothing a reader of the export would miss.
constexpr std::string_view kIgnoredCommands[] = {
    "maketitle", "bibliographystyle", "bibliography", "bibitem", "newblock", "printbibliography",
    "addbibresource", "nocite", "label", "newpage", "clearpage", "cleardoublepage", "pagebreak",
    "nopagebreak", "newline", "linebreak", "centering", "raggedright", "raggedleft", "noindent", "indent",
    "vspace", "vfill", "hfill", "hspace", "smallskip", "medskip", "bigskip", "par", "tableofcontents",
    "listoffigures", "listoftables", "frontmatter", "mainmatter", "backmatter", "appendix", "pagestyle",
    "thispagestyle", "pagenumbering", "setlength", "addtolength", "setcounter", "addtocounter", "hypersetup",
    "graphicspath", "protect", "sloppy", "fussy", "onecolumn", "twocolumn", "phantomsection", "relax",
    "selectlanguage", "small", "footnotesize", "scriptsize", "tiny", "normalsize", "large", "Large", "LARGE",
    "huge", "Huge", "bfseries", "itshape", "normalfont", "ttfamily", "sffamily", "rmfamily",
    "IEEEoverridecommandlockouts", "IEEEpeerreviewmaketitle", "keywords", "ccsdesc", "settopmatter",
    "acmConference", "copyrightyear", "acmYear", "setcopyright", "acmDOI", "acmISBN", "titlerunning",
    "authorrunning", "institute", "and", "AND", "texttt"};

constexpr std::string_view kSpacingCommands[] = {"\\\\", "\\,", "\\;", "\\!", "\\/", "\\-", "\\ "};

// ASCII only, whatever the locale, as LaTeX command names are matched here byte by byte.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view text) { return std::string(trim_whitespace(text)); }

bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Takes names with or without the backslash, so commands and environments share one list. Names
// starting with "@" are LaTeX internals and count as ignored.
bool ignored(std::string_view name) {
  while (name.starts_with('\\')) name.remove_prefix(1);
  if (name.starts_with('@')) return true;
  return std::find(std::begin(kIgnoredCommands), std::end(kIgnoredCommands), name) != std::end(kIgnoredCommands);
}

// Gives related constructs one label, and since the caller merges by label, a minted and an
// lstlisting block become one entry with count 2.
std::string lost_label(bool environment, const std::string& name) {
  if (environment) {
    if (name == "minted" || name == "lstlisting") return "code listings with highlighting";
    if (name == "algorithm" || name == "algorithmic" || name == "algorithm2e") return "algorithms";
    if (name == "tikzpicture" || name == "pgfpicture" || name == "axis") return "TikZ pictures";
    return name + " environments";
  }
  if (name == "\\input" || name == "\\include" || name == "\\subfile") return "included files Vask couldn't find";
  return name;
}

std::optional<std::string> location_of(std::string_view text) {
  const auto at = text.find(" line ");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string file = trimmed(text.substr(0, at));
  const auto words = split_whitespace(text.substr(at + 6));
  if (file.empty() || words.empty()) return std::nullopt;
  return file + ", line " + std::string(words.front());
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string extension_lower(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension = name.substr(dot + 1);
  for (auto& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// Holds references because the call operator is const and the totals must outlive the visitor.
struct TallyNodes {
  std::set<std::string>& citation_ids;
  ExportReport& report;
  std::map<std::string, std::uint64_t>& stray;

  void operator()(const Json& value) const {
    const std::string_view type = node_type(value);
    if (type == "Cite") {
      const auto c = value.find("c");
      if (c != value.end() && c->is_array() && !c->empty() && (*c)[0].is_array()) {
        for (const auto& citation : (*c)[0]) {
          if (!citation.is_object()) continue;
          const auto id = citation.find("citationId");
          // A set, so a key cited three times counts as one citation.
          if (id != citation.end() && id->is_string()) citation_ids.insert(id->get<std::string>());
        }
      }
    } else if (type == "Math") {
      // A Math node's content is [kind, TeX source]; the source decides whether the equation
      // counts as numbered as well.
      report.equations += 1;
      const auto c = value.find("c");
      if (c != value.end() && c->is_array() && c->size() >= 2 && (*c)[1].is_string() &&
          numbered_equation((*c)[1].get_ref<const std::string&>()))
        report.numbered_equations += 1;
    } else if (type == "Table") {
      report.tables += 1;
    } else if (auto name = stray_macro_name(value)) {
      // Reached only by nodes that are no Cite, Math or Table; counts how often each macro name
      // turns up.
      stray[*name] += 1;
    }
  }
};

}  // namespace

// Reduces a LaTeX label to readable text: "Smith {\it et~al.}" becomes "Smith et al.". Command
// words and braces go, "~" turns into a space, and an escaped character such as "\&" keeps the
// character.
std::string plain_label_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\\') {
      std::size_t end = i + 1;
      while (end < text.size() && is_ascii_letter(text[end])) ++end;
      if (end > i + 1) {
        // The one command word with a text of its own: "Smith \and Jones" gives "Smith & Jones".
        if (text.substr(i + 1, end - i - 1) == "and") out += '&';
        i = end;
      } else if (end < text.size()) {
        out += text[end];
        i = end + 1;
      } else {
        // A lone backslash at the very end is dropped.
        i = end;
      }
      continue;
    }
    if (c == '~') out += ' ';
    else if (c != '{' && c != '}') out += c;
    ++i;
  }
  // Dropped commands leave double spaces behind; joining the words again also trims both ends.
  std::string joined;
  for (const auto word : split_whitespace(out)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

// Reads the key of each \bibitem and, from an optional label such as "[Lee(2020)]", author and
// year. The entry's own text isn't kept. Items without a complete braced key are left out.
std::vector<HandBibItem> parse_hand_bibliography(std::string_view text) {
  std::vector<HandBibItem> items;
  constexpr std::string_view kWord = "\\bibitem";
  std::size_t from = 0;
  while (true) {
    const auto at = text.find(kWord, from);
    if (at == std::string_view::npos) break;
    const std::size_t after_word = at + kWord.size();
    // Moves on before the checks below, so that every "continue" makes progress and the loop ends.
    from = after_word;
    // A longer command that merely starts with \bibitem is not an item.
    if (after_word < text.size() && is_ascii_letter(text[after_word])) continue;
    std::size_t i = after_word;
    while (i < text.size() && is_blank(text[i])) ++i;
    std::optional<std::string_view> label;
    if (i < text.size() && text[i] == '[') {
      const auto close = text.find(']', i + 1);
      if (close == std::string_view::npos) continue;
      label = text.substr(i + 1, close - i - 1);
      i = close + 1;
    }
    // Parsed from after the label, so braces inside the brackets aren't taken for the key.
    const auto group = braced_group(text.substr(i));
    if (!group) continue;
    HandBibItem item{trimmed(group->inner), std::nullopt, std::nullopt};
    if (label) {
      const std::string_view trimmed_label = trim_whitespace(*label);
      const auto open = trimmed_label.rfind('(');
      // The last "(" starts the year, so earlier parentheses stay with the author. A label that
      // doesn't end in ")" sets neither field.
      if (trimmed_label.ends_with(')') && open != std::string_view::npos) {
        const std::string author = trimmed(trimmed_label.substr(0, open));
        // Minus 2 drops both parentheses: in "Lee(2020)" the size is 9 and open is 3, leaving 4
        // characters.
        const std::string year = trimmed(trimmed_label.substr(open + 1, trimmed_label.size() - open - 2));
        if (!author.empty()) item.author = plain_label_text(author);
        if (!year.empty()) item.year = plain_label_text(year);
      }
    }
    items.push_back(std::move(item));
    // The rest is a view into the same text, so the pointer difference is the offset just behind
    // the key.
    from = static_cast<std::size_t>(group->rest.data() - text.data());
  }
  return items;
}

// Collects the inner groups of the first \graphicspath: "{{img/}{plots/}}" gives "img/" and
// "plots/". Text at depth 1 is ignored, so "{img/}" without inner braces yields no folder.
std::vector<std::string> parse_graphics_path(std::string_view text) {
  std::vector<std::string> folders;
  const auto at = text.find("\\graphicspath");
  if (at == std::string_view::npos) return folders;
  int depth = 0;
  std::string entry;
  // 13 is the length of "\graphicspath" with its backslash.
  for (std::size_t i = at + 13; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      depth += 1;
      if (depth == 2) entry.clear();
    } else if (c == '}') {
      if (depth == 2) {
        std::string folder = trimmed(entry);
        if (!folder.empty()) folders.push_back(std::move(folder));
        depth = 1;
      } else {
        depth -= 1;
        // The outer group is closed; without this stop, later braces in the document would be read
        // as folders.
        if (depth <= 0) break;
      }
    } else if (depth == 2) {
      entry += c;
    } else if (depth == 0 && !is_blank(c)) {
      // Something other than a group follows the command, so there is no list to read.
      break;
    }
  }
  return folders;
}

std::vector<LostItem> lost_items_from_log(std::string_view stderr_text) {
  std::vector<LostItem> items;
  constexpr std::string_view kSkipped = "Skipped '";
  for (const auto& entry : parse_pandoc_log(stderr_text)) {
    std::string_view message = entry.message;
    if (!message.starts_with(kSkipped)) continue;
    message.remove_prefix(kSkipped.size());
    std::string_view content = message;
    std::optional<std::string_view> where;
    if (const auto split = message.find("' at "); split != std::string_view::npos) {
      // The quote before " at " ends the content; the five characters of that separator are
      // skipped to reach the location. Without a location only the closing quotes are stripped.
      content = message.substr(0, split);
      where = message.substr(split + 5);
    } else {
      while (content.ends_with('\'')) content.remove_suffix(1);
    }
    content = trim_whitespace(content);
    if (content.empty()) continue;

    std::string label;
    if (content.size() >= 7 && content.starts_with("\\begin{")) {
      std::string_view name = content.substr(7);
      // When the brace is missing, find answers npos and the whole remainder is taken as the name.
      name = name.substr(0, name.find('}'));
      const std::string environment = trimmed(name);
      if (environment.empty() || ignored(environment)) continue;
      label = lost_label(true, environment);
    } else if (content.starts_with("\\end{")) {
      // Pandoc logs the end of a skipped environment too; its \begin already counted it.
      continue;
    } else if (content.starts_with('\\')) {
      // Starts behind the backslash and stops at the first character that can't belong to a name,
      // which cuts off arguments. "@" is accepted because internal macros use it.
      std::size_t end = 1;
      while (end < content.size() && (is_ascii_letter(content[end]) || content[end] == '@')) ++end;
      std::string command;
      if (end > 1) {
        command = std::string(content.substr(0, end));
      } else {
        // A backslash alone names nothing.
        if (content.size() < 2) continue;
        // The next character, whole when it is not ASCII.
        std::size_t length = 1;
        while (1 + length < content.size() && (static_cast<unsigned char>(content[1 + length]) & 0xC0) == 0x80) ++length;
        // The loop above counted UTF-8 continuation bytes (10xxxxxx), so a two-byte character
        // after the backslash gives a three-byte label rather than half a character.
        command = std::string(content.substr(0, 1 + length));
        if (length == 1 && is_blank(command[1])) continue;
      }
      if (std::find(std::begin(kSpacingCommands), std::end(kSpacingCommands), command) != std::end(kSpacingCommands))
        continue;
      if (ignored(command)) continue;
      label = lost_label(false, command);
    } else {
      // Content that doesn't begin with a backslash is no command and isn't reported.
      continue;
    }

    auto found = std::find_if(items.begin(), items.end(), [&](const LostItem& item) { return item.label == label; });
    if (found != items.end()) {
      // Only the count grows; the location stays that of the first occurrence.
      found->count += 1;
      continue;
    }
    items.push_back({std::move(label), where ? location_of(*where) : std::nullopt, 1});
  }
  return items;
}

// Appends .tex files depth first. The depth is the number of levels still allowed below this
// folder, so 0 reads the folder itself and enters no subfolder. A folder that can't be read adds
// nothing and raises no error.
void collect_tex_files(const fs::path& folder, int depth, std::vector<fs::path>& out) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  // Directory iteration has no fixed order; sorting makes the result, and so the file chosen from
  // it, repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  for (const auto& entry : entries) {
    const std::string name = entry.filename().string();
    // Leaves out hidden files and whole hidden folders such as .git.
    if (name.starts_with('.')) continue;
    std::error_code kind_error;
    if (fs::is_directory(entry, kind_error)) {
      if (depth > 0) collect_tex_files(entry, depth - 1, out);
    } else if (name.ends_with(".tex")) {
      out.push_back(entry);
    }
  }
}

std::string resource_path_argument(const fs::path& main_folder, const fs::path& project_folder) {
  const std::string main = main_folder.string();
  const std::string project = project_folder.string();
  // The colon separates entries, so a folder with one in its name would be split into two wrong
  // paths. An empty list is passed instead.
  if (main.find(':') != std::string::npos || project.find(':') != std::string::npos) return "--resource-path=";
  return "--resource-path=" + main + ":" + project;
}

// Order matters here: the path is checked and the file read before Pandoc starts, so a bad path,
// an unreadable file or broken UTF-8 ends the scan without a run.
Result<LatexScan, ConvertError> scan_latex_document(const PandocContext& pandoc, const fs::path& project_folder,
                                                    std::string_view root) {
  auto normalised = normalize_relative_path(root);
  if (!normalised.ok())
    return ConvertError::message(std::string(root) + ": " + std::string(project_path_error_text(normalised.error())));
  const fs::path main_path = project_folder / *normalised;
  auto bytes = read_file_bytes(main_path);
  if (!bytes.ok()) return path_io_error(main_path, bytes.error());
  // Reported as an I/O error with EILSEQ, so wrong encoding takes the same error path as a failed
  // read.
  if (!is_valid_utf8(*bytes)) return path_io_error(main_path, EILSEQ);
  const std::string& text = *bytes;

  LatexScan scan;
  scan.project_folder = project_folder;
  scan.main_folder = main_path.has_parent_path() ? main_path.parent_path() : project_folder;
  scan.main_file_name = to_utf8_lossy(main_path.filename().string());

  // A name such as "-draft.tex" would read as an option.
  auto run = run_pandoc_with(pandoc,
                             {pandoc_input_argument(scan.main_file_name), "--from=latex", "--to=json", "--verbose",
                              resource_path_argument(scan.main_folder, project_folder)},
                             scan.main_folder);
  if (!run.ok()) return run.error();
  auto document = parse_json(run->stdout_bytes);
  if (!document.ok()) return ConvertError::failed("its output couldn't be read (" + document.error().message + ").");
  scan.document = std::move(*document);

  const std::string& log = run->stderr_text;
  // The main file may hold the environment itself, or only include the file that does; in that
  // case a \bibitem in the log gives it away.
  if (text.find("\\begin{thebibliography}") != std::string::npos || log.find("\\bibitem") != std::string::npos) {
    // The main file goes first and is left out of the listing below, so it wins over other files
    // and isn't read twice.
    std::vector<fs::path> candidates{main_path};
    std::vector<fs::path> listed;
    collect_tex_files(scan.main_folder, 3, listed);
    for (auto& path : listed)
      if (path != main_path) candidates.push_back(std::move(path));
    for (const auto& candidate : candidates) {
      auto candidate_text = read_file_bytes(candidate);
      // An unreadable candidate is passed over; the scan itself still succeeds.
      if (!candidate_text.ok()) continue;
      if (candidate_text->find("\\begin{thebibliography}") == std::string::npos) continue;
      scan.hand_bibliography = parse_hand_bibliography(*candidate_text);
      // The first file with the environment settles it, even when no item could be parsed from it.
      break;
    }
  }
  // Read from the main file's text alone; a \graphicspath in an included file isn't seen here.
  for (auto& folder : parse_graphics_path(text)) scan.graphics_folders.push_back(std::move(folder));
  scan.lost = lost_items_from_log(log);
  return scan;
}

ExportReport build_export_report(const LatexScan& scan) {
  ExportReport report;
  std::set<std::string> citation_ids;
  std::map<std::string, std::uint64_t> stray;
  Json& document = const_cast<Json&>(scan.document);  // the walk only reads
  walk_json(document, TallyNodes{citation_ids, report, stray});
  // Taken after the walk, once the set is complete; it counts distinct keys, not places.
  report.citations = citation_ids.size();

  std::vector<fs::path> graphics;
  for (const auto& folder : scan.graphics_folders) graphics.emplace_back(folder);
  std::vector<std::string> targets;
  walk_json(document, CollectImageTargets{targets});
  for (const auto& target : targets) {
    const auto file = resolve_figure(target, scan.main_folder, graphics);
    if (!file) {
      // A target with "://" is a web address rather than a missing file, so it is neither counted
      // nor listed.
      if (target.find("://") == std::string::npos && !contains(report.missing_figures, target))
        report.missing_figures.push_back(target);
      continue;
    }
    report.figures += 1;
    const std::string extension = extension_lower(*file);
    // Stands for the EPS list whenever the file isn't a PDF; the check below keeps PNG and the
    // like out of it.
    auto& list = extension == "pdf" ? report.pdf_figures : report.vector_figures;
    if (extension == "pdf" || extension == "eps") {
      std::string shown = display_path(scan.project_folder, *file);
      // Two targets may resolve to one file, which is listed once although both add to the figure
      // count.
      if (!contains(list, shown)) list.push_back(std::move(shown));
    }
  }

  const auto bibliography = find_bibliography_files(scan.document, scan.main_folder, scan.project_folder);
  for (const auto& file : bibliography.found) report.bibliography.push_back(display_path(scan.project_folder, file));
  report.missing_bibliography = bibliography.missing;

  report.lost = scan.lost;
  // Macros left in the tree follow those from the log, without a location because the tree gives
  // none.
  for (const auto& [name, count] : stray) report.lost.push_back({name, std::nullopt, count});

  report.title = meta_title(scan.document);
  report.authors = meta_authors(scan.document);

  // The order is the preference: reference.docx before reference-doc.docx, and for each name the
  // main file's folder before the project's. The first regular file wins.
  for (const fs::path& candidate :
       {scan.main_folder / "reference.docx", scan.project_folder / "reference.docx",
        scan.main_folder / "reference-doc.docx", scan.project_folder / "reference-doc.docx"}) {
    if (is_regular(candidate)) {
      report.reference_doc = display_path(scan.project_folder, candidate);
      break;
    }
  }
  // The visitor sets the flag through the reference, so this reflects a bibliography in Pandoc's
  // tree, not the items parsed from the source.
  walk_json(document, HasBibliographyDiv{report.hand_bibliography});
  return report;
}

nlohmann::ordered_json export_report_json(const ExportReport& report) {
  using Ordered = nlohmann::ordered_json;
  // Absent values are written as null, so the key is present in either case.
  auto optional_text = [](const std::optional<std::string>& text) { return text ? Ordered(*text) : Ordered(nullptr); };
  Ordered lost = Ordered::array();
  for (const auto& item : report.lost)
    lost.push_back(Ordered{{"label", item.label}, {"count", item.count}, {"location", optional_text(item.location)}});
  Ordered out = Ordered::object();
  out["title"] = optional_text(report.title);
  out["authors"] = report.authors;
  out["bibliography"] = report.bibliography;
  out["missingBibliography"] = report.missing_bibliography;
  out["handBibliography"] = report.hand_bibliography;
  out["citations"] = report.citations;
  out["equations"] = report.equations;
  out["numberedEquations"] = report.numbered_equations;
  out["tables"] = report.tables;
  out["figures"] = report.figures;
  out["missingFigures"] = report.missing_figures;
  out["pdfFigures"] = report.pdf_figures;
  out["vectorFigures"] = report.vector_figures;
  out["lost"] = std::move(lost);
  out["referenceDoc"] = optional_text(report.reference_doc);
  return out;
}

}  // namespace vask
