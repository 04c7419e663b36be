/*
 * Keeps the project's file list and the symbols of its sources. `refresh` walks the root, reuses
 * what it knows about unchanged files and scans the rest, then scans the open documents whose text
 * changed. `set_document` only stores text, so new symbols show up in `for_each_source` after the
 * next `refresh`. Both maps use lexically normalised paths as keys, which is how an open document
 * is matched with its file.
 */
#include "apps/desktop/binaries/texlab/project.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "core/base/file_io.hpp"

namespace vask::texlab {
namespace {

namespace fs = std::filesystem;

// Sources past this size are not scanned: they are not hand-written LaTeX, and keeping them
// would cost more memory than the whole index.
constexpr std::uintmax_t kLargestSource = 16u << 20;


FileSymbols scan(const fs::path& path, std::string_view text) {
  return is_bibtex(path) ? scan_bibtex(text) : scan_latex(text);
}

std::string lower_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension;
}

}  // namespace

bool is_bibtex(const fs::path& path) { return lower_extension(path) == ".bib"; }

bool is_source(const fs::path& path) {
  const auto extension = lower_extension(path);
  return extension == ".tex" || extension == ".ltx" || extension == ".sty" || extension == ".cls" ||
         extension == ".bib";
}

Project::Project(fs::path root) : root_(std::move(root)) {}

// Scanning waits for `refresh`, so a run of edits costs one scan, not one per keystroke.
void Project::set_document(const fs::path& path, std::string text) {
  auto& document = documents_[path.lexically_normal()];
  document.text = std::move(text);
  document.scanned = false;
}

std::optional<std::string> Project::text_of(const fs::path& path) const {
  if (auto it = documents_.find(path.lexically_normal()); it != documents_.end()) return it->second.text;
  return vask::read_file_if_readable(path);
}

void Project::refresh() {
  std::vector<ProjectFile> files;
  std::map<fs::path, Cached> cache;
  std::error_code error;
  // With the error_code forms a root that can't be read gives an empty listing instead of an
  // exception.
  fs::recursive_directory_iterator walk(root_, fs::directory_options::skip_permission_denied, error);
  for (auto end = fs::recursive_directory_iterator(); !error && walk != end; walk.increment(error)) {
    const auto& entry = *walk;
    const auto name = entry.path().filename().string();
    if (name.starts_with('.')) {
      // `continue` alone would skip just the folder's own entry; the walk would still go down into
      // it.
      if (entry.is_directory(error)) walk.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(error)) continue;
    const fs::path path = entry.path().lexically_normal();
    files.push_back({path, path.lexically_relative(root_).generic_string()});
    // The file is already listed above, so it can be offered as a path. Its symbols, if it is
    // open, come from the editor's text and not from disk.
    if (!is_source(path) || documents_.contains(path)) continue;
    const auto size = entry.file_size(error);
    const auto time = entry.last_write_time(error);
    if (error || size > kLargestSource) {
      error.clear();
      continue;
    }
    // Same size and time count as unchanged. The symbols are moved out of the old cache, which
    // leaves that entry hollow, so `cache_` must be replaced below.
    if (auto old = cache_.find(path); old != cache_.end() && old->second.size == size && old->second.time == time) {
      cache.emplace(path, std::move(old->second));
      continue;
    }
    // A file that can't be read gets no entry and is tried again at the next refresh.
    if (auto text = vask::read_file_if_readable(path)) cache.emplace(path, Cached{time, size, scan(path, *text)});
  }
  std::sort(files.begin(), files.end(), [](const ProjectFile& a, const ProjectFile& b) { return a.relative < b.relative; });
  // Both are replaced whole, so files that are gone from disk drop out here.
  files_ = std::move(files);
  cache_ = std::move(cache);
  for (auto& [path, document] : documents_) {
    // An open document without a source extension is never scanned, so `for_each_source` passes
    // over it.
    if (document.scanned || !is_source(path)) continue;
    document.symbols = scan(path, document.text);
    document.scanned = true;
  }
}

void Project::for_each_source(const std::function<void(const SourceFile&)>& visit) const {
  auto cached = cache_.begin();
  auto open = documents_.begin();
  // Both maps are ordered by path; merge them so the order is the same whether or not a file
  // is open.
  while (cached != cache_.end() || open != documents_.end()) {
    // With a.tex and c.tex cached and b.tex open, the visits run a, b, c.
    if (open == documents_.end() || (cached != cache_.end() && cached->first < open->first)) {
      visit({cached->first, &cached->second.symbols});
      ++cached;
    } else {
      if (open->second.scanned) visit({open->first, &open->second.symbols});
      ++open;
    }
  }
}

}  // namespace vask::texlab
