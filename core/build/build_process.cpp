/*
 * Runs one child program in its own process group and waits until it ends, makes no progress for
 * too long or is superseded. spawn_build_process drives it: start_child returns the group and pipe
 * ends, the group is published in the context, and two readers start before the wait so that full
 * pipes can't stall the child. The detached watcher shares two atomic flags and the group with the
 * waiter through shared pointers, because it may outlive the wait. Reaping comes after the last
 * signal, and ProcessGroup's lock keeps the two apart.
 */
#include "core/build/build_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/build/build_context.hpp"
#include "core/base/child_groups.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"

extern char** environ;

namespace vask {

// The lock covers both the check and the kill, so reap() can't free the id between them.
bool ProcessGroup::signal(int number) {
  std::lock_guard hold(lock_);
  if (reaped_) return false;
  ::kill(-id_, number);  // a group that is gone already is fine
  return true;
}

// Holds the lock while it waits, which blocks signal(). wait_with_deadline calls it only after
// waitid has returned, so the leader has normally ended and the hold is short.
int ProcessGroup::reap() {
  std::lock_guard hold(lock_);
  const int status = reap_child_group(id_);
  reaped_ = true;
  return status;
}

namespace {

// Ties the action list to a scope, so that each early return of start_child destroys it.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Resets the caller's variable to -1, so closing the same descriptor again does nothing. close_all
// relies on this when only some of the pipes were made.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The inherited environment with the command's own settings laid over it.
std::vector<std::string> child_environment(const ChildCommand& command) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    // Drops an inherited entry the command sets itself, so the child never sees both: with PATH=/a
    // inherited and PATH=/b set, only PATH=/b goes in.
    if (command.env_value(std::string(name)) == nullptr) out.emplace_back(text);
  }
  for (const auto& [name, value] : command.env) out.push_back(name + "=" + value);
  return out;
}

// What the outputs in a folder look like now: sizes and times of its files but the log and
// the list of files read, which a loop that writes messages grows without typesetting
// anything. A page shipped grows the PDF; a pass or a bibliography tool rewrites files.
std::uint64_t output_state(const std::filesystem::path& folder) {
  std::uint64_t state = 14695981039346656037ull;
  auto mix = [&state](std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      state ^= (value >> (8 * i)) & 0xff;
      state *= 1099511628211ull;
    }
  };
  DIR* listing = ::opendir(folder.c_str());
  // A folder that can't be opened gives the bare starting value, so it looks unchanged from poll
  // to poll and counts as no progress.
  if (listing == nullptr) return state;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.ends_with(".log") || name.ends_with(".fls")) continue;
    // Links, subfolders and files that vanished since readdir are skipped. The scan doesn't
    // descend, so only files directly in the folder show progress.
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      continue;
    for (const char c : name) mix(static_cast<unsigned char>(c));
    mix(static_cast<std::uint64_t>(info.st_size));
    // Nanoseconds are kept so that a rewrite to the same size within one second still shows: 2 s
    // and 5 ns mix in as 2000000005.
    mix(static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(info.st_mtim.tv_nsec));
  }
  ::closedir(listing);
  return state;
}

// Time-limit watcher, detached; ends within one step after `finished` is set. The limit
// counts time without progress, from the child's start: a long document that keeps shipping
// pages runs to its end, a runaway loop is stopped.
void watch_progress(std::chrono::steady_clock::duration limit, std::filesystem::path folder,
                    std::shared_ptr<std::atomic<bool>> finished, std::shared_ptr<std::atomic<bool>> timed_out,
                    std::shared_ptr<ProcessGroup> group) {
  // Each change moves this forward. With a limit of 60 s and a page shipped at 50 s, the child has
  // until about 110 s. Without a folder it never moves, and the limit is plain running time.
  auto last_progress = std::chrono::steady_clock::now();
  std::uint64_t seen = folder.empty() ? 0 : output_state(folder);
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (!folder.empty()) {
      const std::uint64_t state = output_state(folder);
      if (state != seen) {
        seen = state;
        last_progress = now;
      }
    }
    if (now - last_progress >= limit) {
      if (!finished->load()) {
        // Set before the kill: the kill is what wakes the waiter, which then reads this flag to
        // tell a timeout from an ordinary end.
        timed_out->store(true);
        group->signal(SIGKILL);
      }
      return;
    }
    if (finished->load()) return;
    // The step bounds how late a timeout is noticed and how long this thread lingers after the
    // child.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace

SpawnResult start_child(const ChildCommand& command, bool pipe_stdin) {
  SpawnResult result;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* pair : {out_pipe, err_pipe, in_pipe}) {
      close_fd(pair[0]);
      close_fd(pair[1]);
    }
  };
  // Close-on-exec keeps these descriptors out of other children started meanwhile. A write end
  // inherited by one of them would keep the readers from ever seeing the end. The copies made by
  // dup2 below don't carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      (pipe_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0)) {
    // errno is read before close_all, whose close calls may overwrite it.
    result.error = os_error_text(errno);
    close_all();
    return result;
  }

  FileActions files;
  if (pipe_stdin) {
    posix_spawn_file_actions_adddup2(&files.actions, in_pipe[0], 0);
  } else if (command.stdin_null) {
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&files.actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&files.actions, err_pipe[1], 2);
  if (command.working_dir) posix_spawn_file_actions_addchdir_np(&files.actions, command.working_dir->c_str());

  SpawnAttributes attributes;
  // A blocked or ignored signal stays so across exec. The empty mask and the default actions free
  // the child from whatever this process has set.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
  // Group 0 means a new group named by the child's own pid, which is why ProcessGroup can be built
  // from that pid.
  posix_spawnattr_setpgroup(&attributes.attributes, 0);
  posix_spawnattr_setflags(&attributes.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_text{command.program.native()};
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  // Pointers are taken only once the strings are all in place, since growing the vector could move
  // them. Both text vectors must live until posix_spawn returns.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(command);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int error =
      ::posix_spawn(&pid, command.program.c_str(), &files.actions, &attributes.attributes, argv.data(), envp.data());
  if (error != 0) {
    result.error = os_error_text(error);
    close_all();
    return result;
  }
  // The parent must drop its copies of the write ends, or the readers would wait for an end of
  // file that never comes.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  close_fd(in_pipe[0]);
  result.ok = true;
  result.child.pid = pid;
  remember_child_group(pid);
  result.child.group = std::make_shared<ProcessGroup>(pid);
  result.child.stdout_fd = out_pipe[0];
  result.child.stderr_fd = err_pipe[0];
  result.child.stdin_fd = in_pipe[1];
  return result;
}

