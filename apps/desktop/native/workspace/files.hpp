// The file commands of the open project: listing, the tree, previews, creating, renaming,
// the desktop trash and the file manager, and the imports of dropped files and figures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/base/result.hpp"

namespace vask::app {

// Nothing, or why the last name of `path` can't name a new item: "The name is empty." or
// "\"{name}\" contains a character that isn't allowed in file names.".
std::optional<std::string> check_new_name(const std::filesystem::path& path);
// The same check of a bare name.
std::optional<std::string> check_name(std::string_view name);

// Renames `from` to `to` unless something is at `to`, checked by the system in the same step
// (EEXIST then), so nothing that appeared there meanwhile is replaced. 0 or the errno.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// A change of letter case only, where `to` names `from` itself; 0 or the errno.
int rename_case_only(const std::filesystem::path& from, const std::filesystem::path& to);

// The path relative to the project with "/" separators; the path as it is (in the same form)
// when it doesn't lie in the project.
std::string display_relative_path(const std::filesystem::path& project, const std::filesystem::path& path);
// "{path} already exists." with the path shown as display_relative_path does.
std::string already_exists_text(const std::filesystem::path& project, const std::filesystem::path& path);

// Checks `path` against the canonical project folder and moves the item to the user's trash;
// the message of the refusal or of the trash's failure otherwise. Never deletes the item.
Status trash_project_item(const std::filesystem::path& project, std::string_view path);

// Asks the desktop's file manager to show `item`, or the desktop portal to open its folder
// when there is no file manager to ask. Blocks until the desktop answered.
Status reveal_item(const std::filesystem::path& item);

struct FigureName {
  std::string stem;       // cleaned to letters, digits, "-" and "_"
  std::string extension;  // lower case
};
// The figure name a dropped picture is written under; nullopt when its extension isn't one
// LaTeX can include (png, jpg, jpeg, pdf, eps, svg).
std::optional<FigureName> figure_name(std::string_view name);

// Writes `bytes` into `folder` (created when missing) under "{stem}.{extension}", else
// "{stem}-2.{extension}" and so on, never replacing a file. Returns the project path written.
Result<std::string> write_unique_file(const std::filesystem::path& project, const std::filesystem::path& folder,
                                      std::string_view stem, std::string_view extension,
                                      const std::vector<std::uint8_t>& bytes);

void register_files_commands(CommandTable& table);

}  // namespace vask::app
