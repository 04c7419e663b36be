// Release versions in semantic-version order: which of two versions is newer. Build
// metadata after "+" never counts; a pre-release sorts before its release.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vask {

struct ReleaseVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // the dot-separated identifiers after "-"
};

// Strict MAJOR.MINOR.PATCH[-pre][+build]; nullopt for anything else (leading zeros too).
std::optional<ReleaseVersion> parse_version(std::string_view text);

// <0, 0 or >0 as `a` sorts before, with or after `b`.
int compare_versions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace vask
