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
#include "core/templates/project_files.hpp"

namespace vask::app {

// One file to write into a new project; `bytes` wins over `contents` when present.
struct StarterFile {
  std::string path;  // relative to the new folder, "/" separated
  std::optional<std::vector<std::uint8_t>> bytes;
  std::string contents;

  std::vector<std::uint8_t> data() const;
};

using vask::NewProjectError;
using vask::NewProjectResult;
using vask::ProjectFileBytes;
using vask::is_valid_project_name;
using vask::make_folder_exclusive;
using vask::create_project_folder;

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
