/*
 * Turns what git writes to standard error into a GitError, and a GitError into a sentence and
 * JSON. classify_git_failure tests for known phrases in a fixed order; text that matches none goes
 * through git_failure_text, which walks it with StderrMessageLines and keeps up to four lines as a
 * `failed` message. git_error_json combines the kind's name, the wording from git_error_message
 * and the file list. The phrases are English, so classification relies on git running with
 * LC_ALL=C, as git_child_environment arranges.
 */
#include "core/git/errors.hpp"

#include <algorithm>
#include <array>

#include "core/git/text.hpp"

namespace vask::git {
namespace {

constexpr std::string_view kGitHubHost = "github.com";
constexpr std::string_view kGitLabHost = "gitlab.com";
constexpr std::string_view kBitbucketHost = "bitbucket.org";

bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> pieces) {
  return std::any_of(pieces.begin(), pieces.end(), [&](std::string_view p) { return contains(text, p); });
}

// Paths that git lists, tab-indented, under a "would be overwritten/removed by" line.
std::vector<std::string> overwritten_files(std::string_view text) {
  // `open` holds only from a heading to the first line that isn't tab-indented, so tabbed text
  // elsewhere is not taken for a path. For a heading followed by "\tb.txt", "\ta.txt" and "Please
  // commit", the last line closes the list and the result is a.txt, b.txt.
  std::vector<std::string> files;
  bool open = false;
  for (std::string_view line : split(text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (contains(line, "would be overwritten by") || contains(line, "would be removed by")) {
      open = true;
      continue;
    }
    if (open && !line.empty() && line.front() == '\t') {
      files.emplace_back(trim(line));
    } else {
      open = false;
    }
  }
  // One output can hold several headings with the same path under them. unique removes only
  // neighbours, so the sort must come first.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

}  // namespace

std::string_view git_error_kind_name(GitErrorKind kind) {
  static constexpr std::array<std::string_view, 18> names = {
      "missing", "notRepository", "signIn", "offline", "remoteNotFound", "noRemote",
      "noUpstream", "detached", "rejected", "wouldOverwrite", "unresolved", "identity",
      "invalidBranch", "branchExists", "nothingToCommit", "busy", "cancelled", "failed"};
  // The enum value is the index, so the names must stay in the order of GitErrorKind:
  // would_overwrite is 9 and names[9] is "wouldOverwrite". A new kind needs its name at the same
  // position and a larger array.
  return names[static_cast<std::size_t>(kind)];
}

std::string git_host_name(const std::optional<std::string>& host) {
  // Capitalised to open a sentence; the offline message, which needs the name in mid-sentence,
  // handles an absent host itself. The comparisons below are exact, and other hosts appear as
  // given.
  if (!host) return "The server";
  if (*host == kGitHubHost) return "GitHub";
  if (*host == kGitLabHost) return "GitLab";
  if (*host == kBitbucketHost) return "Bitbucket";
  return *host;
}

std::string join_file_list(const std::vector<std::string>& files) {
  std::string out;
  // Names at most three files: five files a to e give "a, b, c and 2 more", three give "a, b, c",
  // and an empty list gives an empty string.
  const std::size_t shown = std::min<std::size_t>(files.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) out += ", ";
    out += files[i];
  }
  if (files.size() > 3) out += " and " + std::to_string(files.size() - 3) + " more";
  return out;
}

std::string git_error_message(const GitError& error) {
  switch (error.kind) {
    case GitErrorKind::missing:
      return "Vask couldn't find Git on this computer. Install the Xcode Command Line Tools by running "
             "xcode-select --install in Terminal, or install Git from " +
             std::string(kGitWebsite) + ", then try again.";
    case GitErrorKind::not_repository:
      return "This project isn't tracked with Git.";
    case GitErrorKind::sign_in:
      if (error.host && *error.host == kGitHubHost)
        return "GitHub rejected the sign-in. Set up the GitHub CLI (run gh auth login in Terminal) or an "
               "SSH key, then try again.";
      return git_host_name(error.host) +
             " rejected the sign-in. Make sure Git can sign in from Terminal, for example with an SSH key "
             "or a credential helper, then try again.";
    case GitErrorKind::offline:
      if (!error.host) return "Vask couldn't reach the server. Check your internet connection and try again.";
      return "Vask couldn't reach " + git_host_name(error.host) + ". Check your internet connection and try again.";
    case GitErrorKind::remote_not_found:
      return git_host_name(error.host) +
             " couldn't find this repository. Check the address, and that you're signed in with an "
             "account that can see it.";
    case GitErrorKind::no_remote:
      return "This project isn't connected to a server yet. Add the address of a repository, for example "
             "one on GitHub, to share it.";
    case GitErrorKind::no_upstream:
      return "The branch " + error.name + " isn't on the server yet. Publish it first.";
    case GitErrorKind::detached:
      return "You're looking at an older version, not a branch. Switch to a branch or create one first.";
    case GitErrorKind::rejected:
      return "The server has changes you don't have yet. Pull them first, then push again.";
    case GitErrorKind::would_overwrite:
      if (error.files.empty())
        return "Some of your uncommitted changes would be lost. Commit or discard them first, then try again.";
      return "Your uncommitted changes to " + join_file_list(error.files) +
             " would be lost. Commit or discard them first, then try again.";
    case GitErrorKind::unresolved:
      return join_file_list(error.files) + " still " + (error.files.size() == 1 ? "contains" : "contain") +
             " conflict markers. Keep the text you want in each place, delete the marker lines, then "
             "commit again.";
    case GitErrorKind::identity:
      return "Git needs your name and email before it can commit.";
    case GitErrorKind::invalid_branch:
      return error.name +
             " can't be used as a branch name. Use letters, numbers, dashes and slashes, without spaces.";
    case GitErrorKind::branch_exists:
      return "There's already a branch called " + error.name + ".";
    case GitErrorKind::nothing_to_commit:
      return "There are no changes to commit.";
    case GitErrorKind::busy:
      return "Another Git program is working on this project right now. Wait a moment and try again.";
    case GitErrorKind::cancelled:
      return "Cancelled.";
    case GitErrorKind::failed:
      return error.message;
  }
  return error.message;
}

Json git_error_json(const GitError& error) {
  Json files = Json::array();
  // Other kinds report an empty array even if `files` was filled.
  if (error.kind == GitErrorKind::would_overwrite || error.kind == GitErrorKind::unresolved)
    for (const auto& file : error.files) files.push_back(file);
  return Json{{"kind", git_error_kind_name(error.kind)}, {"message", git_error_message(error)}, {"files", files}};
}

std::optional<std::string_view> StderrMessageLines::next_stderr_message_line() {
  // A last line without a newline is still delivered, which is why `done_` exists beside `rest_`.
  // The returned views point into the text given to the constructor, so that text must outlive
  // them.
  while (!done_) {
    std::string_view line;
    const std::size_t at = rest_.find('\n');
    if (at == std::string_view::npos) {
      line = rest_;
      done_ = true;
    } else {
      line = rest_.substr(0, at);
      rest_.remove_prefix(at + 1);
    }
    line = trim(line);
    // Git redraws progress by returning to the start of the line, so a carriage return left inside
    // a trimmed line means progress rather than a message.
    if (line.empty() || line.starts_with("hint:") || line.find('\r') != std::string_view::npos) continue;
    // Repeated prefixes come off as well: "remote: remote: denied" becomes "denied".
    for (std::string_view prefix : {"fatal: ", "error: ", "remote: "})
      while (line.starts_with(prefix)) line.remove_prefix(prefix.size());
    return line;
  }
  return std::nullopt;
}

std::string git_failure_text(std::string_view stderr_text) {
  StderrMessageLines walker(stderr_text);
  std::string text;
  // For example, "fatal: bad revision\n" yields the single line "bad revision" and ends up as "Bad
  // revision."
  for (int taken = 0; taken < 4; ++taken) {
    auto line = walker.next_stderr_message_line();
    if (!line) break;
    if (taken) text += ' ';
    text += *line;
  }
  if (text.empty()) return "Git stopped without saying why.";
  // Only an ASCII letter is raised; the first byte of a multi-byte UTF-8 character stays as it is,
  // since changing it alone would corrupt the character.
  if (static_cast<unsigned char>(text[0]) < 0x80 && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  if (text.back() != '.') text += '.';
  return text;
}

GitError classify_git_failure(std::string_view stderr_text, const std::optional<std::string>& host) {
  // Only the matching uses the lowered copy. overwritten_files and git_failure_text get the
  // original text, because file names and messages must keep their case.
  const std::string lower = lower_ascii(stderr_text);
  const auto has = [&](std::string_view piece) { return contains(lower, piece); };
  if (has("index.lock") && has("file exists")) return GitError::of(GitErrorKind::busy);
  if (contains_any(lower, {"would be overwritten by", "would be removed by"}))
    return GitError::with_files(GitErrorKind::would_overwrite, overwritten_files(stderr_text));
  if (contains_any(lower, {"please tell me who you are", "author identity unknown", "empty ident name",
                           "unable to auto-detect email"}))
    return GitError::of(GitErrorKind::identity);
  if (contains_any(lower, {"[rejected]", "non-fast-forward", "fetch first", "updates were rejected"}))
    return GitError::of(GitErrorKind::rejected);
  auto with_host = [&](GitErrorKind kind) {
    GitError error = GitError::of(kind);
    error.host = host;
    return error;
  };
  // Tested before sign-in and connection trouble, because git adds "could not read from remote
  // repository" to several SSH failures. "Repository not found" followed by that line is therefore
  // remote_not_found, not offline.
  if ((has("repository") && has("not found")) || has("does not appear to be a git repository"))
    return with_host(GitErrorKind::remote_not_found);
  if (contains_any(lower, {"authentication failed", "could not read username", "could not read password",
                           "terminal prompts disabled", "permission denied (publickey",
                           "permission denied, please try again", "invalid username or password",
                           "access denied", "returned error: 401", "returned error: 403",
                           "host key verification failed", "support for password authentication was removed"}))
    return with_host(GitErrorKind::sign_in);
  // These phrases are the least specific, so they come after sign_in: output with both "unable to
  // access" and "returned error: 403" matches both lists and must count as a rejected sign-in.
  if (contains_any(lower, {"could not resolve host", "failed to connect", "connection timed out",
                           "operation timed out", "network is unreachable", "connection refused",
                           "no route to host", "unable to access", "could not read from remote repository"}))
    return with_host(GitErrorKind::offline);
  if (has("not a git repository")) return GitError::of(GitErrorKind::not_repository);
  return GitError::failed(git_failure_text(stderr_text));
}

}  // namespace vask::git
