// The updater's three steps over one configuration: ask the manifest whether a newer version
// exists, download its package into a staging file and check the signature there, and
// install the checked package over the installed files.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/result.hpp"
#include "core/update/config.hpp"
#include "core/update/fetch.hpp"
#include "core/update/manifest.hpp"

namespace vask {

// No update when the server answers 204 or a version that isn't newer than `current_version`.
Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterConfig& config, std::string_view current_version,
                                                        std::chrono::milliseconds timeout);

// Downloads the package to `package` and checks it against the configuration's key; a
// package that fails the check is removed.
Status download_update(const UpdaterConfig& config, const AvailableUpdate& update, const std::filesystem::path& package,
                       const DownloadEvents& events);

// Unpacks `package` inside `staging` and renames its files over those in `install`.
Status install_update(const std::filesystem::path& package, const std::filesystem::path& staging,
                      const std::filesystem::path& install);

}  // namespace vask
