/*
 * Starts Pandoc with posix_spawn in a process group of its own, collects its two output streams on
 * two detached threads, and polls for its exit, the cancel flag and the time limit. Each run ends
 * in one RunOutcome: the output on exit code 0, else an error of the matching kind. For an
 * unsuccessful exit, the message lines of standard error are joined and shortened into one
 * sentence, which conversion_error_text later puts into the text for the user. The remaining
 * functions prepare arguments and names for such runs.
 */
#include "core/convert/run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

#include "core/base/child_groups.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern char** environ;

namespace vask {
namespace {

// Also the longest usual delay before an exit, a cancel or the end of the time limit is noticed.
constexpr auto kPollInterval = std::chrono::milliseconds(15);

// The inherited LANG is left out before the new one is added, so the child sees just one. All
// other variables pass through.
std::vector<std::string> child_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!text.starts_with("LANG=")) out.emplace_back(text);
  }
  out.emplace_back("LANG=C.UTF-8");
  return out;
}

// Reads one pipe to its end on a thread of its own; a read error keeps what came before.
std::future<std::string> drain(int fd) {
  std::packaged_task<std::string()> task([fd] {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
  });
  auto result = task.get_future();
  // The future of a packaged_task doesn't block when destroyed, so a cancelled or timed-out run
  // can return without waiting for this thread.
  std::thread(std::move(task)).detach();
  return result;
}

// clock_nanosleep returns its error instead of setting errno. After a signal only the remaining
// time is slept, so 15 ms stays 15 ms.
void sleep_monotonic(std::chrono::nanoseconds duration) {
  timespec request{static_cast<time_t>(duration.count() / 1'000'000'000),
                   static_cast<long>(duration.count() % 1'000'000'000)};
  timespec remaining{};
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remaining) == EINTR) request = remaining;
}

// The child, leader of its own process group (a launcher script's programs go with it). The
// group is signalled only before the leader is reaped, so its id cannot have been reused.
struct Child {
  pid_t pid = -1;

  // 1: exited (status filled in), 0: still running, -1: the query failed (errno set).
  int poll_exit(int& wait_status) const {
    // A failed query comes back as a negative errno value in `wait_status`; it is moved to errno,
    // which the caller must read at once.
    if (!try_reap_child_group(pid, &wait_status)) return 0;
    if (wait_status >= 0) return 1;
    errno = -wait_status;
    return -1;
  }

  void kill_and_reap() const {
    ::kill(-pid, SIGKILL);
    (void)reap_child_group(pid);
  }
};

}  // namespace

ConvertError path_io_error(const std::filesystem::path& path, int error_number) {
  ConvertError error;
  error.kind = ConvertErrorKind::file_system;
  error.path = path;
  error.system_error = error_number;
  return error;
}

RunOutcome run_pandoc(const PandocRun& run) { return run_pandoc_observed(run, {}); }

