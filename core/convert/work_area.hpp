// The conversion work area: the cache folder where imports and exports keep their copies, the
// names of its work folders, and the check every path coming back from the front end passes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vask {

enum class WorkFolderKind { staged, import, export_ };

// cache folder/convert; an empty cache folder means the shell could not name one.
Result<std::filesystem::path> convert_dir(const std::filesystem::path& cache_dir);

// kind-pid-n, such as staged-4242-0; `n` comes from the one counter all kinds share.
std::string work_folder_name(WorkFolderKind kind, std::uint64_t n);

inline constexpr std::string_view kStagingGoneText =
    "Vask's working copy of the import is gone. Start the import again.";
inline constexpr std::string_view kNotOwnCopyText = "Vask only works with its own copies here.";

// The canonical `path` when it lies strictly inside the canonical `root`; the caller uses the
// result from then on, so a link swapped in later cannot redirect it.
Result<std::filesystem::path> check_staging_path(const std::filesystem::path& root,
                                                 const std::filesystem::path& path);

}  // namespace vask
