/*
 * Runs git to commit chosen files, put a project under Git, store an identity and throw away one
 * file's change, and turns failures into GitError values. A commit first reads the status and
 * refuses on any problem it finds there, then updates the index, then commits. ConflictMarkerFiles
 * feeds that check by reading conflicted files one at a time. Setting up a repository ends with a
 * first commit, so the ignore file and identity have to be in place before it.
 */
#include "core/git/commits.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/base/file_io.hpp"
#include "core/git/process.hpp"
#include "core/git/text.hpp"

namespace vask::git {
namespace {

constexpr std::string_view kIgnoredPatterns[] = {
    ".vask/", ".DS_Store", "*.aux",   "*.bbl",         "*.bcf",         "*.blg",           "*.dvi",
    "*.fdb_latexmk", "*.fls", "*.idx", "*.ilg",       "*.ind",         "*.lof",           "*.log",
    "*.lot",  "*.nav",     "*.out",   "*.run.xml",     "*.snm",         "*.synctex",       "*.synctex.gz",
    "*.synctex(busy)", "*.toc", "*.vrb", "*.xdv",      "*-blx.bib",     "_minted*/"};

constexpr std::string_view kNameAndEmail = "Enter your name and an email address.";

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Looks at the entry itself, so a symbolic link whose target is missing still counts as present.
// Any lstat failure counts as absent.
bool present_without_following(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The size test has to come first, since begin() + 7 is out of range on a shorter line. A run of
// eight also passes.
bool seven_of(std::string_view line, char c) {
  return line.size() >= 7 && std::all_of(line.begin(), line.begin() + 7, [c](char x) { return x == c; });
}

}  // namespace

// Needs an opening marker line with a closing one somewhere after it; the ======= line plays no
// part. A lone ">>>>>>> x" gives false, while "<<<<<<< a", "b", ">>>>>>> c" gives true at the
// third line.
bool holds_conflict_markers(std::string_view text) {
  bool open = false;
  for (std::string_view line : lines(text)) {
    if (line.size() < 7) continue;
    if (seven_of(line, '<')) open = true;
    else if (open && seven_of(line, '>')) return true;
  }
  return false;
}

// Each call resumes after the last candidate looked at, because index_ moves on before any test
// can skip the file. Once the list is used up, further calls keep returning nullopt. The object
// holds only references, so context, candidates and paths must outlive it.
std::optional<std::string> ConflictMarkerFiles::next() {
  while (index_ < candidates_.size()) {
    const Change& candidate = candidates_[index_++];
    if (!contains(paths_, candidate.path)) continue;
    auto bytes = read_file_if_readable(context_.dir / candidate.path);
    // A conflicted file that can't be read, for instance one deleted on disk, is passed over and
    // does not block the commit.
    if (!bytes) continue;
    if (holds_conflict_markers(decode_lossy(*bytes))) return candidate.path;
  }
  return std::nullopt;
}

std::string gitignore_text(const std::optional<std::string>& pdf_name) {
  std::string text;
  for (std::string_view pattern : kIgnoredPatterns) {
    text += pattern;
    text += '\n';
  }
  // The leading slash ties the pattern to the folder of the .gitignore: "main.pdf" becomes
  // "/main.pdf", which leaves figures/main.pdf trackable.
  if (pdf_name) text += "/" + *pdf_name + "\n";
  return text;
}

// All refusals come before the first command that changes the index, so a refused commit stages
// nothing. If a later step fails, whatever was staged by then stays staged.
GitResult<std::string> git_commit(const GitContext& context, std::string_view message,
                                  const std::vector<std::string>& paths) {
  const std::string trimmed(trim(message));
  if (trimmed.empty()) return GitError::failed("Write a short description of what you changed.");
  auto read = read_git_status(context);
  if (!read) return read.error();
  // The outer result reports a failed status read; an empty inner value means there is no
  // repository.
  if (!*read) return GitError::of(GitErrorKind::not_repository);
  const GitStatus& status = **read;
  if (!status.identity.name || !status.identity.email) return GitError::of(GitErrorKind::identity);

  std::vector<Change> conflicted;
  for (const auto& change : status.changes)
    if (change.kind == ChangeKind::conflicted) conflicted.push_back(change);
  const bool merging = status.operation == MergeOperation::merging;
  if (merging) {
    // Git rejects a commit limited to certain paths while a merge is open, so the merge commit
    // takes the whole index. Every conflicted path must therefore be among the chosen ones.
    std::vector<std::string> left_out;
    for (const auto& change : conflicted)
      if (!contains(paths, change.path)) left_out.push_back(change.path);
    if (!left_out.empty())
      return GitError::failed("Finishing a merge commits every file. Include " + join_file_list(left_out) + " as well.");
  }
  std::vector<std::string> marked;
  // Only conflicted files are searched, so an ordinary file that quotes marker lines can still be
  // committed.
  ConflictMarkerFiles markers(context, conflicted, paths);
  while (auto path = markers.next()) marked.push_back(std::move(*path));
  if (!marked.empty()) return GitError::with_files(GitErrorKind::unresolved, std::move(marked));

  // Built from the status, so a chosen path without a change drops out here. A rename adds both
  // names: for old.tex renamed to new.tex, the removal of old.tex goes into the same commit.
  std::vector<std::string> selection;
  for (const auto& change : status.changes) {
    if (!contains(paths, change.path)) continue;
    selection.push_back(change.path);
    if (change.old_path) selection.push_back(*change.old_path);
  }
  // A merge may go on with nothing selected, since its commit records the second parent even when
  // no file is left to change.
  if (!merging && selection.empty()) return GitError::of(GitErrorKind::nothing_to_commit);

  // `git add` fails on a path found neither on disk nor in the index, such as a deletion that is
  // already staged. Missing paths go through `git rm --cached --ignore-unmatch`, which accepts
  // that case.
  std::vector<std::string> present, gone;
  for (const auto& path : selection) (present_without_following(context.dir / path) ? present : gone).push_back(path);
  if (!present.empty())
    if (auto added = run_git(context, literal_pathspec_args({"add", "--all"}, present)); !added) return added.error();
  if (!gone.empty())
    if (auto removed = run_git(context, literal_pathspec_args({"rm", "--cached", "--quiet", "--ignore-unmatch", "-r"}, gone));
        !removed)
      return removed.error();

  // Outside a merge, --only commits just the selection and leaves other staged changes out of it.
  // --cleanup=strip also drops comment lines from the message, by default those that start with #.
  auto committed =
      merging ? run_git_output(context, {"commit", "--quiet", "--cleanup=strip", "-m", trimmed})
              : run_git_output(context,
                               literal_pathspec_args({"commit", "--quiet", "--cleanup=strip", "--only", "-m", trimmed}, selection));
  if (!committed) return committed.error();
  if (!committed->success) {
    // Git prints "nothing to commit" on standard output and real errors on standard error, so both
    // are searched.
    const std::string text = committed->stderr_text + "\n" + decode_lossy(committed->stdout_bytes);
    if (text.find("nothing to commit") != std::string::npos || text.find("no changes added") != std::string::npos)
      return GitError::of(GitErrorKind::nothing_to_commit);
    return classify_git_failure(text);
  }
  return head_commit(context);
}

// Without --global, `git config` writes to the repository's own settings, so the repository must
// already exist. The name is written first and stays if writing the email fails.
GitUnitResult set_git_identity(const GitContext& context, std::string_view name, std::string_view email) {
  const std::string trimmed_name(trim(name));
  const std::string trimmed_email(trim(email));
  if (trimmed_name.empty() || trimmed_email.find('@') == std::string::npos) return GitError::failed(std::string(kNameAndEmail));
  if (auto set = run_git(context, {"config", "user.name", trimmed_name}); !set) return set.error();
  if (auto set = run_git(context, {"config", "user.email", trimmed_email}); !set) return set.error();
  return Unit{};
}

GitUnitResult git_init(const GitContext& context, const std::optional<std::string>& ignore_pdf,
                         const std::optional<std::string>& name, const std::optional<std::string>& email,
                         std::string_view message) {
  // Only a complete pair counts. A name without an email, or the reverse, is ignored, and the
  // identity git already has must then be complete.
  const bool supplied = name.has_value() && email.has_value();
  auto inside = is_inside_work_tree(context);
  if (!inside) return inside.error();
  if (*inside) return GitError::failed("This project is already tracked with Git.");
  auto identity = read_git_identity(context);
  if (!identity) return identity.error();
  if (supplied) {
    // Tested here as well as in set_git_identity, so that bad input is refused before `git init`
    // has created anything.
    if (trim(*name).empty() || email->find('@') == std::string::npos) return GitError::failed(std::string(kNameAndEmail));
  } else if (!identity->name || !identity->email) {
    return GitError::of(GitErrorKind::identity);
  }

  auto default_branch = git_config_get(context, "init.defaultBranch");
  if (!default_branch) return default_branch.error();
  // --initial-branch would override the user's init.defaultBranch, so "main" is passed only when
  // that setting is absent.
  auto initialised = *default_branch ? run_git(context, {"init", "--quiet"})
                                     : run_git(context, {"init", "--quiet", "--initial-branch=main"});
  if (!initialised) return initialised.error();

  const std::filesystem::path ignore_file = context.dir / ".gitignore";
  std::error_code error;
  // exists() follows links and reports false for a dangling one; the second test catches that. An
  // existing .gitignore is left as it is.
  if (!std::filesystem::exists(ignore_file, error) && !present_without_following(ignore_file)) {
    // The "x" mode makes fopen fail if the file has appeared since the test, so nothing gets
    // overwritten.
    FILE* file = std::fopen(ignore_file.c_str(), "wbx");
    if (file == nullptr) return git_start_error(errno);
    const std::string text = gitignore_text(ignore_pdf);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved at once because fclose may change errno. fclose can itself report a failed write, as
    // buffered data may reach the disk only then.
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written) return git_start_error(written ? errno : write_error);
  }

