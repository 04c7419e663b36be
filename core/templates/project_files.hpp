// Making a new project folder with its first files, and the small project reads that saving
// a template needs. Every command that creates a project goes through create_project_folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace vask {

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
// folder is already there. With `unique`, a taken name moves on to "{name} 2" ... "{name} 999".
// Returns the folder's canonical path when it can be worked out.
NewProjectResult<std::filesystem::path> create_project_folder(const std::filesystem::path& parent,
                                                              std::string_view name,
                                                              const std::vector<ProjectFileBytes>& files,
                                                              bool unique = false);

// Folders left out of a saved template: ".git", ".vask", "__MACOSX" and "_minted*".
bool template_skip_name(std::string_view name);

// The text of folder/path (capped, invalid UTF-8 replaced), or nullopt when it can't be read.
std::optional<std::string> read_project_text(const std::filesystem::path& folder, std::string_view path);

// The argument of the text's \documentclass.
std::optional<std::string> class_of_text(std::string_view text);

}  // namespace vask
