// Temporaries of saves that a crash cut short: found beside the project's files when the
// project opens, and removed so that neither the folder nor Git keeps listing them.
#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

#include "core/workspace/project_files.hpp"

namespace vask {

// A save in progress in another window is younger than this and is left alone.
inline constexpr std::chrono::seconds stale_temporary_age{10};

// Removes the regular files named like a save's temporary (".{name}.saving", links never
// followed) that were last changed more than `age` ago, in the project's top folder and in
// every folder that holds one of `files` (a listing of `root`). Returns how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& root, const std::vector<ProjectFile>& files,
                                     std::chrono::seconds age = stale_temporary_age);

}  // namespace vask
