/*
 * Gathers the files of a LaTeX submission package and their final bytes in memory, with warnings
 * for the user. plan_submission starts from the file record of the last build and adds what a scan
 * of the sources finds: it pops sources off a stack, and the files they include are pushed back on
 * it. The optional merge of the included sources into the main file comes next, then the removal
 * of comments, the .bbl file and the size checks. The steps share one Planning record, and paths
 * in it are relative to the project, so they serve as archive names too.
 */
#include "core/submission/submission.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;

// 10 MiB for one file and 50 MiB for the package. Both are compared with ">", so a file of exactly
// 10,485,760 bytes draws no warning.
constexpr std::uint64_t kFileWarningSize = 10'485'760;
constexpr std::uint64_t kPackageWarningSize = 52'428'800;
constexpr int kMergeDepth = 16;

const std::vector<std::string_view> kTexExtensions = {"tex"};
const std::vector<std::string_view> kImageExtensions = {"pdf", "png", "jpg", "jpeg", "eps", "ps", "svg"};
const std::vector<std::string_view> kBibExtensions = {"bib"};
// strip_comments copies the lines of these environments unchanged, because a "%" there is content.
// The match is case-sensitive, hence both spellings of verbatim.
constexpr std::string_view kVerbatimEnvironments[] = {"verbatim", "lstlisting", "minted", "comment", "Verbatim"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One line of `text` from `start`: its body without "\n" (and a "\r" before it), and where the
// next line starts.
struct Line {
  std::string_view body;
  std::string_view whole;  // with its line end
};

// The `whole` parts joined together give back `text` exactly, which lets callers copy untouched
// lines byte for byte. The parts are views, so `text` must outlive them. "a\r\nb" gives the bodies
// "a" and "b"; a final "\n" adds no empty line after it, and empty text gives no lines.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view whole = text.substr(start, stop - start);
    std::string_view body = whole;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    // A "\r" counts as part of the line end only when a "\n" followed it; one at the very end of
    // the text stays in the body.
    if (end != std::string_view::npos && !body.empty() && body.back() == '\r') body.remove_suffix(1);
    lines.push_back({body, whole});
    start = stop;
  }
  return lines;
}

// Where the comment of a line starts: the first "%" that no backslash escapes, or npos.
std::size_t comment_start(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Skipping the character after a backslash handles pairs as well: in "\%" the percent sign is
    // passed over, while in "\\%" the first backslash uses up the second and the "%" starts a
    // comment.
    if (line[i] == '\\') {
      ++i;
      continue;
    }
    if (line[i] == '%') return i;
  }
  return std::string_view::npos;
}

std::string_view code_part(std::string_view line) {
  const std::size_t cut = comment_start(line);
  return cut == std::string_view::npos ? line : line.substr(0, cut);
}

