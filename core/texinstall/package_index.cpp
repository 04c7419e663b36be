/*
 * Maps run files to packages and packages to collections, and picks the package manager that an
 * install plan will use. plan_missing_packages ties it together: it chooses the source, loads the
 * index and hands both to plan_package_install. load_package_index finds a database, then answers
 * from a process-wide cache or parses the text through index_text and index_record. Both maps keep
 * the first entry for a key, so the order in which texts are indexed decides who wins. The cache
 * holds one index under a mutex, and callers share it through a pointer to const.
 */
#include "core/texinstall/package_index.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/texinstall/tlpdb_files.hpp"
#include "core/build/tex.hpp"
#include "core/build/toolchain.hpp"
#include "core/texinstall/package_catalog.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// Holds the last index loaded, not one per path. `path` is set whenever `loaded.index` is, so it
// may be dereferenced once the index is known to be non-null. `lock` guards all the other fields.
struct IndexCache {
  std::mutex lock;
  std::optional<fs::path> path;
  bool with_copy = false;
  LoadedIndex loaded;
};

IndexCache& index_cache() {
  static IndexCache cache;
  return cache;
}

// Folds A to Z only and ignores the locale; other bytes, including those of UTF-8 sequences, must
// match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Collects the record's lines first and writes to the index only at the end, when name and
// category are both known. The two vectors are scratch space that the caller passes in again for
// each record to save allocations; their views point into the database text.
void index_record(std::string_view record, PackageIndex& index, std::vector<std::string_view>& runfiles,
                  std::vector<std::string_view>& depends) {
  std::string_view name;
  bool collection = false;
  bool in_runfiles = false;
  runfiles.clear();
  depends.clear();
  std::size_t start = 0;
  while (start <= record.size()) {
    std::size_t end = record.find('\n', start);
    if (end == std::string_view::npos) end = record.size();
    std::string_view line = record.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
      in_runfiles = false;
      continue;
    }
    if (line.front() == ' ') {
      if (!in_runfiles) continue;
      std::string_view path = line.substr(1);
      path = path.substr(0, path.find(' '));
      const auto slash = path.rfind('/');
      const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
      // Keeps the file name with its extension and for any type of file, so a lookup needs
      // "bm.sty" and not "bm".
      if (!base.empty() && base != "." && base != ".." && is_valid_utf8(base)) runfiles.push_back(base);
      continue;
    }
    in_runfiles = line.size() >= 9 && line.starts_with("runfiles ");
    if (line.starts_with("name "))
      name = trim_ascii(line.substr(5));
    else if (line.starts_with("category "))
      collection = trim_ascii(line.substr(9)) == "Collection";
    else if (line.starts_with("depend "))
      depends.push_back(trim_ascii(line.substr(7)));
  }
  // Nothing has been added to the index yet, so a nameless or dotted record leaves no trace in it.
  if (name.empty() || name.find('.') != std::string_view::npos) return;
  const std::string package(name);
  // Files count for records of any category, while only a collection's depend lines fill the
  // second map. If "collection-x" has the line "depend bm", then collections["bm"] is
  // "collection-x" unless an earlier collection claimed it.
  for (const auto file : runfiles) index.files.try_emplace(std::string(file), package);
  if (collection)
    for (const auto depend : depends) index.collections.try_emplace(std::string(depend), package);
}

// Adds to whatever the index already holds, so it can be called for several texts in order of
// precedence.
void index_text(std::string_view text, PackageIndex& index) {
  // A real database lists a run file for every 250 bytes or so; growing the table costs more
  // than reading the text.
  index.files.reserve(index.files.size() + text.size() / 256);
  std::vector<std::string_view> runfiles, depends;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    index_record(text.substr(start, end - start), index, runfiles, depends);
    start = end + 2;
  }
}
}  // namespace

// Names that fail are dropped silently; the rest keep their order and any duplicates. "bm.sty"
// stays, while "a b.sty", "dir/bm.sty" and "-bm.sty" go.
std::vector<std::string> keep_package_file_names(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const auto& name : names) {
    if (name.empty() || name.front() == '-') continue;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
             c == '_';
    });
    if (plain) kept.push_back(name);
  }
  return kept;
}

