/*
 * Prepares and runs one child program for a render slot and collects its output.
 * run_snippet_process starts the child, registers its process group under the slot, drains both
 * pipes on their own threads and waits under a deadline, then unregisters and checks the slot
 * again. The slot's generation number ties these steps together: it decides whether the child may
 * be registered, which entry may be erased and whether the result still counts.
 */
#include "core/pictures/process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/base/utf8.hpp"
#include "core/build/build_process.hpp"
#include "core/build/tex.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// The whole stream, kept only when it is valid UTF-8.
std::string read_whole_pipe(int fd) {
  // Takes over `fd` and closes it. A read error discards even the bytes already received.
  std::string bytes;
  char buffer[65536];
  bool failed = false;
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) failed = true;
    if (count <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  if (failed || !is_valid_utf8(bytes)) return {};
  return bytes;
}

std::string folder_with_one_slash(const fs::path& folder) {
  // Strips first, then adds one, so "/p//" becomes "/p/" and "/" stays "/".
  std::string text = folder.native();
  while (text.ends_with('/')) text.pop_back();
  return text + "/";
}

// Kills the group when the deadline passes before the word arrives.
class DeadlineWatch {
 public:
  DeadlineWatch(std::chrono::milliseconds limit, std::shared_ptr<ProcessGroup> group)
      : thread_([this, limit, group = std::move(group)] {
          const auto deadline = std::chrono::steady_clock::now() + limit;
          std::unique_lock hold(lock_);
          // The predicate is tested before sleeping, so a word given before this thread gets here
          // isn't missed. The captured pointer keeps the group alive for the signal.
          if (!changed_.wait_until(hold, deadline, [this] { return word_; })) group->signal(SIGKILL);
        }) {}
  ~DeadlineWatch() {
    {
      std::lock_guard hold(lock_);
      word_ = true;
    }
    changed_.notify_one();
    // The thread uses the lock and the condition, so it must end before they are destroyed.
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool word_ = false;
  std::thread thread_;  // last: starts once the members it uses exist
};

}  // namespace

fs::path snippet_main_folder(const fs::path& project, std::string_view root) {
  // For "main.tex" the parent is empty, and joining an empty path would add a trailing slash.
  const fs::path parent = fs::path(root).parent_path();
  return parent.empty() ? project : project / parent;
}

std::string snippet_search_path(const fs::path& project, std::string_view root) {
  // For project "/p" and root "ch/main.tex" this gives "/p/ch/:/p/:". The final colon makes TeX
  // add its default search path; without it the standard classes and packages wouldn't be found.
  return folder_with_one_slash(snippet_main_folder(project, root)) + ":" + folder_with_one_slash(project) + ":";
}

ChildCommand snippet_command(const SnippetContext& context, std::string_view program, const fs::path& project,
                             std::string_view root, const fs::path& formats_dir) {
  ChildCommand command;
  command.program = context.bin_dir / program;
  command.working_dir = project / fs::path(root).parent_path();
  apply_tex_environment(command, context.bin_dir, snippet_search_path(project, root), formats_dir);
  command.stdin_null = true;
  return command;
}

std::optional<SnippetRun> run_snippet_process(SnippetContext& context, const ChildCommand& command,
                                              const std::string& slot, std::uint64_t generation) {
  SpawnResult spawned = start_child(command);
  if (!spawned.ok) return std::nullopt;
  StartedChild& child = spawned.child;
  {
    // A newer request may have claimed the slot while the child was starting. Checking and
    // registering under one lock leaves no gap between them. An outdated child is killed, but the
    // function carries on so that its pipes are closed and it is reaped.
    std::lock_guard hold(context.slots_lock);
    const auto current = context.generations.find(slot);
    if (current != context.generations.end() && current->second == generation) {
      context.processes[slot] = SlotProcess{generation, child.group};
    } else {
      child.group->signal(SIGKILL);
    }
  }
  std::string out_text;
  std::string err_text;
  // Both pipes are drained while the child runs; a child blocked on a full pipe would never exit.
  std::thread out_reader([&, fd = child.stdout_fd] { out_text = read_whole_pipe(fd); });
  std::thread err_reader([&, fd = child.stderr_fd] { err_text = read_whole_pipe(fd); });

  int status = 0;
  bool waited = false;
  {
    DeadlineWatch watch(context.process_deadline, child.group);
    // Wait without reaping, so that the group can still be signalled while its leader is a
    // zombie; ProcessGroup::reap then returns at once.
    siginfo_t info{};
    int wait_error = 0;
    while (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      wait_error = errno;
      break;
    }
    const int reaped = child.group->reap();
    waited = wait_error == 0 && reaped >= 0;
    status = reaped;
  }
  {
    std::lock_guard hold(context.slots_lock);
    const auto it = context.processes.find(slot);
    // Erases just this run's entry; one registered by a newer generation stays.
    if (it != context.processes.end() && it->second.generation == generation) context.processes.erase(it);
  }
  // The threads write the two strings, so they must finish before the strings are read.
  out_reader.join();
  err_reader.join();
  if (!slot_is_current(context, slot, generation) || !waited) return std::nullopt;
  return SnippetRun{status, out_text + err_text};
}

}  // namespace vask
