/*
 * Locates and names the conversion work folders, and confines paths to them by comparing canonical
 * forms.
 */
#include "core/convert/work_area.hpp"

#include <unistd.h>

#include <system_error>

#include "core/workspace/project_paths.hpp"

namespace vask {

namespace fs = std::filesystem;

Result<fs::path> convert_dir(const fs::path& cache_dir) {
  // Joining onto an empty path would give a relative "convert" in the current directory.
  if (cache_dir.empty()) return Result<fs::path>::failure("Vask couldn't find its cache folder.");
  return cache_dir / "convert";
}

std::string work_folder_name(WorkFolderKind kind, std::uint64_t n) {
  const char* name = kind == WorkFolderKind::staged ? "staged" : kind == WorkFolderKind::import ? "import" : "export";
  // The process id keeps names of running instances apart; `n` does so within one.
  return std::string(name) + "-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

Result<fs::path> check_staging_path(const fs::path& root, const fs::path& path) {
  std::error_code error;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return Result<fs::path>::failure(error.message());
  // canonical() fails for a path that doesn't exist, which is reported as the copy being gone.
  const fs::path canonical = fs::canonical(path, error);
  if (error) return Result<fs::path>::failure(std::string(kStagingGoneText));
  // The root itself is refused as well, along with whatever resolves outside it.
  if (canonical == canonical_root || !is_within(canonical, canonical_root))
    return Result<fs::path>::failure(std::string(kNotOwnCopyText));
  return canonical;
}

}  // namespace vask