// The stem of a path's last name: up to its last ".", unless that "." comes first.
std::optional<std::string> last_name_stem(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// An empty base stands for the project folder itself; joining it with "/" would turn the name into
// an absolute path.
std::string join_archive(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  return std::string(base) + "/" + std::string(name);
}

// A regular file (links followed) whose links keep it inside the project.
bool is_packageable(const fs::path& project, const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return !check_links_stay_inside(project, path).has_value();
}

SubmissionError io_error(const fs::path& path, int error) {
  SubmissionError failure;
  failure.kind = SubmissionErrorKind::Io;
  failure.path = path;
  failure.system_error = os_error_text(error);
  return failure;
}

// Arguments as written in one source, trimmed but not yet looked up. `styles` mixes two sorts:
// package names already carry ".sty", while bibliography styles are bare and get ".bst" in
// process_references.
struct References {
  std::vector<std::string> inputs, images, bibliographies, styles, graphics_folders;
};

// State of one plan_submission call. `files` is an ordered set, which removes duplicates and gives
// the package its sorted order. `stack` holds sources still to be scanned and `scanned` those
// already taken. `project` is a reference, so the path must outlive the record.
struct Planning {
  const fs::path& project;
  std::string main_folder;
  std::set<std::string> files;
  std::vector<std::string> stack;
  std::set<std::string> scanned;
  bool biblatex = false;
  bool bibliography = false;
  std::vector<std::string> warnings;
};

// Empty pieces are kept: "a, ,b" gives "a", "" and "b", and empty text gives one empty piece.
std::vector<std::string> split_trimmed(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    pieces.emplace_back(trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

// Each "{" moves the start of the group, so the outer brace of "\graphicspath{{figs/}{img/}}" is
// replaced by the inner one. The trace is "figs/", then "img/", and the last "}" finds no open
// group and is ignored.
void scan_graphics_path(std::string_view code, std::vector<std::string>& folders) {
  const std::size_t at = code.find("\\graphicspath");
  if (at == std::string_view::npos) return;
  std::optional<std::size_t> open;
  for (std::size_t i = at; i < code.size(); ++i) {
    if (code[i] == '{') {
      open = i + 1;
    } else if (code[i] == '}' && open) {
      std::string_view group = code.substr(*open, i - *open);
      if (!group.empty()) folders.emplace_back(group);
      open.reset();
    }
  }
}

// Takes the commands line by line from the part before the comment, so a commented-out \input adds
// nothing. The results are copies, so `text` need not live on after the call. Finding biblatex is
// noted in `planning`, since it matters to the whole document.
References scan_source(std::string_view text, Planning& planning) {
  References refs;
  for (const Line& line : split_lines(text)) {
    const std::string_view code = code_part(line.body);
    if (code.empty()) continue;
    for (std::string_view name : {"input", "include", "subfile"})
      for (const std::string& argument : command_arguments(code, name)) refs.inputs.emplace_back(trim(argument));
    for (const std::string& argument : command_arguments(code, "includegraphics"))
      refs.images.emplace_back(trim(argument));
    for (const std::string& argument : command_arguments(code, "bibliography"))
      for (std::string& piece : split_trimmed(argument))
        if (!piece.empty()) refs.bibliographies.push_back(std::move(piece));
    for (const std::string& argument : command_arguments(code, "addbibresource"))
      refs.bibliographies.emplace_back(trim(argument));
    for (const std::string& argument : command_arguments(code, "bibliographystyle"))
      refs.styles.emplace_back(trim(argument));
    for (const std::string& argument : command_arguments(code, "usepackage"))
      for (const std::string& piece : split_trimmed(argument)) {
        if (piece == "biblatex") planning.biblatex = true;
        refs.styles.push_back(piece + ".sty");
      }
    scan_graphics_path(code, refs.graphics_folders);
  }
  return refs;
}

// Looks up the references of one source, adding hits to `files` and misses to `warnings`. It only
// queues included sources; plan_submission reads them later.
void process_references(const std::string& file, const References& refs, Planning& planning) {
  const fs::path& project = planning.project;
  for (const std::string& argument : refs.inputs) {
    // The main file's folder goes first, then the project folder. With the main file in "paper",
    // "intro" is tried as paper/intro and paper/intro.tex before intro and intro.tex.
    auto found = resolve_project_file(project, planning.main_folder, argument, kTexExtensions);
    if (!found) found = resolve_project_file(project, "", argument, kTexExtensions);
    if (!found) {
      planning.warnings.push_back(file + " includes " + argument + ", which isn't in the project.");
      continue;
    }
    planning.files.insert(*found);
    // Pushed even if it was scanned before; the `scanned` set drops repeats when they are popped.
    planning.stack.push_back(*found);
  }

  std::vector<std::string> folders = {planning.main_folder};
  for (const std::string& folder : refs.graphics_folders) {
    std::string_view trimmed = folder;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    // With an empty main folder the joined text starts with "/", so leading slashes are cut:
    // "figs/" becomes "/figs" and then "figs".
    std::string joined = planning.main_folder + "/" + std::string(trimmed);
    const std::size_t first = joined.find_first_not_of('/');
    folders.push_back(first == std::string::npos ? std::string() : joined.substr(first));
  }
  for (const std::string& argument : refs.images) {
    // Catches "/home/a.png" as well as drive paths such as "C:/a.png".
    if (argument.starts_with('/') || (argument.size() >= 2 && argument[1] == ':')) {
      planning.warnings.push_back(file + " loads " + argument +
                                  " with an absolute path. Journals and arXiv can't see that file. Move it into "
                                  "the project.");
      continue;
    }
    bool found = false;
    for (const std::string& folder : folders)
      if (auto hit = resolve_project_file(project, folder, argument, kImageExtensions)) {
        planning.files.insert(*hit);
        found = true;
        break;
      }
    if (found) continue;
    // The build record may hold the image under a folder the scan doesn't know of.
    if (const auto stem = last_name_stem(argument))
      found = std::any_of(planning.files.begin(), planning.files.end(),
                          [&](const std::string& path) { return last_name_stem(path) == stem; });
    if (!found) planning.warnings.push_back(file + " loads the image " + argument + ", which isn't in the project.");
  }

  for (const std::string& name : refs.bibliographies) {
    auto found = resolve_project_file(project, planning.main_folder, name, kBibExtensions);
    if (!found) found = resolve_project_file(project, "", name, kBibExtensions);
    // A database that isn't found gives no warning here. The reference still sets `bibliography`
    // below, which leads to a warning later if the .bbl file is wanted and absent.
    if (found) planning.files.insert(*found);
  }
  for (const std::string& style : refs.styles) {
    const std::string name = style.ends_with(".sty") ? style : style + ".bst";
    // A miss is silent, since packages and styles usually come from the TeX distribution; only
    // those kept in the project are packed.
    if (auto found = resolve_project_file(project, planning.main_folder, name, {})) planning.files.insert(*found);
  }
  if (!refs.bibliographies.empty()) planning.bibliography = true;
}

// Rounds down, so 15,000,000 bytes are shown as 14.
std::string whole_mib(std::uint64_t bytes) { return std::to_string(bytes / 1'048'576); }

// Inside \verb|...| or an unclosed \url{ / \href{ argument, a "%" is part of the text.
bool inside_literal(std::string_view before) {
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != '\\') continue;
    const std::string_view rest = before.substr(i + 1);
    // A letter after "verb" makes it another command, such as \verbatiminput.
    if (rest.starts_with("verb") && !(rest.size() > 4 && is_letter(rest[4]) )) {
      std::size_t at = i + 5;
      if (at < before.size() && before[at] == '*') ++at;
      if (at >= before.size()) return true;  // the delimiter would be the "%" itself or later
      const char delimiter = before[at];
      const std::size_t close = before.find(delimiter, at + 1);
      if (close == std::string_view::npos) return true;
      i = close;
      continue;
    }
    for (std::string_view command : {"url", "href"}) {
      if (!rest.starts_with(command)) continue;
      std::size_t at = i + 1 + command.size();
      if (at < before.size() && is_letter(before[at])) break;
      while (at < before.size() && is_space(before[at])) ++at;
      if (at >= before.size() || before[at] != '{') break;
      const std::size_t close = before.find('}', at + 1);
      if (close == std::string_view::npos) return true;
      i = close;
      break;
    }
    // `i` still stands on a backslash only if no argument was jumped over. The character after it
    // is then skipped, so that the second backslash of "\\" doesn't start a command.
    if (i + 1 < before.size() && before[i] == '\\') ++i;  // an escaped character
  }
  return false;
}

// Where a line's comment begins: the first "%" that is not part of a \verb, \url or \href
// argument, so that a note after "\url{a%20b}" is removed too.
std::size_t comment_cut(std::string_view line) {
  for (std::size_t from = 0;;) {
    const std::size_t found = comment_start(line.substr(from));
    if (found == std::string_view::npos) return found;
    const std::size_t cut = from + found;
    if (!inside_literal(line.substr(0, cut))) return cut;
    from = cut + 1;
  }
}

}  // namespace

