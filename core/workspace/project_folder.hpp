// The project-folder check that most project commands begin with: the folder made canonical
// and confirmed to be a folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/base/result.hpp"

namespace vask {

// "{folder}: {error}" when the path can't be made canonical (with the path as given), or
// "{canonical path} isn't a folder." when it names no folder.
Result<std::filesystem::path> resolve_project_folder(std::string_view folder);

}  // namespace vask