RunOutcome run_pandoc_observed(const PandocRun& run, const std::function<void(pid_t)>& after_start) {
  // The strings must be complete before pointers to them are taken, as a growing vector moves its
  // strings. The same holds for the environment below, and both must outlive posix_spawn.
  std::vector<std::string> argv_text = {run.program.string()};
  argv_text.insert(argv_text.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment();
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends out of children started by other threads; a write end held
  // there would delay the end of file that drain waits for.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return ConvertError::start(errno);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // Saved first, because close can overwrite errno.
    const int saved = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return ConvertError::start(saved);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made as 1 and 2 lose the close-on-exec flag, so they stay open in Pandoc while the
  // original descriptors close.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Takes effect in the child before the program starts, so a relative program path would be
  // looked up from this folder.
  if (!run.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.working_dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  // Ignored signals and the signal mask are inherited by a started program. Resetting both lets
  // Pandoc react to these signals whatever this process has set.
  for (int signal_number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 means a new group whose id is the child's own pid; kill_and_reap relies on this when
  // it signals -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  Child child;
  const int spawned = ::posix_spawn(&child.pid, run.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // posix_spawn returns the error number itself. The write ends are already closed here in either
  // case, since the readers see the end of file only when no write end is left in this process.
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return ConvertError::start(spawned);
  }
  remember_child_group(child.pid);

  std::future<std::string> out_bytes, err_bytes;
  try {
    out_bytes = drain(out_pipe[0]);
  } catch (const std::system_error& error) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    child.kill_and_reap();
    return ConvertError::start(error.code().value());
  }
  try {
    err_bytes = drain(err_pipe[0]);
  } catch (const std::system_error& error) {
    ::close(err_pipe[0]);
    // The standard output descriptor is not closed here: its reader thread already owns it.
    child.kill_and_reap();
    return ConvertError::start(error.code().value());
  }

  if (after_start) after_start(child.pid);
  const auto started = std::chrono::steady_clock::now();
  const auto limit = run.time_limit;
  for (;;) {
    int wait_status = 0;
    // The exit is checked before the cancel flag and the limit, so a child that has already
    // finished gives its own result even when the flag is set.
    const int exited = child.poll_exit(wait_status);
    if (exited < 0) return ConvertError::start(errno);
    if (exited == 1) {
      // Waits for the reader threads, so output still in the pipes at the exit is not lost.
      std::string out = out_bytes.valid() ? out_bytes.get() : std::string();
      std::string err = to_utf8_lossy(err_bytes.valid() ? err_bytes.get() : std::string());
      if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return PandocOutput{std::move(out), std::move(err)};
      return ConvertError::failed(pandoc_failure_text(err, wait_status));
    }
    if (run.cancel && run.cancel->load()) {
      child.kill_and_reap();
      return ConvertError::cancelled();
    }
    auto elapsed = std::chrono::steady_clock::now() - started;
    if (elapsed < decltype(elapsed)::zero()) elapsed = decltype(elapsed)::zero();
    // A limit of zero does not mean unlimited: a child still running is stopped as soon as any
    // time has passed.
    if (elapsed > limit) {
      child.kill_and_reap();
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      // Whole seconds, rounded down but at least 1: 2.9 s is reported as 2 and 500 ms as 1.
      return ConvertError::timed_out(seconds < 1 ? 1 : static_cast<std::uint64_t>(seconds));
    }
    sleep_monotonic(kPollInterval);
  }
}

std::string conversion_error_text(const ConvertError& error) {
  switch (error.kind) {
    case ConvertErrorKind::start:
      return "Vask couldn't start Pandoc: " + os_error_text(error.system_error) +
             ". Remove Pandoc in Settings, under Building, and download it again.";
    case ConvertErrorKind::timed_out:
      return "Pandoc didn't finish within " + std::to_string(error.seconds) +
             " seconds, so Vask stopped it. Try again, or split the document into smaller files.";
    case ConvertErrorKind::cancelled:
      return "The conversion was cancelled.";
    case ConvertErrorKind::failed:
      return "Pandoc couldn't convert the document: " + error.text;
    case ConvertErrorKind::file_system:
      return os_error_message(error.path, error.system_error);
    case ConvertErrorKind::message:
      return error.text;
  }
  return error.text;
}

std::optional<std::string> next_pandoc_message_line(std::string_view text, std::size_t& offset) {
  while (offset < text.size()) {
    const std::size_t end = text.find('\n', offset);
    std::string_view line = text.substr(offset, end == std::string_view::npos ? std::string_view::npos : end - offset);
    // Moved on before the line is judged, so skipped lines are not read again. A last line without
    // a newline sets the offset to the end.
    offset = end == std::string_view::npos ? text.size() : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_whitespace(line);
    if (line.empty() || line.starts_with("[INFO]") || line.starts_with("[WARNING]")) continue;
    return std::string(line);
  }
  return std::nullopt;
}

// The lines "[WARNING] x" and "pandoc: a.md: not found" give "a.md: not found." With no message
// left, the wait status supplies the text, as a signal or an exit code.
std::string pandoc_failure_text(std::string_view stderr_text, int wait_status) {
  std::string joined;
  std::size_t offset = 0;
  while (auto line = next_pandoc_message_line(stderr_text, offset)) {
    if (!joined.empty()) joined += ' ';
    joined += *line;
  }
  std::string_view text = joined;
  if (text.starts_with("pandoc: ")) text.remove_prefix(8);
  text = trim_whitespace(text);
  if (text.empty()) {
    if (WIFSIGNALED(wait_status)) return "it was stopped by the system.";
    return "it stopped with exit code " + std::to_string(WEXITSTATUS(wait_status)) + ".";
  }
  std::string out = first_chars(text, 400);
  // A shorter copy means that the 400 characters were exceeded; the dots then replace the closing
  // full stop.
  if (out.size() < text.size()) return out + "...";
  const char last = out.back();
  if (last != '.' && last != '!' && last != '?') out += '.';
  return out;
}

// Counts the bytes that start a character and cuts only in front of one, so no character is split.
// For "éa" and n = 1, the cut falls at byte 2, after both bytes of "é".
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (count == n) return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}

// "-notes.md" becomes "./-notes.md", and a file named "-" becomes "./-" instead of meaning
// standard input.
std::string pandoc_input_argument(const std::string& name) {
  return name.starts_with('-') ? "./" + name : name;
}

}  // namespace vask

namespace vask {

RunOutcome run_pandoc_with(const PandocContext& context, std::vector<std::string> arguments,
                           const std::filesystem::path& working_dir) {
  // The values stand in the order of PandocRun's fields. The cancel flag is shared, so setting it
  // also stops a run already under way.
  return run_pandoc(PandocRun{context.program, std::move(arguments), working_dir, context.time_limit, context.cancel});
}

// Removes repeated endings, so "a.tex.tex" gives "a", and ".tex" alone gives an empty title. The
// match is case-sensitive.
std::string title_from_main_file(std::string_view name) {
  while (name.ends_with(".tex")) name.remove_suffix(4);
  return std::string(name);
}

}  // namespace vask