// Keeps reading after the capture is full, so the child never blocks on a full pipe. With a
// capture of 8, the input abcdefghijkl fills the head with abcd, and the tail is cut to ijkl,
// giving abcdijkl.
std::string read_pipe_text(int fd, std::size_t capture) {
  const std::size_t half = capture / 2;
  std::string head;
  std::string tail;  // the latest bytes once the head is full, trimmed back to `half`
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(count));
    if (head.size() < half) {
      const std::size_t take = std::min(half - head.size(), chunk.size());
      head.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
    }
    if (!chunk.empty()) {
      tail.append(chunk);
      // Trimming only past twice the half spares moving the tail on each read, and still bounds it
      // to that size plus one buffer.
      if (tail.size() > 2 * half) tail.erase(0, tail.size() - half);
    }
  }
  ::close(fd);
  if (tail.size() > half) tail.erase(0, tail.size() - half);
  return to_utf8_lossy(head + tail);
}

void feed_child_stdin(int fd, std::vector<char> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A pipe may take only part of the bytes, so the loop goes on from what was written.
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  ::close(fd);
}

// The shared pointer keeps the group alive through the sleep, and signal() sends nothing if the
// leader was reaped meanwhile.
void kill_group_later(std::shared_ptr<ProcessGroup> group) {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  group->signal(SIGKILL);
}

WaitResult wait_with_deadline(BuildContext& context, StartedChild& child, const BuildTicket& ticket,
                              bool cancellable) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  std::thread(watch_progress, context.time_limit, ticket.progress_dir, finished, timed_out, child.group).detach();

  close_fd(child.stdin_fd);
  // Wait without reaping: while the leader is a zombie its id still names this group, so the
  // group can be killed after the leader ended without hitting a reused id.
  siginfo_t info{};
  int wait_error = 0;
  while (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    wait_error = errno;
    break;
  }
  finished->store(true);

  WaitResult result;
  if (wait_error != 0) {
    result.kind = WaitResult::Kind::error;
    result.error = os_error_text(wait_error);
  } else if (timed_out->load()) {
    // The leader has ended, but helpers it started may live on in the group and hold the output
    // pipes open, which would block the joins in spawn_build_process.
    child.group->signal(SIGKILL);
    result.kind = WaitResult::Kind::killed;
  } else if (cancellable && context.generation.load() != ticket.generation) {
    // A newer request makes even a normal exit worthless: with ticket 4 and the context at 5, the
    // run counts as killed.
    child.group->signal(SIGKILL);
    result.kind = WaitResult::Kind::killed;
  } else {
    result.kind = WaitResult::Kind::status;
  }
  // Reaps on every path, errors included, and after the last signal above.
  const int reaped = child.group->reap();
  if (result.kind == WaitResult::Kind::status) {
    if (reaped < 0) {
      result.kind = WaitResult::Kind::error;
      result.error = os_error_text(-reaped);
    } else {
      result.status = reaped;
    }
  }
  return result;
}

ProcessOutcome spawn_build_process(BuildContext& context, const BuildTicket& ticket, ChildCommand command,
                                   bool cancellable) {
  SpawnResult spawned = start_child(command);
  if (!spawned.ok) return ProcessOutcome::failed_with(spawned.error);
  StartedChild& child = spawned.child;
  {
    std::lock_guard hold(context.running_lock);
    context.running = RunningChild{ticket.generation, child.pid, cancellable, child.group};
  }
  std::string out_text;
  std::string err_text;
  // The descriptor is copied, but the text is written through a reference to a local, so both
  // threads must be joined before this function returns.
  std::thread out_reader([&, fd = child.stdout_fd] { out_text = read_pipe_text(fd); });
  std::thread err_reader([&, fd = child.stderr_fd] { err_text = read_pipe_text(fd); });

  WaitResult waited = wait_with_deadline(context, child, ticket, cancellable);
  {
    std::lock_guard hold(context.running_lock);
    // Withdrawn before the joins, so nobody finds a reaped child here while the readers finish.
    context.running.reset();
  }
  out_reader.join();
  err_reader.join();

  switch (waited.kind) {
    case WaitResult::Kind::error: return ProcessOutcome::failed_with(waited.error);
    case WaitResult::Kind::killed: return ProcessOutcome::killed();
    case WaitResult::Kind::status: break;
  }
  return ProcessOutcome::exited(waited.status, out_text + err_text);
}

}  // namespace vask
