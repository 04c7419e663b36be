/*
 * Runs one texlab process at a time and carries messages both ways between it and the page. A
 * start kills the old server, spawns the new one with a pipe on its input and one on its output,
 * and gives each pipe its own thread. Sent messages are framed, queued and written by the first
 * thread; the second reads the output and emits events stamped with the server's generation. A
 * stop kills the process, which is also what makes both threads end.
 */
#include "apps/desktop/native/build/language_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "apps/desktop/native/app/state_types.hpp"
#include "core/lsp/framing.hpp"
#include "core/base/child_groups.hpp"
#include "core/base/os_error.hpp"

extern char** environ;

namespace vask::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotBundled = "The texlab language server isn't bundled with this build.";
constexpr std::string_view kNotRunning = "The language server isn't running.";

// Process descriptors through the system calls: a pid can't be reused while we hold one.
int open_process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  // A failed call also answers -1, for example on a kernel that doesn't know it; killing then
  // falls back to the plain pid.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

bool kill_through_descriptor(int pidfd) {
#ifdef SYS_pidfd_send_signal
  return pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
#else
  return false;
#endif
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Writes every byte. SIGPIPE is held back on this thread while writing, so a server that
// went away fails the write with EPIPE instead of ending the whole program.
int write_all(int fd, std::string_view bytes) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  int failure = 0;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // A write to a broken pipe leaves SIGPIPE pending on this thread, and unblocking would deliver
  // it. It is taken off first, unless the caller had it blocked already: then a pending one may be
  // the caller's own.
  if (failure == EPIPE && !sigismember(&previous, SIGPIPE)) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return failure;
}

struct Spawned {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

// texlab with no arguments and our environment, in `folder`, standard error to the null
// device. Answers the error number when it can't be started.
Result<Spawned, int> spawn_server(const fs::path& program, const fs::path& folder) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps these ends out of other children started meanwhile; a stray copy would
  // hold a pipe open after its server is gone. The dup2 actions below give this child copies
  // without the flag.
  if (pipe2(to_child, O_CLOEXEC) != 0) return errno;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    const int error = errno;
    close_quietly(to_child[0]);
    close_quietly(to_child[1]);
    return error;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The child starts with every signal at its default and none blocked, whatever the
  // program's own dispositions are.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Group 0 makes the child lead a new group whose id is its pid, so a kill of -pid reaches it and
  // whatever it starts in that group.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string name = "texlab";
  char* argv[] = {name.data(), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop the child's ends: with its own copy of the output's write end open, the
  // reader would never see the end, and with the input's read end open, writes to a dead server
  // would block instead of failing.
  close_quietly(to_child[0]);
  close_quietly(from_child[1]);
  if (error != 0) {
    close_quietly(to_child[1]);
    close_quietly(from_child[0]);
    return error;
  }
  remember_child_group(pid);
  return Spawned{pid, to_child[1], from_child[0]};
}

}  // namespace

// Owned jointly by the writer and its detached thread, so it outlives a destroyed writer for as
// long as the thread still runs. The lock guards everything but `input`, which is set before the
// thread starts and then belongs to that thread.
struct LanguageServerWriter::Shared {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::string> queue;
  std::size_t queued_bytes = 0;  // includes the message being written
  std::size_t limit = 0;
  int input = -1;
  int failure = 0;
  bool closed = false;

  void run() {
    std::unique_lock guard(lock);
    while (true) {
      wake.wait(guard, [&] { return closed || !queue.empty(); });
      if (closed || failure != 0) break;
      std::string bytes = std::move(queue.front());
      queue.pop_front();
      // The lock is free during the write, which may block on a full pipe; pushing and closing
      // therefore never wait for the server.
      guard.unlock();
      const int error = write_all(input, bytes);
      guard.lock();
      queued_bytes -= bytes.size();
      if (error != 0) {
        // The first failure is final: messages queued behind it are dropped, and later pushes
        // answer with this error.
        failure = error;
        queue.clear();
        queued_bytes = 0;
        break;
      }
    }
    close_quietly(input);
    input = -1;
  }
};

LanguageServerWriter::LanguageServerWriter(int input, std::size_t limit) : shared_(std::make_shared<Shared>()) {
  shared_->input = input;
  shared_->limit = limit;
  // If the thread can't be created this throws, and `input` still belongs to the caller, who has
  // to close it.
  std::thread([shared = shared_] { shared->run(); }).detach();
}

LanguageServerWriter::~LanguageServerWriter() { close(); }

Status LanguageServerWriter::push(std::string bytes) {
  std::lock_guard guard(shared_->lock);
  if (shared_->failure != 0) return Error{os_error_text(shared_->failure)};
  if (shared_->closed) return Error{os_error_text(EPIPE)};
  // With a limit of 100 and 60 bytes waiting, a message of 40 is taken (exactly 100) and one of 50
  // is refused (110). With nothing waiting or being written, one of 150 is taken.
  if (shared_->queued_bytes > 0 && shared_->queued_bytes + bytes.size() > shared_->limit)
    return Error{"The language server isn't reading its input; " + std::to_string(shared_->queued_bytes) +
                 " bytes are still waiting for it, so this message wasn't sent."};
  shared_->queued_bytes += bytes.size();
  shared_->queue.push_back(std::move(bytes));
  shared_->wake.notify_one();
  return ok_status();
}

void LanguageServerWriter::close() {
  std::lock_guard guard(shared_->lock);
  shared_->closed = true;
  shared_->queue.clear();
  shared_->wake.notify_one();
}

// The stop must come first: a reader returns only when its server's output ends, so joining a live
// server's reader would hang.
LanguageServerBridge::~LanguageServerBridge() {
  stop();
  join_finished_readers(true);
}

