/*
 * Lists the LaTeX-related files of a project and works out which one is its main file. The listing
 * walks folders in sorted order, classifies files by extension and appends paths relative to the
 * project root. The search for the main file then reads the beginning of each listed tex file: a
 * root comment naming a listed file settles it at once, while files with a document class are
 * collected and ranked. Since the first root comment wins, the order of the list affects the
 * result.
 */
#include "core/workspace/project_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "core/base/file_io.hpp"
#include "core/workspace/project_paths.hpp"
#include "core/base/utf8.hpp"

namespace vask {
namespace fs = std::filesystem;

std::string_view project_file_kind_name(ProjectFileKind kind) {
  switch (kind) {
    case ProjectFileKind::tex: return "tex";
    case ProjectFileKind::bib: return "bib";
    case ProjectFileKind::style: return "style";
    case ProjectFileKind::image: return "image";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::optional<ProjectFileKind> project_file_kind(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ProjectFileKind>, 14> kinds = {{
      {"tex", ProjectFileKind::tex},    {"ltx", ProjectFileKind::tex},
      {"bib", ProjectFileKind::bib},    {"sty", ProjectFileKind::style},
      {"cls", ProjectFileKind::style},  {"bst", ProjectFileKind::style},
      {"bbx", ProjectFileKind::style},  {"cbx", ProjectFileKind::style},
      {"png", ProjectFileKind::image},  {"jpg", ProjectFileKind::image},
      {"jpeg", ProjectFileKind::image}, {"pdf", ProjectFileKind::image},
      {"eps", ProjectFileKind::image},  {"svg", ProjectFileKind::image},
  }};
  const std::size_t dot = name.rfind('.');
  // A leading dot doesn't start an extension, so ".tex" has no kind.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // Only the text after the last dot counts: "plot.tex.pdf" is an image.
  std::string extension(name.substr(dot + 1));
  if (extension.empty() || !is_valid_utf8(extension)) return std::nullopt;
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [text, kind] : kinds) {
    if (text == extension) return kind;
  }
  return std::nullopt;
}

Json to_json(const ProjectFile& file) {
  return Json{{"path", file.path}, {"kind", project_file_kind_name(file.kind)}};
}

Json to_json(const ProjectInfo& info) {
  Json files = Json::array();
  for (const auto& file : info.files) files.push_back(to_json(file));
  // A project without a main file gets "root": null rather than no key.
  return Json{{"dir", info.dir},
              {"name", info.name},
              {"files", std::move(files)},
              {"root", info.root ? Json(*info.root) : Json(nullptr)}};
}

namespace {

// Lets unique_ptr close the stream on every return, including those in the middle of the listing.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Appends to `list` the files in `folder` and below. `prefix` is the folder's path relative to the
// project root, empty for the root itself, and `depth` grows by one per level.
std::error_code list_folder(const fs::path& folder, const std::string& prefix, unsigned depth,
                            std::vector<ProjectFile>& list) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) {
    // A subfolder that can't be opened is skipped; only a listing at depth 0 reports the error.
    if (depth > 0) return {};
    return {errno, std::system_category()};
  }
  // The listing's own entry types spare a status call per entry; file systems that don't
  // give them (DT_UNKNOWN) are asked per entry.
  std::vector<std::string> names;
  std::map<std::string, unsigned char> types;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
    types.emplace(name, entry->d_type);
  }
  // readdir gives no fixed order. Sorting makes the result repeatable, including which files fall
  // within the limit.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    // The limit covers the whole list, with entries from other folders and from before the call.
    // Reaching it counts as success, with the list cut short.
    if (list.size() >= project_file_limit) return {};
    if (name.starts_with('.') || name == "target" || name == "node_modules") continue;
    unsigned char type = types[name];
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (fstatat(dirfd(dir.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno, std::system_category()};
      // Whatever is neither folder nor regular file becomes DT_LNK, which both branches below pass
      // over, so links are neither listed nor entered.
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    if (type == DT_DIR) {
      // At the deepest level files are still listed, but subfolders aren't entered.
      if (depth < project_listing_depth) {
        if (auto error = list_folder(folder / name, relative, depth + 1, list)) return error;
      }
    } else if (type == DT_REG) {
      if (const auto kind = project_file_kind(name))
        list.push_back({to_utf8_lossy(relative), *kind});
    }
  }
  return {};
}

// Unicode white space, as UTF-8 sequences beyond ASCII.
constexpr std::array<std::string_view, 19> wide_spaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_start(std::string_view text) {
  while (!text.empty()) {
    if (is_ascii_space(text.front())) {
      text.remove_prefix(1);
      continue;
    }
    // Every sequence in `wide_spaces` starts with 0xC2 or higher, so a lower byte ends the
    // trimming without a search.
    if (static_cast<unsigned char>(text.front()) < 0xC2) break;
    const auto wide = std::find_if(wide_spaces.begin(), wide_spaces.end(),
                                   [&](std::string_view s) { return text.starts_with(s); });
    if (wide == wide_spaces.end()) break;
    text.remove_prefix(wide->size());
  }
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    if (is_ascii_space(text.back())) {
      text.remove_suffix(1);
      continue;
    }
    // The sequences all end in a byte of 0x80 or higher, so an ASCII character ends the trimming
    // here.
    if (static_cast<unsigned char>(text.back()) < 0x80) break;
    const auto wide = std::find_if(wide_spaces.begin(), wide_spaces.end(),
                                   [&](std::string_view s) { return text.ends_with(s); });
    if (wide == wide_spaces.end()) break;
    text.remove_suffix(wide->size());
  }
  return text;
}