SubmissionOptions Decode<SubmissionOptions>::from(const Json& value) {
  SubmissionOptions out;
  RecordReader r(value, "SubmissionOptions");
  r.required("flatten", out.flatten);
  r.required("includeBbl", out.include_bbl);
  r.required("stripComments", out.strip_comments);
  return out;
}

// Each kind reads its own fields: `root` for a missing main file, `path` and `system_error` for
// Io, `message` for Archive. Paths are converted lossily because a file name need not be valid
// UTF-8.
std::string archive_error_text(const SubmissionError& error) {
  switch (error.kind) {
    case SubmissionErrorKind::MissingRoot:
      return error.root + " doesn't exist. Open the project again and retry.";
    case SubmissionErrorKind::Io:
      return "Vask couldn't read or write " + to_utf8_lossy(error.path.native()) + ": " + error.system_error;
    case SubmissionErrorKind::Archive:
      return "Vask couldn't write the archive: " + error.message;
  }
  return {};
}

// Finds "\name", an optional "*", any number of "[...]" options and then "{...}", with space
// allowed between them. "\includegraphics*[width=3cm]{figs/a}" gives "figs/a". The argument ends
// at the first "}", and an unclosed option or argument yields nothing.
std::vector<std::string> command_arguments(std::string_view text, std::string_view name) {
  std::vector<std::string> arguments;
  const std::string needle = "\\" + std::string(name);
  std::size_t from = 0;
  while ((from = text.find(needle, from)) != std::string_view::npos) {
    std::size_t at = from + needle.size();
    from = at;
    // Keeps "\include" from matching the start of "\includegraphics".
    if (at < text.size() && is_letter(text[at])) continue;
    auto skip_space = [&] {
      while (at < text.size() && is_space(text[at])) ++at;
    };
    skip_space();
    if (at < text.size() && text[at] == '*') {
      ++at;
      skip_space();
    }
    bool options_closed = true;
    while (at < text.size() && text[at] == '[') {
      const std::size_t close = text.find(']', at);
      if (close == std::string_view::npos) {
        options_closed = false;
        break;
      }
      at = close + 1;
      skip_space();
    }
    if (!options_closed || at >= text.size() || text[at] != '{') continue;
    const std::size_t close = text.find('}', at + 1);
    if (close == std::string_view::npos) continue;
    arguments.emplace_back(text.substr(at + 1, close - at - 1));
  }
  return arguments;
}