  if (supplied)
    if (auto set = set_git_identity(context, *name, *email); !set) return set.error();
  // Relies on the .gitignore written above; without it, build products would enter the first
  // commit.
  if (auto added = run_git(context, {"add", "--all", "--", "."}); !added) return added.error();
  if (auto committed = run_git(context, {"commit", "--quiet", "--allow-empty", "-m", std::string(message)}); !committed)
    return committed.error();
  return Unit{};
}

// Untracked files go to the trash. Tracked ones are restored from HEAD, or, before the first
// commit, taken out of the index and then trashed.
GitUnitResult git_discard(const GitContext& context, const Change& change, const TrashItem& trash) {
  const auto to_trash = [&]() -> GitUnitResult {
    if (auto trashed = trash(context.dir, change.path); !trashed) return GitError::failed(trashed.error().message);
    return Unit{};
  };
  if (change.kind == ChangeKind::untracked) return to_trash();
  auto head = run_git_output(context, {"rev-parse", "--verify", "--quiet", "HEAD"});
  if (!head) return head.error();
  if (head->success) {
    // Both names of a rename are restored: the old one returns from HEAD, and the new one, absent
    // there, is removed.
    std::vector<std::string> paths = {change.path};
    if (change.old_path) paths.push_back(*change.old_path);
    // Checking out from HEAD writes index and working file together, which also replaces the
    // unmerged entries of a conflict.
    auto restored = change.kind == ChangeKind::conflicted
                        ? run_git(context, literal_pathspec_args({"checkout", "--quiet", "HEAD"}, paths))
                        : run_git(context, literal_pathspec_args({"restore", "--source=HEAD", "--staged", "--worktree"}, paths));
    if (!restored) return restored.error();
    return Unit{};
  }
  // --cached keeps the file on disk, so there is still something for the trash step to move.
  if (auto removed = run_git(context, literal_pathspec_args({"rm", "--cached", "--quiet", "-r"}, {change.path})); !removed)
    return removed.error();
  return to_trash();
}

}  // namespace vask::git
