/*
 * Runs git commands for branches and turns their output into values and JSON. A listing first asks
 * for the remotes, then for the refs, and parse_branch_list merges both into one ordered list.
 * Switching and merging pass the name through check_branch_name before git acts on it, as does
 * creating a branch. A merge hands its raw output to pull_outcome, which decides between success,
 * conflicts and a classified error.
 */
#include "core/git/branches.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/git/status.hpp"
#include "core/git/text.hpp"

namespace vask::git {
namespace {

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// Reads git's tracking text: "ahead 2, behind 1" sets 2 and 1, and "gone" means the upstream no
// longer exists. An empty text leaves the defaults, and an unreadable count becomes 0.
void read_tracking(std::string_view track, GitBranch& branch) {
  for (std::string_view piece : split(track, ", ")) {
    if (piece.starts_with("ahead ")) branch.ahead = parse_u32(piece.substr(6)).value_or(0);
    else if (piece.starts_with("behind ")) branch.behind = parse_u32(piece.substr(7)).value_or(0);
    else if (piece == "gone") branch.gone = true;
  }
}

}  // namespace

// Expects six NUL-separated fields per line in the order git_branches asks for: ref, HEAD mark,
// upstream, tracking, commit time and subject. Lines with fewer are skipped, as are refs outside
// heads and remotes.
std::vector<GitBranch> parse_branch_list(std::string_view output, const std::vector<std::string>& remotes) {
  // The fields below are views into this decoded copy, so it has to live through the loop; each
  // branch stores its own strings.
  const std::string text = decode_lossy(output);
  std::vector<GitBranch> local, remote;
  for (std::string_view line : lines(text)) {
    const auto fields = split_n(line, '\0', 6);
    if (fields.size() < 6) continue;
    GitBranch branch;
    const auto seconds = parse_u64(fields[4]);
    // Seconds become milliseconds. A time that is unreadable or would overflow when multiplied
    // becomes 0, which sorts as the oldest.
    branch.time = seconds && *seconds <= UINT64_MAX / 1000 ? *seconds * 1000 : 0;
    branch.summary = std::string(fields[5]);
    const std::string_view ref = fields[0];
    if (ref.starts_with("refs/heads/")) {
      branch.name = std::string(ref.substr(11));
      branch.current = fields[1] == "*";
      if (!fields[2].empty()) branch.upstream = std::string(fields[2]);
      read_tracking(fields[3], branch);
      local.push_back(std::move(branch));
    } else if (ref.starts_with("refs/remotes/")) {
      const std::string_view rest = ref.substr(13);
      const std::string* owner = nullptr;
      // Remote names may contain slashes, so the longest match wins: with remotes "team" and
      // "team/x", "team/x/main" is branch "main" of "team/x". The size check comes first, so the
      // index after the name is in range.
      for (const auto& name : remotes)
        if (rest.size() > name.size() && rest.starts_with(name) && rest[name.size()] == '/' &&
            (owner == nullptr || name.size() > owner->size()))
          owner = &name;
      if (owner == nullptr) continue;
      branch.name = std::string(rest.substr(owner->size() + 1));
      // A remote's HEAD is a pointer to its default branch, not a branch to offer.
      if (branch.name == "HEAD") continue;
      branch.remote = *owner;
      remote.push_back(std::move(branch));
    }
  }

  // These sets decide which remote branches add something to the list. They are filled from all
  // local branches before any remote one is tested.
  std::unordered_set<std::string> local_names, local_upstreams, kept;
  for (const auto& branch : local) {
    local_names.insert(branch.name);
    if (branch.upstream) local_upstreams.insert(*branch.upstream);
  }
  std::vector<GitBranch> remote_kept;
  for (auto& branch : remote) {
    // A remote branch is hidden if a local one has its name or tracks it: a local "fix" with
    // upstream "origin/bug" hides "bug" of origin.
    if (local_names.contains(branch.name) || local_upstreams.contains(*branch.remote + "/" + branch.name)) continue;
    // When several remotes have a branch of this name, the first one listed stays.
    if (!kept.insert(branch.name).second) continue;
    remote_kept.push_back(std::move(branch));
  }

  // The current branch leads, then the newest commits. Equal times keep git's order because the
  // sort is stable.
  std::stable_sort(local.begin(), local.end(), [](const GitBranch& a, const GitBranch& b) {
    if (a.current != b.current) return a.current;
    return a.time > b.time;
  });
  std::stable_sort(remote_kept.begin(), remote_kept.end(),
                   [](const GitBranch& a, const GitBranch& b) { return a.time > b.time; });
  // Remote branches follow all local ones, however recent they are.
  local.insert(local.end(), std::make_move_iterator(remote_kept.begin()), std::make_move_iterator(remote_kept.end()));
  return local;
}

Json git_branch_json(const GitBranch& branch) {
  return Json{{"name", branch.name},     {"current", branch.current}, {"remote", optional_json(branch.remote)},
              {"upstream", optional_json(branch.upstream)},           {"ahead", branch.ahead},
              {"behind", branch.behind}, {"gone", branch.gone},       {"time", branch.time},
              {"summary", branch.summary}};
}

Json pull_outcome_json(const PullOutcome& outcome) {
  switch (outcome.kind) {
    case PullOutcome::Kind::up_to_date: return Json{{"kind", "upToDate"}};
    case PullOutcome::Kind::merged: return Json{{"kind", "merged"}};
    case PullOutcome::Kind::conflicts: return Json{{"kind", "conflicts"}, {"files", outcome.files}};
  }
  // Reached only by a value outside the enumeration; the switch handles each named kind.
  return Json{{"kind", "merged"}};
}

GitUnitResult check_branch_name(const GitContext& context, std::string_view name) {
  const std::string trimmed(trim(name));
  // A leading dash is refused before git runs, since git could read the name as an option.
  if (trimmed.empty() || trimmed.starts_with('-')) return GitError::named(GitErrorKind::invalid_branch, trimmed);
  auto output = run_git_output(context, {"check-ref-format", "--branch", trimmed});
  if (!output) return output.error();
  // Git ran but rejected the name, which is different from the failure to run it handled above.
  if (!output->success) return GitError::named(GitErrorKind::invalid_branch, trimmed);
  return Unit{};
}

// Interprets a finished merge or pull. A failed command is not yet an error: if the status shows
// conflicted files, the outcome is a conflict with their paths.
GitResult<PullOutcome> pull_outcome(const GitContext& context, const GitOutput& output,
                                    const std::optional<std::string>& host) {
  const std::string out = decode_lossy(output.stdout_bytes);
  if (output.success) {
    // Git versions differ in the spelling, so both forms are looked for.
    const bool up_to_date = out.find("Already up to date") != std::string::npos ||
                            out.find("Already up-to-date") != std::string::npos;
    return PullOutcome{up_to_date ? PullOutcome::Kind::up_to_date : PullOutcome::Kind::merged, {}};
  }
  auto status = read_git_status(context);
  if (!status) return status.error();
  std::vector<std::string> conflicted;
  // The status itself may be absent, in which case no conflicts are gathered and the failure is
  // classified.
  if (*status)
    for (const auto& change : (*status)->changes)
      if (change.kind == ChangeKind::conflicted) conflicted.push_back(change.path);
  if (!conflicted.empty()) return PullOutcome{PullOutcome::Kind::conflicts, std::move(conflicted)};
  // Git writes some merge messages to standard output, so both streams go into the classification.
  return classify_git_failure(output.stderr_text + "\n" + out, host);
}

GitResult<std::vector<GitBranch>> git_branches(const GitContext& context) {
  // The remotes are needed first, because a ref such as "team/x/main" doesn't show where the
  // remote's name ends.
  auto remotes = list_remotes(context);
  if (!remotes) return remotes.error();
  // "%00" prints a NUL, which can't occur in ref names or subjects, so the fields split without
  // ambiguity. Their order must match the indexes in parse_branch_list.
  auto output = run_git(context, {"for-each-ref",
                                  "--format=%(refname)%00%(HEAD)%00%(upstream:short)%00%(upstream:track,nobracket)%00%("
                                  "committerdate:unix)%00%(contents:subject)",
                                  "refs/heads", "refs/remotes"});
  if (!output) return output.error();
  return parse_branch_list(*output, *remotes);
}

GitUnitResult git_create_branch(const GitContext& context, std::string_view name) {
  const std::string trimmed(trim(name));
  if (auto checked = check_branch_name(context, trimmed); !checked) return checked.error();
  // With --verify the full ref name must match exactly, so a tag of the same name doesn't count.
  // Asking first lets an existing branch be reported as branch_exists.
  auto exists = run_git_output(context, {"show-ref", "--verify", "--quiet", "refs/heads/" + trimmed});
  if (!exists) return exists.error();
  if (exists->success) return GitError::named(GitErrorKind::branch_exists, trimmed);
  auto switched = run_git(context, {"switch", "--quiet", "--create", trimmed});
  if (!switched) return switched.error();
  return Unit{};
}

// With a remote, git creates a local branch that tracks the remote one and switches to it. Without
// one, --no-guess limits the switch to an existing local branch; otherwise git might create one
// from a remote branch of that name.
GitUnitResult git_switch(const GitContext& context, std::string_view name, const std::optional<std::string>& remote) {
  if (auto checked = check_branch_name(context, name); !checked) return checked.error();
  // The remote comes from the page; after --end-of-options it can never read as an option.
  std::vector<std::string> args =
      remote ? std::vector<std::string>{"switch", "--quiet", "--track", "--end-of-options", *remote + "/" + std::string(name)}
             : std::vector<std::string>{"switch", "--quiet", "--no-guess", std::string(name)};
  auto output = run_git_output(context, args);
  if (!output) return output.error();
  if (!output->success) return classify_git_failure(output->stderr_text);
  return Unit{};
}

GitResult<PullOutcome> git_merge(const GitContext& context, std::string_view name) {
  if (auto checked = check_branch_name(context, name); !checked) return checked.error();
  // --no-edit accepts the prepared merge message, so git doesn't open an editor and wait.
  auto output = run_git_output(context, {"merge", "--no-edit", "--no-stat", std::string(name)});
  if (!output) return output.error();
  // The merge contacts no server, so there is no host to pass on for the error.
  return pull_outcome(context, *output, std::nullopt);
}

}  // namespace vask::git
