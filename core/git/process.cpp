/*
 * Starts git as a child process and gathers its output. spawn_git builds the arguments and
 * environment, connects both output streams to pipes and hands back a GitChild; collect_child
 * reads until both pipes end, closes them and reaps the process. The two belong together, since a
 * started child holds two open descriptors until it is collected. collect_child works on a copy,
 * so the caller's descriptor numbers are stale afterwards.
 */
#include "core/git/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/git/runner.hpp"
#include "core/git/text.hpp"
#include "core/base/child_groups.hpp"
#include "core/base/os_error.hpp"

extern char** environ;

namespace vask::git {
namespace {

// Folders compared component by component, so "/usr/local/bin/" equals "/usr/local/bin".
std::vector<std::string_view> components(std::string_view folder) {
  std::vector<std::string_view> out;
  if (folder.starts_with('/')) out.push_back("/");
  // Empty pieces and every "." but a leading one are dropped, so "/usr/./bin" equals "/usr/bin"
  // while "./bin" and "bin" differ. Neither ".." nor links are resolved.
  for (std::string_view piece : split(folder, "/"))
    if (!piece.empty() && !(piece == "." && !out.empty())) out.push_back(piece);
  return out;
}


std::vector<std::string> own_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) out.emplace_back(*entry);
  return out;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  // The -1 makes a second call do nothing and tells collect_child that this stream has ended.
  fd = -1;
}

}  // namespace

bool same_path_components(std::string_view a, std::string_view b) { return components(a) == components(b); }

const std::vector<std::string> kLeadingArgs = {
    "-c", "core.quotepath=false", "-c", "color.ui=false", "-c", "advice.detachedHead=false",
    "-c", "core.pager=cat",       "-c", "core.fsmonitor=false"};

std::string git_search_path(const std::optional<std::string_view>& path_value) {
  std::vector<std::string> folders;
  if (path_value)
    for (std::string_view folder : split(*path_value, ":")) folders.emplace_back(folder);
  // Added at the end, so folders already in PATH are searched first: "/usr/bin:/usr/local/bin/"
  // becomes "/usr/bin:/usr/local/bin/:/opt/homebrew/bin", and an absent PATH gives just these two.
  for (std::string_view wanted : {"/opt/homebrew/bin", "/usr/local/bin"}) {
    bool present = false;
    for (const auto& folder : folders)
      if (!folder.empty() && same_path_components(folder, wanted)) present = true;
    if (!present) folders.emplace_back(wanted);
  }
  std::string out;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i) out += ':';
    out += folders[i];
  }
  return out;
}

std::vector<std::string> git_child_environment(const std::vector<std::string>& base,
                                              const std::vector<std::pair<std::string, std::string>>& extra) {
  std::optional<std::string_view> path_value;
  for (const auto& entry : base)
    if (entry.starts_with("PATH=")) path_value = std::string_view(entry).substr(5);
  // With prompts off git fails instead of waiting for an answer, and "true" as the editor accepts
  // a prepared message unchanged. The C locale keeps messages in the English that
  // classify_git_failure looks for.
  std::vector<std::pair<std::string, std::string>> set = {
      {"GIT_TERMINAL_PROMPT", "0"}, {"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_EDITOR", "true"},
      {"GIT_MERGE_AUTOEDIT", "no"}, {"GIT_PAGER", "cat"},         {"LC_ALL", "C"},
      {"LANGUAGE", "C"},            {"PATH", git_search_path(path_value)}};
  set.insert(set.end(), extra.begin(), extra.end());
  // Inherited, these could point git at a repository or index other than the one its working
  // folder implies.
  const std::vector<std::string_view> removed = {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"};

  std::vector<std::string> out;
  for (const auto& entry : base) {
    const std::string_view key = std::string_view(entry).substr(0, entry.find('='));
    bool drop = false;
    for (auto name : removed) drop = drop || key == name;
    for (const auto& [name, value] : set) drop = drop || key == name;
    if (!drop) out.push_back(entry);
  }
  for (const auto& [name, value] : set) out.push_back(name + "=" + value);
  return out;
}

GitError git_start_error(int error_number) { return GitError::failed(os_error_text(error_number)); }

GitResult<GitChild> spawn_git(const GitContext& context, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& extra_env) {
  // A program found through an empty PATH folder is relative to our folder, not the project's.
  std::error_code ignored;
  const std::filesystem::path program =
      context.program.is_absolute() ? context.program : std::filesystem::absolute(context.program, ignored);

  // The leading options must precede the subcommand in `args`, as git takes its global -c only
  // there.
  std::vector<std::string> argv_text = {"git"};
  argv_text.insert(argv_text.end(), kLeadingArgs.begin(), kLeadingArgs.end());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argv_text, which must not change until posix_spawn returns; envp
  // depends on env_text in the same way.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // A C argument ends at its first NUL, so git would receive a shortened name.
  for (const auto& arg : args)
    if (arg.find('\0') != std::string::npos) return GitError::failed("file name contained an unexpected NUL byte");
  std::vector<std::pair<std::string, std::string>> environment = extra_env;
  if (!context.config.empty()) {
    environment.emplace_back("GIT_CONFIG_COUNT", std::to_string(context.config.size()));
    for (std::size_t i = 0; i < context.config.size(); ++i) {
      environment.emplace_back("GIT_CONFIG_KEY_" + std::to_string(i), context.config[i].first);
      environment.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(i), context.config[i].second);
    }
  }
  std::vector<std::string> env_text = git_child_environment(own_environment(), environment);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these ends out of other children; a write end left open elsewhere would
  // stop collect_child from seeing the end of output. The dup2 copies on 1 and 2 don't carry the
  // flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return git_start_error(errno);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int saved = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return git_start_error(saved);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, context.dir.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  // Blocked and ignored signals survive exec, so both are reset; otherwise git would inherit
  // whatever this program blocks or ignores.
  for (int signal_number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The mask, the default signals and the process group set above take effect only through these
  // flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int status = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (status != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (status == ENOENT) return GitError::of(GitErrorKind::missing);
    return git_start_error(status);
  }
  remember_child_group(pid);
  return GitChild{pid, out_pipe[0], err_pipe[0]};
}

ChildOutput collect_child(GitChild child) {
  ChildOutput output;
  char buffer[65536];
  // Both pipes are polled together: if one were read to its end first, git could block on filling
  // the other and neither side would go on.
  while (child.stdout_fd >= 0 || child.stderr_fd >= 0) {
    pollfd fds[2];
    int count = 0;
    if (child.stdout_fd >= 0) fds[count++] = {child.stdout_fd, POLLIN, 0};
    if (child.stderr_fd >= 0) fds[count++] = {child.stderr_fd, POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      // A closed pipe can report POLLHUP without POLLIN; the read then returns 0 and this side is
      // closed.
      if (fds[i].revents == 0) continue;
      const bool is_out = fds[i].fd == child.stdout_fd;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close_fd(is_out ? child.stdout_fd : child.stderr_fd);
        continue;
      }
      (is_out ? output.stdout_bytes : output.stderr_bytes).append(buffer, static_cast<std::size_t>(n));
    }
  }
  close_fd(child.stdout_fd);
  close_fd(child.stderr_fd);
  // Waits only after the reading loop, since git can't exit while it is blocked on a full pipe.
  output.wait_status = reap_child_group(child.pid);
  return output;
}

// A child killed by a signal has no exit code, so WIFEXITED is tested first and such a child
// counts as failed.
bool exited_successfully(int wait_status) { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

}  // namespace vask::git