// Tries the name as written, then with each extension added, and answers the first regular file as
// a path relative to the project. A folder called "plot" is passed over, so plot.pdf can still be
// found.
std::optional<std::string> resolve_project_file(const fs::path& project, std::string_view base, std::string_view name,
                                                const std::vector<std::string_view>& extensions) {
  auto normalised = normalize_relative_path(join_archive(base, name));
  if (!normalised) return std::nullopt;
  std::vector<std::string> candidates = {*normalised};
  for (std::string_view extension : extensions) candidates.push_back(*normalised + "." + std::string(extension));
  for (const std::string& candidate : candidates)
    if (is_packageable(project, project / candidate)) return candidate;
  return std::nullopt;
}

// Reads the "INPUT " lines of the build's record. Files outside the project, such as those of the
// TeX distribution, are left out, and so are files the build itself writes, such as .aux and .toc.
std::vector<std::string> read_fls_inputs(std::string_view text, const fs::path& project, const fs::path& shadow) {
  std::vector<std::string> paths;
  for (const Line& line : split_lines(text)) {
    if (line.body.size() < 6 || !line.body.starts_with("INPUT ")) continue;
    fs::path path(std::string(line.body.substr(6)));
    // Sources read from the shadow folder stand for project files: .vask/shadow/ch/a.tex becomes
    // ch/a.tex. This must come before the ".vask" test below, which would otherwise drop them.
    if (is_within(path, shadow)) path = project / path.lexically_relative(shadow);
    if (!path.is_absolute() || !is_within(path, project)) continue;
    auto relative = normalize_relative_path(path.lexically_relative(project).generic_string());
    if (!relative) continue;
    const std::string& archive = *relative;
    if (archive.starts_with(".vask") || archive.starts_with(".git/")) continue;
    if (archive.ends_with(".aux") || archive.ends_with(".bbl") || archive.ends_with(".out") || archive.ends_with(".toc"))
      continue;
    // A link to a file outside the project never goes into a package.
    if (check_links_stay_inside(project, project / archive)) continue;
    paths.push_back(archive);
  }
  return paths;
}

