// The changes of one file as hunks of numbered lines, parsed from git's unified diff output or
// built from a file that git does not track yet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/git/errors.hpp"
#include "core/git/runner.hpp"
#include "core/git/status.hpp"
#include "core/json/decode.hpp"

namespace vask::git {

// Lines collected per parse (and per file read from disk) before the rest is left out.
inline constexpr std::size_t kDiffLineCap = 20000;

enum class DiffLineKind : std::uint8_t { context, added, removed };

struct DiffLine {
  DiffLineKind kind = DiffLineKind::context;
  std::string text;
  std::optional<std::uint32_t> old_line;
  std::optional<std::uint32_t> new_line;
};

struct DiffHunk {
  std::uint32_t old_start = 0;
  std::uint32_t old_lines = 0;
  std::uint32_t new_start = 0;
  std::uint32_t new_lines = 0;
  std::vector<DiffLine> lines;
};

struct FileDiff {
  std::string path;
  std::optional<std::string> old_path;
  bool binary = false;
  bool truncated = false;
  std::vector<DiffHunk> hunks;
};

std::vector<FileDiff> parse_diff(std::string_view output);
std::string parse_diff_paths(std::string_view raw, std::string_view side_prefix);
std::pair<std::uint32_t, std::uint32_t> parse_hunk_range(std::string_view range);
Json file_diff_json(const FileDiff& diff);
std::string serialize_file_diff(const FileDiff& diff);

GitResult<FileDiff> file_as_added_diff(const std::filesystem::path& project, std::string_view path);
GitResult<FileDiff> git_diff(const GitContext& context, const Change& change);
GitResult<FileDiff> git_commit_diff(const GitContext& context, std::string_view rev, std::string_view path,
                                    const std::optional<std::string>& old_path);

}  // namespace vask::git
