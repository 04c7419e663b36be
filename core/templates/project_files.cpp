/*
 * Creates a project folder together with its first files, and reads the few things a saved
 * template needs from an existing project. Creation checks the name, the parent and each starter
 * path before it touches the disk, then claims a folder, writes the files and answers the resolved
 * path. Failures travel as a NewProjectError, whose parts are turned into a sentence only when
 * message() is called. The reading helpers answer nullopt instead of an error.
 */
#include "core/templates/project_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/templates/helpers.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {
namespace fs = std::filesystem;
namespace {

std::string shown(const fs::path& path) { return to_utf8_lossy(path.native()); }

NewProjectError file_system_error(const fs::path& path, int error_number) {
  return {NewProjectError::Kind::file_system, shown(path), os_error_text(error_number)};
}

// By the time this runs the project is complete, so a failed realpath falls back to the path as
// built instead of turning success into an error.
fs::path canonical_or_built(const fs::path& folder) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
  return real ? fs::path(real.get()) : folder;
}

}  // namespace

std::string NewProjectError::message() const {
  switch (kind) {
    case Kind::invalid_name: return "A project name can't be empty or contain a slash.";
    case Kind::parent_missing: return path + " doesn't exist.";
    case Kind::exists: return path + " already exists. Pick another name.";
    case Kind::bad_starter_path:
    case Kind::file_system: return path + ": " + detail;
  }
  return detail;
}

bool is_valid_project_name(std::string_view name) {
  const std::string_view trimmed = trim_whitespace(name);
  // The explicit length 3 keeps the leading NUL in the search set; without it the literal would
  // end there and nothing would be searched for.
  return !trimmed.empty() && trimmed != "." && trimmed != ".." &&
         trimmed.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

NewProjectResult<bool> make_folder_exclusive(const fs::path& path) {
  // mkdir tests and creates in one step, so two callers can't both claim a folder. EEXIST also
  // covers a file or link of that name.
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  return file_system_error(path, errno);
}

NewProjectResult<fs::path> create_project_folder(const fs::path& parent, std::string_view name,
                                                 const std::vector<ProjectFileBytes>& files, bool unique) {
  if (!is_valid_project_name(name)) return NewProjectError{NewProjectError::Kind::invalid_name, "", ""};
  struct stat info {};
  if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return NewProjectError{NewProjectError::Kind::parent_missing, shown(parent), ""};

  // Holds normalized paths with pointers to the caller's bytes, which avoids copying contents;
  // files must stay unchanged until the writes are done.
  std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> targets;
  for (const auto& [path, bytes] : files) {
    auto normalized = normalize_relative_path(path);
    if (!normalized)
      return NewProjectError{NewProjectError::Kind::bad_starter_path, to_utf8_lossy(path),
                             std::string(project_path_error_text(normalized.error()))};
    targets.emplace_back(std::move(*normalized), &bytes);
  }

  const std::string trimmed(trim_whitespace(name));
  const fs::path first = parent / trimmed;
  std::optional<fs::path> folder;
  // For "Paper" the attempts are "Paper", "Paper 2" and so on up to "Paper 999"; without unique
  // there is just the first. Only a taken name moves on, as other errors return at once.
  for (int n = 1; n <= (unique ? 999 : 1); ++n) {
    const fs::path attempt = n == 1 ? first : parent / (trimmed + " " + std::to_string(n));
    auto made = make_folder_exclusive(attempt);
    if (!made) return made.error();
    if (*made) {
      folder = attempt;
      break;
    }
  }
  if (!folder) return NewProjectError{NewProjectError::Kind::exists, shown(first), ""};

  for (const auto& [relative, bytes] : targets) {
    const fs::path target = *folder / relative;
    std::error_code error;
    // Folders that already exist are not an error here, so several files can share one.
    fs::create_directories(target.parent_path(), error);
    if (error) return file_system_error(target.parent_path(), error.value());
    const std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (int failure = write_whole_file(target, data)) return file_system_error(target, failure);
  }
  return canonical_or_built(*folder);
}

bool template_skip_name(std::string_view name) {
  return name == ".git" || name == ".vask" || name == "__MACOSX" || name.starts_with("_minted");
}

std::optional<std::string> read_project_text(const fs::path& folder, std::string_view path) {
  // The reason for a failed read is dropped, so callers can treat an unreadable file like one that
  // tells them nothing.
  auto text = read_text_capped(folder / fs::path(std::string(path)));
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> class_of_text(std::string_view text) { return read_documentclass(text); }

}  // namespace vask
