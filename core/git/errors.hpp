// GitError: the failure of every Git operation, one of eighteen kinds with the little data its
// message needs, and the classification of git's own error output into those kinds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/decode.hpp"
#include "core/base/result.hpp"

namespace vask::git {

// The order is the kind's number.
enum class GitErrorKind {
  missing,
  not_repository,
  sign_in,
  offline,
  remote_not_found,
  no_remote,
  no_upstream,
  detached,
  rejected,
  would_overwrite,
  unresolved,
  identity,
  invalid_branch,
  branch_exists,
  nothing_to_commit,
  busy,
  cancelled,
  failed,
};

struct GitError {
  GitErrorKind kind = GitErrorKind::failed;
  std::optional<std::string> host;  // signIn, offline, remoteNotFound
  std::string name;                 // noUpstream (branch), invalidBranch, branchExists
  std::vector<std::string> files;   // wouldOverwrite, unresolved
  std::string message;              // failed

  static GitError of(GitErrorKind kind) { return GitError{kind, {}, {}, {}, {}}; }
  static GitError failed(std::string message) { return GitError{GitErrorKind::failed, {}, {}, {}, std::move(message)}; }
  static GitError named(GitErrorKind kind, std::string name) { return GitError{kind, {}, std::move(name), {}, {}}; }
  static GitError with_files(GitErrorKind kind, std::vector<std::string> files) {
    return GitError{kind, {}, {}, std::move(files), {}};
  }
};

template <class T>
using GitResult = Result<T, GitError>;
using GitUnitResult = Result<Unit, GitError>;

// The web site that the `missing` message sends the user to.
inline constexpr std::string_view kGitWebsite = "git-scm.com";

std::string_view git_error_kind_name(GitErrorKind kind);
std::string git_host_name(const std::optional<std::string>& host);
std::string join_file_list(const std::vector<std::string>& files);
std::string git_error_message(const GitError& error);
// {kind, message, files}; `files` is always present.
Json git_error_json(const GitError& error);

// Walks standard error and yields the lines worth showing to the user.
class StderrMessageLines {
 public:
  explicit StderrMessageLines(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next_stderr_message_line();

 private:
  std::string_view rest_;
  bool done_ = false;
};

std::string git_failure_text(std::string_view stderr_text);
GitError classify_git_failure(std::string_view stderr_text, const std::optional<std::string>& host = std::nullopt);

}  // namespace vask::git
