// The project's listed files (sources, bibliographies, styles, images) and the choice of its
// main file, as a project opens or answers for its file list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json/decode.hpp"

namespace vask {

enum class ProjectFileKind { tex, bib, style, image };

std::string_view project_file_kind_name(ProjectFileKind kind);

// The kind of a file named `name`, from its extension (after the last "."; a leading dot does
// not count; ASCII case ignored); nullopt when it is no project file.
std::optional<ProjectFileKind> project_file_kind(std::string_view name);

struct ProjectFile {
  std::string path;  // relative to the project folder, "/" between names, valid UTF-8
  ProjectFileKind kind = ProjectFileKind::tex;

  bool operator==(const ProjectFile&) const = default;
};

// The reply of open_project.
struct ProjectInfo {
  std::string dir;  // canonical folder
  std::string name;
  std::vector<ProjectFile> files;
  std::optional<std::string> root;
};

Json to_json(const ProjectFile& file);
Json to_json(const ProjectInfo& info);

// Most files a listing holds, and how many folder levels below the project it enters.
inline constexpr std::size_t project_file_limit = 5000;
inline constexpr unsigned project_listing_depth = 8;

// Appends the project files under `folder` to `list`, depth first in the byte order of names,
// skipping hidden names, "target", "node_modules", links and other special entries, and
// stopping at project_file_limit files. Paths are written relative to `root`. Fails with the
// error of `folder` itself (at depth 0) or of an entry whose type can't be read; a sub-folder
// that can't be opened is left out so that one locked folder doesn't keep a project shut.
std::error_code list_project_files(const std::filesystem::path& folder,
                                   const std::filesystem::path& root, unsigned depth,
                                   std::vector<ProjectFile>& list);

// The main file among `files` (as listed for `root`): the first tex file whose TeX-root
// comment names a listed file, else the best file with a \documentclass line (stem "main",
// then fewer parts, shorter path, smaller bytes). Reads at most 200 lines of each tex file.
std::optional<std::string> find_main_file(const std::filesystem::path& root,
                                          const std::vector<ProjectFile>& files);

}  // namespace vask
