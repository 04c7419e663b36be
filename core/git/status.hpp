// The repository status of a project: branch, changed files, the operation in progress and who
// commits, read from git's porcelain output.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/errors.hpp"
#include "core/git/runner.hpp"
#include "core/json/decode.hpp"

namespace vask::git {

enum class ChangeKind { modified, added, deleted, renamed, untracked, conflicted };
std::string_view change_kind_name(ChangeKind kind);

struct Change {
  std::string path;                     // project-relative, "/"-separated
  std::optional<std::string> old_path;  // renames only
  ChangeKind kind = ChangeKind::modified;
  bool operator==(const Change&) const = default;
};

// For test failure output.
void PrintTo(const Change& change, std::ostream* out);

struct BranchState {
  std::optional<std::string> head;  // null when detached
  std::optional<std::string> oid;   // null before the first commit
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
};

enum class MergeOperation { merging, rebasing, other };

struct GitIdentity {
  std::optional<std::string> name;
  std::optional<std::string> email;
};

struct GitStatus {
  std::string root;
  std::string prefix;
  BranchState branch;
  std::vector<Change> changes;
  std::optional<MergeOperation> operation;
  std::optional<std::string> merging_branch;
  std::optional<std::string> merge_message;
  std::vector<std::string> resolved;
  std::vector<std::string> remotes;
  GitIdentity identity;
};

struct PorcelainStatus {
  BranchState branch;
  std::vector<Change> changes;
};

ChangeKind change_kind_from_xy(std::string_view xy);
PorcelainStatus parse_porcelain_status(std::string_view output, std::string_view prefix);
// A top-level path made relative to the project folder; nullopt when outside it or empty.
std::optional<std::string> project_relative(std::string_view path, std::string_view prefix);

GitResult<std::string> git_path(const GitContext& context, std::string_view name);
std::optional<std::string> merging_branch(std::string_view text);
std::string merge_message(std::string_view text);
GitResult<std::vector<std::string>> resolved_files(const GitContext& context, std::string_view prefix);
GitResult<GitIdentity> read_git_identity(const GitContext& context);
// nullopt outside a work tree.
GitResult<std::optional<GitStatus>> read_git_status(const GitContext& context);

Json change_json(const Change& change);
Json git_status_json(const GitStatus& status);

}  // namespace vask::git

namespace vask {
template <>
struct Decode<git::Change> {
  static git::Change from(const Json& value);
};
}  // namespace vask
