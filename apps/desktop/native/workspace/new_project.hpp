// Creating projects: a new project folder with its starter files, under a fresh numbered name
// when asked, and the folder move that brings staged files into a new project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/json/decode.hpp"
#include "core/base/result.hpp"

namespace vask::app {

// One file to write into a new project; `bytes` wins over `contents` when present.
struct StarterFile {
  std::string path;  // relative to the new folder, "/" separated
  std::optional<std::vector<std::uint8_t>> bytes;
  std::string contents;

  std::vector<std::uint8_t> data() const;
};

struct NewProjectError {
  enum class Kind { invalid_name, parent_missing, exists, bad_starter_path, file_system };
  Kind kind = Kind::invalid_name;
  std::string path;    // shown with invalid UTF-8 replaced
  std::string detail;  // the path error's text or the system's error text

  std::string message() const;
};

template <class T>
using NewProjectResult = Result<T, NewProjectError>;

// A path and the bytes to write there.
using ProjectFileBytes = std::pair<std::string, std::vector<std::uint8_t>>;

// After trimming white space: not empty, not "." or "..", no NUL, "/" or "\".
bool is_valid_project_name(std::string_view name);

// Creates the single folder `path` (0777 before the mask). False when something was already
// there.
NewProjectResult<bool> make_folder_exclusive(const std::filesystem::path& path);

// The project folder `parent`/{trimmed name} with its files; fails with `exists` when the
// folder is already there. Returns the folder's canonical path when it can be made.
NewProjectResult<std::filesystem::path> create_project_folder(const std::filesystem::path& parent,
                                                              std::string_view name,
                                                              const std::vector<ProjectFileBytes>& files);

// As create_project_folder; with `unique`, an existing folder moves on to "{name} 2" ...
// "{name} 999".
NewProjectResult<std::filesystem::path> create_project(const std::filesystem::path& parent,
                                                       std::string_view name,
                                                       const std::vector<ProjectFileBytes>& files,
                                                       bool unique);

// Moves the folder `from` to `to`: a rename, or, when that fails (another file system, a
// non-empty `to`), a copy of everything into `to`. The source is left for the caller to remove.
Status move_dir(const std::filesystem::path& from, const std::filesystem::path& to);

void register_new_project_commands(CommandTable& table);

}  // namespace vask::app

namespace vask {
template <>
struct Decode<app::StarterFile> {
  static app::StarterFile from(const Json& value);
};
}  // namespace vask
