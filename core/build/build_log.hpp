// The TeX log of a build as the program holds it: at most a bounded excerpt of the file, so a
// document that writes without end can't fill the memory, decoded as UTF-8 with replacement
// characters, since engines write the bytes of 8-bit fonts into it unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vask {

// Bytes of a log the program reads at most: its first and its last half.
inline constexpr std::uint64_t kLogExcerptLimit = 8u << 20;

struct BuildLog {
  std::string text;  // empty when the file is missing or can't be read
  bool cut = false;  // part of the middle was left out; `text` says where
};

// Reads `path` once. A cut log keeps whole lines around a line that says how much is missing.
BuildLog read_build_log(const std::filesystem::path& path, std::uint64_t limit = kLogExcerptLimit);

}  // namespace vask
