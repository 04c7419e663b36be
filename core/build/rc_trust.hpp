// A project's own latexmk rc file and the user's trust in it. An rc file is Perl, so it runs
// only once the user has trusted that very file: trust names its path and the SHA-256 of its
// bytes, and a changed file asks again. The list lives in the application's configuration
// folder, out of the page's reach.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vask {

// The largest rc file that is shown and judged; a longer one is never run.
inline constexpr std::uint64_t kProjectRcLimit = 256 * 1024;

struct ProjectRc {
  std::string name;             // "latexmkrc" or ".latexmkrc"
  std::filesystem::path path;   // in the main file's folder
  std::optional<std::string> text;  // null when it isn't a regular file, is a link or is too long
  std::string digest;           // SHA-256 of `text`, lowercase hex; empty without text
};

// The rc file latexmk would read in `folder`, read once, so that what is judged is what runs.
std::optional<ProjectRc> read_project_rc(const std::filesystem::path& folder);

// `store` holds one line per trusted file: the digest, a tab, the file's path.
bool rc_trusted(const std::filesystem::path& store, const ProjectRc& rc);
// Adds `rc` to the store, replacing an older digest of the same path.
Result<Unit> trust_rc(const std::filesystem::path& store, const ProjectRc& rc);

// The store's place in the application's configuration folder.
std::filesystem::path rc_trust_store(const std::filesystem::path& config_dir);

}  // namespace vask
