// The update manifest the server answers: the newest version, its notes and date, and one
// package with its signature per platform. Only this machine's platform key is looked at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vask {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct AvailableUpdate {
  std::string version;
  std::string current_version;
  std::string date;   // pub_date, empty when the manifest has none
  std::string notes;
  std::string url;        // the package
  std::string signature;  // Base64 of its minisign signature file
};

// The update the manifest offers over `current_version`, or nullopt when its version isn't
// newer. A manifest that can't be read fails with a text naming the manifest.
Result<std::optional<AvailableUpdate>> read_update_manifest(std::string_view text, std::string_view current_version,
                                                            std::string_view platform = kUpdatePlatform);

}  // namespace vask
