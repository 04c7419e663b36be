/*
 * Runs an InstallPlan as a child process and reports its output as it arrives. run_install gives
 * each output stream a pipe and a reader thread; the readers cut the bytes into lines, pass pieces
 * to hooks.output and keep the latest in a shared RecentOutput. Once the child has ended and both
 * readers are joined, failure_text makes a message from the exit status and those pieces.
 * run_install_chain runs a plan and then its follow-ups.
 */
#include "core/texinstall/install_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/base/utf8.hpp"

extern char** environ;

namespace vask {

namespace {

constexpr std::size_t kKeptPieces = 12;

struct RecentOutput {
  std::mutex lock;
  std::deque<std::string> pieces;
};

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\v' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// A carriage return ends a piece too, as progress displays use it: "10%\r50%\r\n" gives "10%" and
// "50%", and the empty rest is skipped.
void send_line(std::string_view bytes, RecentOutput& recent, const InstallHooks& hooks) {
  if (bytes.ends_with('\n')) bytes.remove_suffix(1);
  const std::string text = to_utf8_lossy(bytes);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece(trimmed(std::string_view(text).substr(start, end - start)));
    start = end + 1;
    if (piece.empty()) continue;
    // Called without the lock and from both reader threads, so the hook has to cope with
    // overlapping calls.
    if (hooks.output) hooks.output(piece);
    std::lock_guard hold(recent.lock);
    if (recent.pieces.size() == kKeptPieces) recent.pieces.pop_front();
    recent.pieces.push_back(piece);
  }
}

// One pipe, one line at a time through an 8 KiB buffer; the last line may lack its line feed.
void stream_install_output(int fd, std::shared_ptr<RecentOutput> recent, InstallHooks hooks) {
  char buffer[8192];
  std::string line;
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(count));
    // A read may end mid-line: "ab\ncd" sends "ab" and keeps "cd" for the next read. Conversion to
    // text waits for the whole line, so a character split between reads stays intact.
    while (!chunk.empty()) {
      const auto feed = chunk.find('\n');
      if (feed == std::string_view::npos) {
        line.append(chunk);
        break;
      }
      line.append(chunk.substr(0, feed + 1));
      send_line(line, *recent, hooks);
      line.clear();
      chunk.remove_prefix(feed + 1);
    }
  }
  if (!line.empty()) send_line(line, *recent, hooks);
  ::close(fd);
}

// 126 and 127 are pkexec's codes for a dismissed prompt and a refused authorization, so they are
// checked before the output. Otherwise the newest piece containing "error" wins, and failing that
// the last piece.
std::string failure_text(int status, const std::deque<std::string>& pieces) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return "The password prompt was closed, so nothing was installed.";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return "This account isn't allowed to install software. Run the command in a terminal instead.";
  if (pieces.empty()) return "The installation stopped without saying why. Run the command in a terminal to see more.";
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
    std::string lower = *piece;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.find("error") != std::string::npos) return "The installation stopped: " + *piece;
  }
  return "The installation stopped: " + pieces.back();
}

}  // namespace

Status run_install(const InstallPlan& plan, const InstallHooks& hooks) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return Error{"Couldn't start the installer: " + std::string(std::strerror(errno))};
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int saved = errno;
    ::close(out[0]);
    ::close(out[1]);
    return Error{"Couldn't start the installer: " + std::string(std::strerror(saved))};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The pipes are close-on-exec so that other children don't inherit them; dup2 clears that flag
  // on the copies, which leaves this child streams 1 and 2.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> words;
  words.push_back(plan.program);
  words.insert(words.end(), plan.args.begin(), plan.args.end());
  std::vector<char*> argv;
  // These pointers lead into words, which must not change before the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, plan.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns its error number and doesn't set errno. The parent's write ends are closed
  // by now; left open, they would keep the readers from seeing the end of output.
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return Error{"Couldn't start the installer: " + std::string(std::strerror(spawned))};
  }

  auto recent = std::make_shared<RecentOutput>();
  std::thread out_reader, err_reader;
  try {
    out_reader = std::thread(stream_install_output, out[0], recent, hooks);
    err_reader = std::thread(stream_install_output, err[0], recent, hooks);
  } catch (const std::system_error& failure) {
    // Without its readers the installer could block on a full pipe; end it.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (out_reader.joinable())
      out_reader.join();
    else
      ::close(out[0]);
    ::close(err[0]);
    return Error{failure.code().message()};
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    const std::string message = std::strerror(errno);
    // Detached readers may outlive this call; they share recent, hold their own copies of hooks
    // and close their own pipes.
    out_reader.detach();
    err_reader.detach();
    return Error{message};
  }
  // Joining waits for the end of both streams, so the last pieces are in before they are copied
  // below.
  out_reader.join();
  err_reader.join();
  // Runs after a failed install too, since that may already have changed files.
  if (hooks.forget_caches) hooks.forget_caches();
  if (status == 0) return ok_status();
  std::deque<std::string> pieces;
  {
    std::lock_guard hold(recent->lock);
    pieces = recent->pieces;
  }
  return Error{failure_text(status, pieces)};
}

// Stops at the first failure, so MiKTeX doesn't install after a failed database update. One level
// is followed: a then list inside a follow-up isn't run.
Status run_install_chain(const InstallPlan& plan, const InstallHooks& hooks) {
  if (auto first = run_install(plan, hooks); !first) return first;
  for (const auto& next : plan.then)
    if (auto step = run_install(next, hooks); !step) return step;
  return ok_status();
}

}  // namespace vask