// Consumes `word` from the front of `text`; on a mismatch `text` stays unchanged.
bool take(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// The value of a "% !TEX root = value" line, or nullopt for any other line.
std::optional<std::string_view> root_comment_value(std::string_view line) {
  // White space between the parts is optional and case matters: "%!TEX root=../main.tex" gives
  // "../main.tex", while "% !tex root = x" gives nullopt. Nothing after "=" gives empty text, not
  // nullopt.
  line = trim_start(line);
  if (!take(line, "%")) return std::nullopt;
  line = trim_start(line);
  if (!take(line, "!TEX")) return std::nullopt;
  line = trim_start(line);
  if (!take(line, "root")) return std::nullopt;
  line = trim_start(line);
  if (!take(line, "=")) return std::nullopt;
  return trim_end(trim_start(line));
}

bool is_class_line(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      // Skips the escaped character, so the percent sign in "\%" doesn't start a comment.
      ++i;
    } else if (line[i] == '%') {
      line = line.substr(0, i);
      break;
    }
  }
  // The command must come first on the line, after white space at most.
  return trim_start(line).starts_with("\\documentclass");
}

// The defaulted comparison goes through the fields in declaration order, so that order is the
// ranking: files named main, then fewer path parts, then shorter paths, then the path's text.
// "main.tex" (false, 1, 8) beats "thesis/main.tex" (false, 2, 15), which beats "a.tex" (true, 1,
// 5). Moving a field changes which file wins.
struct Candidate {
  bool not_main;
  std::size_t parts;
  std::size_t length;
  std::string path;

  auto operator<=>(const Candidate&) const = default;
};

Candidate candidate_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Only the last extension is removed, so "main.old.tex" has the stem "main.old" and doesn't
  // count as main.
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  return {stem != "main", static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1,
          path.size(), path};
}

// What one file contributes: nothing, the final answer through its root comment, or itself as a
// possible main file.
enum class Verdict { none, root, candidate };

// Environments whose lines are shown or skipped, never read: a \documentclass there is an
// example or a note, not the file's own class.
constexpr std::string_view kVerbatimEnvironments[] = {
    "verbatim", "verbatim*", "Verbatim", "Verbatim*", "BVerbatim", "LVerbatim", "lstlisting", "minted",
    "filecontents", "filecontents*", "comment", "alltt", "semiverbatim", "tcblisting", "codeexample",
};

// The verbatim-like environment a line opens and leaves open, or the empty text.
std::string_view opened_verbatim(std::string_view line) {
  std::string_view open;
  std::size_t at = 0;
  while ((at = line.find("\\begin{", at)) != std::string_view::npos) {
    // Steps over the seven characters of "\begin{" to the environment's name.
    at += 7;
    const std::size_t close = line.find('}', at);
    if (close == std::string_view::npos) break;
    const std::string_view name = line.substr(at, close - at);
    for (const auto known : kVerbatimEnvironments) {
      if (name != known) continue;
      const std::string end = "\\end{" + std::string(name) + "}";
      // Returns the table's own text, not a piece of `line`: the caller keeps it while its line
      // buffer is overwritten. An environment closed later on the same line doesn't count as open.
      if (line.find(end, close) == std::string_view::npos) open = known;
    }
    at = close;
  }
  return open;
}

// Lines of a file read through an 8 KiB buffer; a line ends at "\n", which is dropped with a
// "\r" before it.
class LineReader {
 public:
  explicit LineReader(const fs::path& path) : fd_(open_for_reading(path)) {}
  ~LineReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  bool opened() const { return fd_ >= 0; }