// Returns the text of `file` with its \input and \include lines replaced by the files they name,
// recursively. `inlined` and `warnings` are shared by the whole recursion. plan_submission uses
// `inlined` afterwards to leave the merged files out of the package.
Result<std::string, SubmissionError> flatten_file(const fs::path& project, const std::string& file, int depth,
                                                  std::set<std::string>& inlined, std::vector<std::string>& warnings) {
  auto bytes = read_file_bytes(project / file);
  if (!bytes) return io_error(project / file, bytes.error());
  const std::string& text = *bytes;
  // The main file has depth 0, so a file at depth 17 is copied as it stands. Files it includes are
  // not marked as inlined by it.
  if (depth > kMergeDepth) {
    warnings.push_back(file + " includes files more than 16 levels deep. Vask stopped flattening there.");
    return text;
  }
  std::string output;
  output.reserve(text.size());
  for (const Line& line : split_lines(text)) {
    const std::string_view code = code_part(line.body);
    const std::string_view trimmed = trim(code);
    std::optional<std::string> target;
    bool include = false;
    // The command must open the line and be the only one of its name there. A line such as "See
    // \input{a}" is copied unchanged.
    if (auto inputs = command_arguments(code, "input"); inputs.size() == 1 && trimmed.starts_with("\\input")) {
      target = std::string(trim(inputs.front()));
    } else if (auto includes = command_arguments(code, "include");
               includes.size() == 1 && trimmed.starts_with("\\include")) {
      target = std::string(trim(includes.front()));
      include = true;
    }
    std::optional<std::string> found;
    if (target) found = resolve_project_file(project, "", *target, kTexExtensions);
    if (!found) {
      output += line.whole;
      continue;
    }
    // The repeated line is dropped because the named file no longer goes into the package on its
    // own.
    if (inlined.contains(*found)) {
      warnings.push_back(*found + " is included more than once. Vask inlined it only the first time.");
      continue;
    }
    // Marked before the recursion, so files that include each other end at the check above instead
    // of running on to the depth limit.
    inlined.insert(*found);
    auto merged = flatten_file(project, *found, depth + 1, inlined, warnings);
    if (!merged) return merged.error();
    // \include sets its file on pages of its own, which plain merged text would lose.
    if (include) output += "\\clearpage\n";
    output += *merged;
    // Without this, the next line would join the file's last one and vanish if that ends in a
    // comment.
    if (!merged->ends_with('\n')) output += '\n';
    if (include) output += "\\clearpage\n";
  }
  return output;
}

std::string strip_comments(std::string_view text) {
  std::string output;
  output.reserve(text.size());
  // Views a name in kVerbatimEnvironments, so it stays valid from line to line. Only the \end of
  // that same name closes the environment.
  std::optional<std::string_view> inside;
  for (const Line& line : split_lines(text)) {
    if (inside) {
      output += line.whole;
      if (line.body.find("\\end{" + std::string(*inside) + "}") != std::string_view::npos) inside.reset();
      continue;
    }
    bool entered = false;
    for (std::string_view name : kVerbatimEnvironments)
      if (line.body.find("\\begin{" + std::string(name) + "}") != std::string_view::npos) {
        inside = name;
        entered = true;
        break;
      }
    if (entered) {
      output += line.whole;
      continue;
    }
    const std::size_t cut = comment_cut(line.body);
    if (cut == std::string_view::npos) {
      output += line.whole;
      continue;
    }
    const std::string_view before = line.body.substr(0, cut);
    // A line with nothing but a comment goes entirely; an empty line in its place would start a
    // new paragraph.
    if (trim(before).empty()) continue;
    output += before;
    // The bare "%" stays because it also hides the line end: "word% note" becomes "word%", and TeX
    // still adds no space before the next line.
    output += "%\n";
  }
  return output;
}