// The TeX installation itself is tested before the system's words, so a TeX Live tree of its own
// on Debian gets TeX Live's manager and not Apt.
PackageSource choose_package_source(const fs::path& bin_dir, const std::vector<std::string>& words) {
  if (is_miktex(bin_dir)) return PackageSource::MiKTeX;
  // A whole path component must match: /opt/TeXLive/bin does, /opt/texlive-x/bin does not.
  for (const auto& component : bin_dir)
    if (equals_ignoring_ascii_case(component.native(), "texlive")) return PackageSource::TeXLiveManager;
  const auto has = [&](std::initializer_list<std::string_view> names) {
    for (const auto& word : words)
      for (const auto name : names)
        if (word == name) return true;
    return false;
  };
  // The words may name several systems at once; the first test that matches decides, whatever the
  // order of the words.
  if (has({"arch"})) return PackageSource::Pacman;
  if (has({"debian", "ubuntu"})) return PackageSource::Apt;
  if (has({"fedora", "rhel"})) return PackageSource::Dnf;
  if (has({"opensuse", "suse"})) return PackageSource::Zypper;
  return PackageSource::Unknown;
}

PackageIndex build_package_index(std::string_view text) {
  PackageIndex index;
  index_text(text, index);
  return index;
}

LoadedIndex load_package_index(const fs::path& bin_dir, const std::vector<fs::path>& fallbacks,
                               bool with_repository_copy) {
  std::vector<fs::path> candidates;
  if (auto beside = find_tlpdb(bin_dir)) candidates.push_back(std::move(*beside));
  candidates.insert(candidates.end(), fallbacks.begin(), fallbacks.end());
  std::optional<fs::path> database;
  // The first candidate that is a regular file is final. If it then can't be read or isn't UTF-8,
  // the result is empty and later candidates are not tried.
  for (const auto& candidate : candidates) {
    if (is_regular_file_following_links(candidate)) {
      database = candidate;
      break;
    }
  }
  if (!database) return {};

  IndexCache& cache = index_cache();
  {
    std::lock_guard hold(cache.lock);
    // The flag is part of the key because an index built with the copy also knows packages that
    // aren't installed.
    if (cache.loaded.index && cache.with_copy == with_repository_copy && same_path_components(*cache.path, *database))
      return cache.loaded;
  }
  // Reading and parsing happen without the lock, so a slow load doesn't block others. Two threads
  // may both build the same index; the later one to finish replaces the entry, and the earlier
  // result lives on through its shared pointer.
  const auto text = read_file_if_readable(*database);
  if (!text || !is_valid_utf8(*text)) return {};
  auto index = std::make_shared<PackageIndex>();
  index_text(*text, *index);
  bool partial = false;
  if (with_repository_copy) {
    // Assumes failure and is cleared only once the copy has been indexed, so a missing, unreadable
    // or non-UTF-8 copy all count as partial.
    partial = true;
    if (const auto copy = newest_repository_copy(database->parent_path())) {
      if (const auto copy_text = read_file_if_readable(*copy); copy_text && is_valid_utf8(*copy_text)) {
        index_text(*copy_text, *index);
        partial = false;
      }
    }
  }
  const LoadedIndex loaded{std::move(index), partial};
  std::lock_guard hold(cache.lock);
  cache.path = *database;
  cache.with_copy = with_repository_copy;
  cache.loaded = loaded;
  return loaded;
}

std::optional<MissingPackages> plan_missing_packages(const std::vector<std::string>& files,
                                                     const std::optional<fs::path>& bin_dir,
                                                     const InstallEnvironment& environment) {
  if (!bin_dir) return std::nullopt;
  std::vector<std::string> words;
  // Without readable text the words stay empty, and the source is Unknown unless the bin folder
  // alone settles it.
  if (environment.os_release && is_valid_utf8(*environment.os_release))
    words = parse_os_release(*environment.os_release);
  const PackageSource source = choose_package_source(*bin_dir, words);
  // Only TeX Live's own manager asks for the repository copy. The index may be null here and is
  // passed on as it is.
  const LoadedIndex loaded =
      load_package_index(*bin_dir, environment.index_fallbacks, source == PackageSource::TeXLiveManager);
  return plan_package_install(files, source, loaded.index, *bin_dir, environment.pkexec, loaded.partial);
}

nlohmann::ordered_json missing_packages_json(const MissingPackages& answer) {
  nlohmann::ordered_json out;
  out["packages"] = answer.packages;
  // Absent values are written as null, so the keys are present in every answer.
  out["command"] = answer.command ? nlohmann::ordered_json(*answer.command) : nlohmann::ordered_json(nullptr);
  out["installer"] = answer.installer ? install_plan_json(*answer.installer) : nlohmann::ordered_json(nullptr);
  out["unknown"] = answer.unknown;
  return out;
}

}  // namespace vask