  // False at the end of the file or on a read error.
  bool next(std::string& line) {
    line.clear();
    while (true) {
      // On the first call the buffer is empty, so the search finds nothing and the code goes on to
      // read.
      const char* start = buffer_.data() + position_;
      const char* end = buffer_.data() + filled_;
      if (const char* newline = static_cast<const char*>(std::memchr(start, '\n', end - start))) {
        line.append(start, newline);
        position_ += static_cast<std::size_t>(newline - start) + 1;
        // Tested on the assembled line, so a "\r" that ended the previous buffer is dropped too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      // No newline in what is left: keep it and refill. A line can thus be longer than the buffer.
      line.append(start, end);
      position_ = filled_ = 0;
      ssize_t count;
      do {
        count = ::read(fd_, buffer_.data(), buffer_.size());
      } while (count < 0 && errno == EINTR);
      if (count < 0) return false;
      if (count == 0) {
        // A last line without "\n" is still returned, but a file ending in "\n" gives no extra
        // empty line.
        if (line.empty()) return false;
        if (line.back() == '\r') line.pop_back();
        return true;
      }
      filled_ = static_cast<std::size_t>(count);
    }
  }

 private:
  int fd_;
  std::array<char, 8192> buffer_{};
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

// Reads one tex file until a line decides; `root` is filled for a root comment that names a
// listed file.
Verdict examine(const fs::path& file, const std::string& path,
                const std::vector<ProjectFile>& files, std::string& root) {
  LineReader reader(file);
  if (!reader.opened()) return Verdict::none;
  std::string line;
  std::string_view verbatim;  // the environment the lines are inside of, if any
  bool skipped = false;       // inside \iffalse … \fi
  // At most 200 lines are read, and skipped lines count towards that.
  for (int count = 0; count < 200 && reader.next(line); ++count) {
    if (!is_valid_utf8(line)) return Verdict::none;
    // Tested before the \iffalse handling, so an \iffalse shown inside a verbatim environment
    // hides nothing.
    if (!verbatim.empty()) {
      if (line.find("\\end{" + std::string(verbatim) + "}") != std::string::npos) verbatim = {};
      continue;
    }
    if (skipped) {
      if (trim_start(line).starts_with("\\fi")) skipped = false;
      continue;
    }
    if (trim_start(line).starts_with("\\iffalse")) {
      skipped = true;
      continue;
    }
    verbatim = opened_verbatim(line);
    // The line that opens the environment isn't examined any further.
    if (!verbatim.empty()) continue;
    if (const auto value = root_comment_value(line)) {
      const std::size_t slash = path.rfind('/');
      std::string joined(*value);
      // The value is relative to the commenting file's folder: "../main.tex" in "chapters/one.tex"
      // becomes "chapters/../main.tex" before normalizing.
      if (slash != std::string::npos && !value->starts_with('/'))
        joined = path.substr(0, slash) + "/" + joined;
      const auto normalized = normalize_relative_path(joined);
      if (!normalized) return Verdict::none;
      const bool listed = std::any_of(files.begin(), files.end(),
                                      [&](const ProjectFile& f) { return f.path == *normalized; });
      // A root comment naming an unlisted file rules this file out, even if a \documentclass
      // follows.
      if (!listed) return Verdict::none;
      root = *normalized;
      return Verdict::root;
    }
    if (is_class_line(line)) return Verdict::candidate;
  }
  return Verdict::none;
}

}  // namespace

std::error_code list_project_files(const fs::path& folder, const fs::path& root, unsigned depth,
                                   std::vector<ProjectFile>& list) {
  // Computed from the paths' text without touching the disk: "/p/ch" under "/p" gives "ch", and
  // the root itself gives ".", which becomes an empty prefix.
  const fs::path relative = folder.lexically_relative(root);
  std::string prefix = relative.empty() || relative == "." ? std::string() : relative.string();
  return list_folder(folder, prefix, depth, list);
}

std::optional<std::string> find_main_file(const fs::path& root,
                                          const std::vector<ProjectFile>& files) {
  std::vector<Candidate> candidates;
  for (const auto& file : files) {
    if (file.kind != ProjectFileKind::tex) continue;
    std::string named;
    switch (examine(root / file.path, file.path, files, named)) {
      // Ends the search even when earlier files were already collected as candidates.
      case Verdict::root: return named;
      case Verdict::candidate: candidates.push_back(candidate_of(file.path)); break;
      case Verdict::none: break;
    }
  }
  if (candidates.empty()) return std::nullopt;
  // The smallest candidate is the best ranked one.
  return std::min_element(candidates.begin(), candidates.end())->path;
}

}  // namespace vask
