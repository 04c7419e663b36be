/*
 * Finds the git program, pins down the project folder and runs git children, giving callers either
 * an output or a classified error. Callers start with GitRunner::locate_git, whose GitContext then
 * goes into every run. run_git_output is the basic step, and strict_output, config_value and
 * remote_names interpret what it collected. GitRunner guards the cached program and the cancel
 * flag with separate locks, so cancelling never waits for a program search.
 */
#include "core/git/runner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "core/git/process.hpp"
#include "core/git/text.hpp"
#include "core/base/os_error.hpp"
#include "core/build/tex.hpp"

namespace vask::git {
namespace {

// Keeps an unset PATH apart from an empty one. The view points into the process environment, so it
// must be used before PATH is changed.
std::optional<std::string_view> own_path_value() {
  const char* value = std::getenv("PATH");
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

bool names_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

}  // namespace

// PATH entries come before the fixed places. If PATH lists /usr/bin before /opt/homebrew/bin, the
// Homebrew git still wins when it is executable, because the system one is only set aside in the
// loop.
std::optional<std::filesystem::path> find_git_program(const std::optional<std::string_view>& path_value) {
  std::vector<std::filesystem::path> candidates;
  if (path_value) candidates = find_git(*path_value);
  for (const char* fixed : {"/opt/homebrew/bin/git", "/usr/local/bin/git", "/usr/bin/git"}) candidates.emplace_back(fixed);

  // The system's own git is the last resort, wherever PATH lists it.
  std::optional<std::filesystem::path> system_git;
  for (const auto& candidate : candidates) {
    if (same_path_components(candidate.string(), "/usr/bin/git")) {
      if (!system_git) system_git = candidate;
      continue;
    }
    if (is_executable_file(candidate)) return candidate;
  }
  if (system_git && is_executable_file(*system_git)) return system_git;
  return std::nullopt;
}

GitResult<GitContext> GitRunner::locate_git(std::string_view project) { return locate_git(project, own_path_value()); }

GitResult<GitContext> GitRunner::locate_git(std::string_view project, const std::optional<std::string_view>& path_value) {
  std::error_code error;
  // canonical() requires the folder to exist and resolves symbolic links; check_work_tree relies
  // on such a path when it compares folders.
  std::filesystem::path dir = std::filesystem::canonical(std::filesystem::path(std::string(project)), error);
  if (error) return GitError::failed(std::string(project) + ": " + os_error_text(error.value()));

  GitContext context;
  {
    std::lock_guard guard(program_lock_);
    // The cached program is kept as long as its file exists, and path_value is consulted only when
    // a new search is needed. A git that was removed or moved is therefore looked up again.
    if (!git_program_ || !names_regular_file(*git_program_)) {
      auto found = find_git_program(path_value);
      if (!found) return GitError::of(GitErrorKind::missing);
      git_program_ = *found;
    }
    context = GitContext{*git_program_, dir};
  }
  // Runs after the lock is released, because it starts a git child and would hold up every other
  // caller meanwhile.
  if (auto kept = check_work_tree(context); !kept) return kept.error();
  return context;
}

namespace {

// Where git's discovery puts the work tree when nothing moves it: the first folder from `dir`
// upwards that holds a `.git` entry (a folder, or the file of a linked work tree or submodule).
std::optional<std::filesystem::path> folder_with_git_entry(const std::filesystem::path& dir) {
  // The root is tested as well before the search gives up. Its parent is itself, so without the
  // check below the loop would never end.
  for (std::filesystem::path folder = dir;; folder = folder.parent_path()) {
    struct stat info {};
    // lstat does not follow links, so a `.git` that is a symbolic link counts even if its target
    // is gone.
    if (::lstat((folder / ".git").c_str(), &info) == 0) return folder;
    if (folder == folder.root_path() || folder.empty()) return std::nullopt;
  }
}

}  // namespace

GitUnitResult check_work_tree(const GitContext& context) {
  auto output = run_git_output(context, {"rev-parse", "--show-toplevel"});
  if (!output) return output.error();
  const std::string top_text(strip_trailing_newlines(decode_lossy(output->stdout_bytes)));
  // No work tree here at all: each command reports that in its own words.
  if (!output->success || top_text.empty()) return Unit{};
  std::error_code error;
  // Resolves links so that both sides of the comparison have the same form. With the project in
  // /p/thesis/chapters and `.git` in /p/thesis, git must answer /p/thesis.
  const std::filesystem::path top = std::filesystem::weakly_canonical(top_text, error);
  const auto natural = folder_with_git_entry(context.dir);
  if (!error && natural && top == *natural) return Unit{};
  return GitError::failed("This project's repository puts its files in " + top_text +
                          ", outside the project folder, so Git commands are not run in it.");
}

GitResult<CancelFlag> GitRunner::begin_network_operation() {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard guard(cancel_lock_);
  // A flag that is true means the slot is free, whether the caller set it at the end of its work
  // or cancel() did. A caller that never sets it leaves later operations `busy`.
  if (cancel_flag_ && !cancel_flag_->load()) return GitError::of(GitErrorKind::busy);
  // Each operation gets its own flag, so setting an older one later can't stop the new operation.
  cancel_flag_ = flag;
  return flag;
}

void GitRunner::cancel() {
  std::lock_guard guard(cancel_lock_);
  if (cancel_flag_) cancel_flag_->store(true);
}

std::optional<std::filesystem::path> GitRunner::cached_program() {
  std::lock_guard guard(program_lock_);
  return git_program_;
}

std::mutex& git_lock() {
  static std::mutex lock;
  return lock;
}

namespace {

GitOutput finished(ChildOutput output) {
  return GitOutput{std::move(output.stdout_bytes), decode_lossy(output.stderr_bytes),
                   exited_successfully(output.wait_status)};
}

}  // namespace

// An error here means git could not be started. A run that exits with a failure is still a value,
// with `success` false, and the caller must test it.
GitResult<GitOutput> run_git_output(const GitContext& context, const std::vector<std::string>& args) {
  auto child = spawn_git(context, args);
  if (!child) return child.error();
  return finished(collect_child(*child));
}

std::vector<GitResult<GitOutput>> run_git_outputs(const GitContext& context,
                                                  const std::vector<std::vector<std::string>>& runs) {
  std::vector<GitResult<GitChild>> children;
  children.reserve(runs.size());
  // Every child is started before any is read, and a failed start stays in the list as an error.
  // The result at index i thus belongs to runs[i].
  for (const auto& args : runs) children.push_back(spawn_git(context, args));
  // Small outputs fit the pipes; a larger one only waits until its turn to be read.
  std::vector<GitResult<GitOutput>> outputs;
  outputs.reserve(runs.size());
  // No early return: each child that started has to be collected, even after another one failed to
  // start.
  for (auto& child : children) {
    if (!child) outputs.emplace_back(child.error());
    else outputs.emplace_back(finished(collect_child(*child)));
  }
  return outputs;
}

GitResult<std::string> strict_output(GitResult<GitOutput> output) {
  if (!output) return output.error();
  if (!output->success) return classify_git_failure(output->stderr_text);
  return std::move(output->stdout_bytes);
}

GitResult<std::string> run_git(const GitContext& context, const std::vector<std::string>& args) {
  return strict_output(run_git_output(context, args));
}

GitResult<GitContext> read_only_view(const GitContext& context) {
  auto output = run_git_output(context, {"config", "-z", "--name-only", "--get-regexp", "^filter\\."});
  if (!output) return output.error();
  GitContext view = context;
  // Status 1: no such settings. Anything else that failed leaves the plain context, whose
  // own run reports the trouble.
  if (!output->success) return view;
  std::vector<std::string> drivers;
  // The explicit length 1 matters: built from a plain "\0" the separator would have no characters.
  for (std::string_view key : split(output->stdout_bytes, std::string_view("\0", 1))) {
    // The driver is whatever stands between the first and last dot, since its name may contain
    // dots. "filter.lfs.clean" has them at 6 and 10 and gives the three characters "lfs";
    // "filter.a.b.clean" gives "a.b".
    const std::size_t first = key.find('.'), last = key.rfind('.');
    if (first == std::string_view::npos || last <= first + 1) continue;
    std::string driver(key.substr(first + 1, last - first - 1));
    if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end()) drivers.push_back(std::move(driver));
  }
  for (const auto& driver : drivers) {
    const std::string prefix = "filter." + driver + ".";
    for (const char* name : {"clean", "smudge", "process"}) view.config.emplace_back(prefix + name, "");
    // Git treats a failing filter as an error when it is required, so this has to be switched off
    // along with the commands.
    view.config.emplace_back(prefix + "required", "false");
  }
  return view;
}

std::vector<std::string> literal_pathspec_args(std::vector<std::string> args, const std::vector<std::string>& paths) {
  args.insert(args.begin(), "--literal-pathspecs");
  args.emplace_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

// Git's own failure, as in a folder without a repository, counts as "no". Only a git that can't be
// started is an error.
GitResult<bool> is_inside_work_tree(const GitContext& context) {
  auto output = run_git_output(context, {"rev-parse", "--is-inside-work-tree"});
  if (!output) return output.error();
  if (!output->success) return false;
  return trim(decode_lossy(output->stdout_bytes)) == "true";
}

// A failed run and a blank value both read as "not set", because git config --get exits with a
// failure status for a missing key.
GitResult<std::optional<std::string>> config_value(GitResult<GitOutput> output) {
  if (!output) return output.error();
  if (!output->success) return std::optional<std::string>();
  const std::string text = decode_lossy(output->stdout_bytes);
  const std::string_view value = trim(text);
  if (value.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(value));
}

GitResult<std::optional<std::string>> git_config_get(const GitContext& context, std::string_view key) {
  return config_value(run_git_output(context, {"config", "--get", std::string(key)}));
}

// Fails in a repository without commits, where HEAD does not name one yet.
GitResult<std::string> head_commit(const GitContext& context) {
  auto output = run_git(context, {"rev-parse", "HEAD"});
  if (!output) return output.error();
  return std::string(strip_trailing_newlines(decode_lossy(*output)));
}

// A project without remotes gives an empty list, not an error.
GitResult<std::vector<std::string>> remote_names(GitResult<GitOutput> output) {
  auto stdout_bytes = strict_output(std::move(output));
  if (!stdout_bytes) return stdout_bytes.error();
  const std::string text = decode_lossy(*stdout_bytes);
  std::vector<std::string> remotes;
  for (std::string_view line : lines(strip_trailing_newlines(text)))
    if (!line.empty()) remotes.emplace_back(line);
  return remotes;
}

GitResult<std::vector<std::string>> list_remotes(const GitContext& context) {
  return remote_names(run_git_output(context, {"remote"}));
}

}  // namespace vask::git
