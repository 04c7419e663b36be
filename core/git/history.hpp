// The history of a project or of one file, one page at a time, and the content of a file as
// it was at a revision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/errors.hpp"
#include "core/git/runner.hpp"
#include "core/json/decode.hpp"

namespace vask::git {

inline constexpr std::uint64_t kLogPageLimit = 200;

struct CommitFile {
  std::string path;
  std::optional<std::string> old_path;
  std::optional<std::uint32_t> added;
  std::optional<std::uint32_t> removed;
};

struct GitCommit {
  std::string id;
  std::string short_id;
  std::string author;
  std::string email;
  std::uint64_t time = 0;  // milliseconds
  std::vector<std::string> parents;
  std::string summary;
  std::vector<CommitFile> files;
};

std::vector<GitCommit> parse_log_output(std::string_view output);
Json git_commit_json(const GitCommit& commit);

// `path` nullopt: the whole project.
GitResult<std::vector<GitCommit>> git_log(const GitContext& context, const std::optional<std::string>& path,
                                          std::uint64_t skip, std::uint64_t limit);
GitResult<std::string> show_file_at_revision(const GitContext& context, std::string_view rev, std::string_view path);
// nullopt when the content is not text.
GitResult<std::optional<std::string>> git_show_text(const GitContext& context, std::string_view rev,
                                                    std::string_view path);
GitUnitResult git_restore_file(const GitContext& context, std::string_view rev, std::string_view path,
                                 std::string_view target);

}  // namespace vask::git
