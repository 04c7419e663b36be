// Whether a path inside the project folder leads out of it through a symbolic link, checked
// before a command reads or writes a file the page named.
#pragma once

#include <filesystem>

namespace vask::git {

// True when the nearest existing part of `path` (the path itself when it exists) resolves
// outside the canonical `project`, or cannot be resolved.
bool leads_outside(const std::filesystem::path& project, const std::filesystem::path& path);

}  // namespace vask::git
