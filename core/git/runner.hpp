// The Git runner: finds the git program, runs git children with the fixed set-up, and holds
// the shared state of the subsystem (the cached program and the cancel flag of a network run).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/errors.hpp"

namespace vask::git {

// The located program and the canonical project folder, the working folder of every run.
struct GitContext {
  std::filesystem::path program;
  std::filesystem::path dir;
  // Settings handed to every run through git's environment; they override every config file.
  std::vector<std::pair<std::string, std::string>> config = {};
};

struct GitOutput {
  std::string stdout_bytes;  // unchanged
  std::string stderr_text;   // decoded, invalid sequences replaced
  bool success = false;      // exited normally with status 0
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Shared by every Git command; any thread.
class GitRunner {
 public:
  // Canonicalises the project folder, finds git (cached program re-checked each call) and
  // refuses a repository whose work tree is moved away (check_work_tree).
  GitResult<GitContext> locate_git(std::string_view project);
  // Same search with a given PATH value (tests); nullopt means PATH is unset.
  GitResult<GitContext> locate_git(std::string_view project, const std::optional<std::string_view>& path_value);

  // Installs a fresh cancel flag for a network operation, or fails with `busy` while another
  // one runs. The caller sets the flag to true when its work ends.
  GitResult<CancelFlag> begin_network_operation();
  // git_cancel: sets the flag of the latest network operation, if any.
  void cancel();

  std::optional<std::filesystem::path> cached_program();

 private:
  std::mutex program_lock_;
  std::optional<std::filesystem::path> git_program_;
  std::mutex cancel_lock_;
  CancelFlag cancel_flag_;
};

// Candidate search over a PATH value and the fixed install paths; nullopt when none fits.
std::optional<std::filesystem::path> find_git_program(const std::optional<std::string_view>& path_value);

// Held by every local command for its whole work, so local git runs never overlap.
std::mutex& git_lock();

// A repository's configuration (core.worktree, a `.git` file) can put its work tree anywhere,
// and git would then write there. Fails unless the work tree is the folder that holds the
// `.git` entry git found from the project folder upwards, or there is no work tree at all.
GitUnitResult check_work_tree(const GitContext& context);

// Every run blocks the calling thread until git has exited: call it from a blocking worker,
// never from the main thread.
GitResult<GitOutput> run_git_output(const GitContext& context, const std::vector<std::string>& args);
// stdout on success, else the classified error (no host).
GitResult<std::string> run_git(const GitContext& context, const std::vector<std::string>& args);

// Starts every run at once and waits for all of them; for independent read-only queries whose
// answers are then judged one by one, in order, as if they had run one after another.
std::vector<GitResult<GitOutput>> run_git_outputs(const GitContext& context,
                                                  const std::vector<std::vector<std::string>>& runs);

// The judgements of run_git, git_config_get and list_remotes on an output already collected.
GitResult<std::string> strict_output(GitResult<GitOutput> output);
GitResult<std::optional<std::string>> config_value(GitResult<GitOutput> output);
GitResult<std::vector<std::string>> remote_names(GitResult<GitOutput> output);

// The context for the views the program reads on its own (status, diffs, history, versions):
// every filter driver the configuration names is emptied and made optional, so a repository
// from elsewhere runs none of its programs there. Options such as --no-textconv and
// --no-ext-diff stay with each command. Commands the user starts keep the plain context.
GitResult<GitContext> read_only_view(const GitContext& context);

// "--literal-pathspecs", args..., "--", paths...
std::vector<std::string> literal_pathspec_args(std::vector<std::string> args, const std::vector<std::string>& paths);

GitResult<bool> is_inside_work_tree(const GitContext& context);
GitResult<std::optional<std::string>> git_config_get(const GitContext& context, std::string_view key);
GitResult<std::string> head_commit(const GitContext& context);
GitResult<std::vector<std::string>> list_remotes(const GitContext& context);

}  // namespace vask::git