Result<SubmissionPlan, SubmissionError> plan_submission(const fs::path& project, std::string_view root,
                                                        const SubmissionOptions& options) {
  SubmissionError missing;
  missing.kind = SubmissionErrorKind::MissingRoot;
  missing.root = std::string(root);
  // A root outside the project, or reached through a link that leads out, is no main file here.
  auto root_path = normalize_relative_path(root);
  if (!root_path || !is_packageable(project, project / *root_path)) return missing;

  const fs::path build = project / ".vask" / "build";
  const fs::path shadow = project / ".vask" / "shadow";
  // Build files are named after the main file without its folder: paper/main.tex has its record in
  // .vask/build/main.fls.
  const std::string job = to_utf8_lossy(last_name_stem(root).value_or("main"));
  const std::size_t slash = root_path->rfind('/');
  Planning planning{project, slash == std::string::npos ? std::string() : root_path->substr(0, slash)};

  if (auto record = read_file_if_readable(build / (job + ".fls")); record && is_valid_utf8(*record))
    for (std::string& path : read_fls_inputs(*record, project, shadow)) planning.files.insert(std::move(path));
  // Has to be tested before the main file is added below, after which `files` is never empty.
  if (planning.files.empty())
    planning.warnings.push_back(
        "No record of the last build was found, so Vask picked files from the source. Build once and package "
        "again to be sure nothing is missing.");

  planning.files.insert(*root_path);
  planning.stack.push_back(*root_path);
  while (!planning.stack.empty()) {
    const std::string path = std::move(planning.stack.back());
    planning.stack.pop_back();
    // Each source is scanned once, so sources that include each other don't loop.
    if (!planning.scanned.insert(path).second) continue;
    auto bytes = read_file_if_readable(project / path);
    // An unreadable source is skipped in the scan, but if it is in `files` and isn't merged,
    // reading it for the package fails the whole plan below.
    if (!bytes) continue;
    const References refs = scan_source(to_utf8_lossy(*bytes), planning);
    process_references(path, refs, planning);
  }

  std::set<std::string> inlined;
  std::optional<std::string> merged;
  if (options.flatten) {
    auto flattened = flatten_file(project, *root_path, 0, inlined, planning.warnings);
    if (!flattened) return flattened.error();
    merged = std::move(*flattened);
  }

  std::vector<std::pair<std::string, std::string>> contents;
  for (const std::string& path : planning.files) {
    // Merged files are already part of the main file's text. The main file stays even if another
    // source includes it.
    if (options.flatten && path != *root_path && inlined.contains(path)) continue;
    auto bytes = read_file_bytes(project / path);
    if (!bytes) return io_error(project / path, bytes.error());
    std::string content = path == *root_path && merged ? std::move(*merged) : std::move(*bytes);
    // Runs on the merged text, so comments from inlined files go as well.
    if (options.strip_comments && path.ends_with(".tex")) content = strip_comments(content);
    contents.emplace_back(path, std::move(content));
  }

  if (options.include_bbl) {
    const fs::path bbl_path = build / (job + ".bbl");
    std::optional<std::string> bbl;
    if (!check_links_stay_inside(project, bbl_path)) bbl = read_file_if_readable(bbl_path);
    if (bbl) {
      // The .bbl goes beside the main file under its job name, such as paper/main.bbl, and
      // replaces an entry already there.
      const std::string name = join_archive(planning.main_folder, job + ".bbl");
      auto at = std::find_if(contents.begin(), contents.end(), [&](const auto& entry) { return entry.first == name; });
      if (at != contents.end()) {
        at->second = std::move(*bbl);
      } else {
        // `contents` is sorted by path because it was filled from a set; inserting at the lower
        // bound keeps it so.
        auto place = std::lower_bound(contents.begin(), contents.end(), name,
                                      [](const auto& entry, const std::string& key) { return entry.first < key; });
        contents.emplace(place, name, std::move(*bbl));
      }
      if (planning.biblatex)
        planning.warnings.push_back(
            "The document uses biblatex. arXiv only accepts its .bbl file if arXiv's Biber version matches yours, "
            "so check the arXiv preview.");
    } else if (planning.bibliography || planning.biblatex) {
      planning.warnings.push_back("There's no .bbl file yet. Build the document once so the bibliography is included.");
    }
  }

  SubmissionPlan plan;
  // Sizes are taken from the final bytes, after merging and stripping, so they can differ from
  // those on disk. This must come before `contents` is moved into the plan.
  for (const auto& [path, content] : contents) {
    const std::uint64_t size = content.size();
    if (size > kFileWarningSize)
      planning.warnings.push_back(path + " is " + whole_mib(size) + " MB. Consider a smaller export of this figure.");
    plan.files.push_back({path, size});
    plan.total_size += size;
  }
  if (plan.total_size > kPackageWarningSize)
    planning.warnings.push_back("The package is " + whole_mib(plan.total_size) +
                                " MB, which is more than arXiv's 50 MB limit.");
  plan.warnings = std::move(planning.warnings);
  plan.contents = std::move(contents);
  return plan;
}

}  // namespace vask