Result<std::uint64_t> LanguageServerBridge::start(AppHandle& app, std::string_view project) {
  const std::string given(project);
  // The C string passed on would end at the NUL and name a different folder.
  if (given.find('\0') != std::string::npos) return Error{os_error_text(EINVAL)};
  std::unique_ptr<char, decltype(&std::free)> real(realpath(given.c_str(), nullptr), &std::free);
  if (!real) return Error{os_error_text(errno)};
  const fs::path folder(real.get());

  // Placed after the folder check and before the search for texlab: a bad project path leaves the
  // old server running, while a missing program leaves none.
  stop();
  // Only readers that are already done are joined. The one whose server was just killed may still
  // be emitting, and is left for a later start or the destructor.
  join_finished_readers(false);

  const fs::path directory = app.executable_dir();
  std::error_code error;
  const fs::path program = directory / "binaries" / "texlab";
  if (directory.empty() || !fs::is_regular_file(program, error)) return Error{std::string(kNotBundled)};

  auto spawned = spawn_server(program, folder);
  if (!spawned) return Error{"Couldn't start texlab: " + os_error_text(spawned.error())};

  // Taken before the reader thread starts, because its events carry the number.
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(counter_lock_);
    generation = ++counter_;
  }
  // Without its threads the server is of no use: it is ended, not left running.
  std::shared_ptr<LanguageServerWriter> writer;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread reader;
  try {
    writer = std::make_shared<LanguageServerWriter>(spawned->input);
    // The writer's thread closes the descriptor from here on; -1 keeps the failure path below from
    // closing it a second time.
    spawned->input = -1;
    reader = std::thread([&app, output = spawned->output, generation, done] {
      read_lsp_output(app, output, generation);
      done->store(true);
    });
  } catch (const std::system_error& failure) {
    ::kill(-spawned->pid, SIGKILL);
    if (writer) writer->close();
    // Still open only when the writer wasn't made. The output is closed here in either case, since
    // the reader that would close it never ran.
    close_quietly(spawned->input);
    close_quietly(spawned->output);
    (void)reap_child_group(spawned->pid);
    return Error{"Couldn't start texlab: " + os_error_text(failure.code().value())};
  }
  {
    std::lock_guard lock(readers_lock_);
    readers_.push_back({std::move(reader), std::move(done)});
  }
  {
    std::lock_guard lock(running_lock_);
    running_ = Running{generation, spawned->pid, open_process_descriptor(spawned->pid), std::move(writer)};
  }
  return generation;
}

Status LanguageServerBridge::send(std::uint64_t generation, std::string_view message) {
  std::lock_guard lock(running_lock_);
  // A page may still send for a server that has been replaced; the generation check keeps such a
  // message from reaching the new one.
  if (!running_ || running_->generation != generation) return Error{std::string(kNotRunning)};
  return running_->writer->push(lsp::frame_lsp_message(message));
}

// Signals go out before the reaping, since an unreaped process keeps its pid from being given to
// another. A server that ended by itself also stays in `running_` until this call.
void LanguageServerBridge::stop() {
  std::lock_guard lock(running_lock_);
  if (!running_) return;
  // The copy shares ownership of the writer, which is still needed after the reset.
  const Running server = *running_;
  running_.reset();
  if (!kill_through_descriptor(server.pidfd)) ::kill(server.pid, SIGKILL);
  ::kill(-server.pid, SIGKILL);  // what it started; not reaped yet, so the id is still its own
  // A write blocked on the server's full input fails once the server is gone.
  server.writer->close();
  (void)reap_child_group(server.pid);
  close_quietly(server.pidfd);
}

// Readers are moved out under the lock and joined after it is released, so a slow join doesn't
// hold up others who need the list.
void LanguageServerBridge::join_finished_readers(bool all) {
  std::vector<Reader> finished;
  {
    std::lock_guard lock(readers_lock_);
    for (auto it = readers_.begin(); it != readers_.end();) {
      if (all || it->done->load()) {
        finished.push_back(std::move(*it));
        it = readers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& reader : finished) reader.thread.join();
}

void stop_language_server(LanguageServerBridge& server) { server.stop(); }

void read_lsp_output(AppHandle& app, int output, std::uint64_t generation) {
  lsp::FrameReader reader;
  std::string chunk(lsp::kReadChunkSize, '\0');
  // A read can end in the middle of a frame or hold several, so one FrameReader serves the whole
  // loop and a chunk may yield no event or many.
  while (true) {
    const ssize_t got = ::read(output, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    // End of output and a read error are treated alike: both lead to the exit event.
    if (got <= 0) break;
    for (auto& message : reader.feed(chunk.data(), static_cast<std::size_t>(got)))
      app.emit(kLanguageServerMessageEvent, Json::array({generation, std::move(message)}));
  }
  app.emit(kLanguageServerExitEvent, Json(generation));
  ::close(output);
}

void register_language_server_commands(CommandTable& table) {
  table.set_handler("language_server_start", [](CommandContext& context) {
    const auto project = context.arg<std::filesystem::path>("project").string();
    auto generation = context.states().language_server().start(context.app(), project);
    if (!generation) fail(generation.error().message);
    return Answer::json(*generation);
  });
  table.set_handler("language_server_send", [](CommandContext& context) {
    const auto generation = context.arg<std::uint64_t>("generation");
    const auto message = context.arg<std::string>("message");
    if (auto sent = context.states().language_server().send(generation, message); !sent)
      fail(sent.error().message);
    return Answer::json(nullptr);
  });
  table.set_handler("language_server_stop", [](CommandContext& context) {
    stop_language_server(context.states().language_server());
    return Answer::json(nullptr);
  });
}

}  // namespace vask::app
