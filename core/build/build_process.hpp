// The runner of every program a build starts: its own process group, both pipes drained on
// their own threads, a time limit on time without progress, and supersession by a newer
// request.
// Runs on the build's thread and blocks it; signals go to the whole group.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/build/child_command.hpp"

namespace vask {

struct BuildContext;

struct BuildTicket {
  std::chrono::steady_clock::time_point started;
  std::uint64_t generation = 0;
  // The folder whose outputs show progress (a page shipped, a file written); empty: none.
  std::filesystem::path progress_dir;
};

// A child's process group, signalled only while its leader is not reaped yet: once the leader
// is reaped its id may belong to an unrelated group. Any thread.
class ProcessGroup {
 public:
  explicit ProcessGroup(pid_t leader) : id_(leader) {}
  pid_t id() const { return id_; }
  // False when the leader is already reaped and nothing was sent.
  bool signal(int number);
  // Waits for the leader and reaps it; the group is never signalled afterwards.
  // Returns the wait status, or -errno.
  int reap();

 private:
  std::mutex lock_;
  const pid_t id_;
  bool reaped_ = false;
};

struct RunningChild {
  std::uint64_t generation = 0;
  pid_t process_group = 0;
  bool cancellable = false;
  std::shared_ptr<ProcessGroup> group;
};

struct ProcessOutcome {
  enum class Kind { failed, killed, exited };
  Kind kind = Kind::failed;
  std::string error;    // failed: the system error's text
  int status = 0;       // exited: the wait status, 0 exactly for exit code 0
  std::string console;  // exited: standard output followed by standard error

  static ProcessOutcome failed_with(std::string text) { return {Kind::failed, std::move(text), 0, {}}; }
  static ProcessOutcome killed() { return {Kind::killed, {}, 0, {}}; }
  static ProcessOutcome exited(int status, std::string console) {
    return {Kind::exited, {}, status, std::move(console)};
  }
};

// A started child that leads its own process group.
struct StartedChild {
  pid_t pid = 0;
  std::shared_ptr<ProcessGroup> group;
  int stdin_fd = -1;   // the parent's end of a standard-input pipe, when there is one
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Each captured stream keeps at most this many bytes: its first and its last half. A runaway
// document that prints forever must not fill the memory.
inline constexpr std::size_t kStreamCapture = 4u << 20;

// Starts `command` as the leader of a new process group with both output streams on pipes.
// Returns the system error's text on failure.
struct SpawnResult {
  bool ok = false;
  StartedChild child;
  std::string error;
};
SpawnResult start_child(const ChildCommand& command, bool pipe_stdin = false);

ProcessOutcome spawn_build_process(BuildContext& context, const BuildTicket& ticket, ChildCommand command,
                                   bool cancellable);

struct WaitResult {
  enum class Kind { error, killed, status };
  Kind kind = Kind::error;
  std::string error;
  int status = 0;
};
WaitResult wait_with_deadline(BuildContext& context, StartedChild& child, const BuildTicket& ticket,
                              bool cancellable);

// Reads `fd` to its end and closes it; invalid UTF-8 becomes U+FFFD.
std::string read_pipe_text(int fd, std::size_t capture = kStreamCapture);

// Writes all of `bytes` into `fd` and closes it; errors end the writing quietly.
void feed_child_stdin(int fd, std::vector<char> bytes);

// Detached-thread body: SIGKILL to the group 150 ms from now.
void kill_group_later(std::shared_ptr<ProcessGroup> group);

}  // namespace vask
