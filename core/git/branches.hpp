// Branches of a project's repository: the listing, creating, switching, merging, and the
// outcome of a merge or pull.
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

struct GitBranch {
  std::string name;
  bool current = false;
  std::optional<std::string> remote;
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool gone = false;
  std::uint64_t time = 0;  // milliseconds
  std::string summary;
};

struct PullOutcome {
  enum class Kind { up_to_date, merged, conflicts };
  Kind kind = Kind::up_to_date;
  std::vector<std::string> files;  // conflicts
};

// The listing from for-each-ref output, given the configured remotes.
std::vector<GitBranch> parse_branch_list(std::string_view output, const std::vector<std::string>& remotes);
Json git_branch_json(const GitBranch& branch);
Json pull_outcome_json(const PullOutcome& outcome);

GitUnitResult check_branch_name(const GitContext& context, std::string_view name);
GitResult<PullOutcome> pull_outcome(const GitContext& context, const GitOutput& output,
                                    const std::optional<std::string>& host);

GitResult<std::vector<GitBranch>> git_branches(const GitContext& context);
GitUnitResult git_create_branch(const GitContext& context, std::string_view name);
GitUnitResult git_switch(const GitContext& context, std::string_view name, const std::optional<std::string>& remote);
GitResult<PullOutcome> git_merge(const GitContext& context, std::string_view name);

}  // namespace vask::git
