/*
 * Runs git's network commands for a project and turns their standard error into throttled progress
 * events. Fetch, pull and push share one path: read the status, choose a remote, then hand the
 * arguments to run_git_network, which starts git with two reader threads. The error reader cuts
 * the bytes into lines and passes them through a LineQueue to the calling thread, which parses
 * them, watches the cancel flag and reaps the child. Progress callbacks therefore run on the
 * caller's thread, so ProgressState needs no lock. A failed fetch or push is classified from the
 * error text and the remote's host.
 */
#include "core/git/remotes.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "core/base/child_groups.hpp"
#include "core/git/process.hpp"
#include "core/git/status.hpp"
#include "core/git/text.hpp"

namespace vask::git {
namespace {

using namespace std::chrono_literals;

// Lines from the error reader to the running loop, in order, unbounded.
class LineQueue {
 public:
  void push(std::string line) {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
    ready_.notify_one();
  }
  // Marks the end of input. Lines already queued can still be popped, and the wake-up lets a
  // waiting pop_for return at once instead of at its timeout.
  void close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    ready_.notify_one();
  }
  std::optional<std::string> try_pop() {
    std::lock_guard guard(lock_);
    return pop_locked();
  }
  // Waits up to `timeout`; nullopt on timeout or when the queue is closed and empty.
  std::optional<std::string> pop_for(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    ready_.wait_for(guard, timeout, [&] { return !lines_.empty() || closed_; });
    return pop_locked();
  }
  // True once no further line can come, provided the producer pushes nothing after close().
  bool drained() {
    std::lock_guard guard(lock_);
    return closed_ && lines_.empty();
  }

 private:
  std::optional<std::string> pop_locked() {
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

// Reads `fd` in blocks of 4096 bytes, hands every piece ended by CR or LF to `sink`, closes
// the stream and the queue, and returns every byte read.
std::string read_pipe_lines(int fd, LineQueue& sink) {
  std::string kept, piece;
  char block[4096];
  const auto hand_over = [&] {
    // Decoding waits for a whole piece: a UTF-8 character cut in two by a block boundary is joined
    // in `piece` first. The LF of a CR LF pair leaves an empty piece, which is skipped.
    if (!piece.empty()) sink.push(decode_lossy(piece));
    piece.clear();
  };
  while (true) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    kept.append(block, static_cast<std::size_t>(n));
    for (ssize_t i = 0; i < n; ++i) {
      // Git redraws a progress line with a bare CR, so splitting at LF alone would hold back the
      // percentages until the phase ends.
      if (block[i] == '\r' || block[i] == '\n') hand_over();
      else piece += block[i];
    }
  }
  hand_over();
  ::close(fd);
  // Comes after the last push, so that drained() on the other side really means nothing is left.
  sink.close();
  return kept;
}

std::string read_all(int fd) {
  std::string kept;
  char block[65536];
  while (true) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    kept.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return kept;
}

// Accepts 1 to 40 ASCII letters and blanks. This keeps out other text before a colon, such as
// user@host, whose '@' fails the test.
bool is_phase(std::string_view phase) {
  if (phase.empty() || phase.size() > 40) return false;
  for (char c : phase)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ')) return false;
  return true;
}

// Folds the two ways of having no status into one error result: a failed read keeps its own error,
// and a folder outside a work tree becomes not_repository.
GitResult<GitStatus> status_in_work_tree(const GitContext& context) {
  auto status = read_git_status(context);
  if (!status) return status.error();
  if (!*status) return GitError::of(GitErrorKind::not_repository);
  return std::move(**status);
}

// The callback holds a reference, so `state` must outlive the network run it is passed to.
ProgressCallback bind_progress(ProgressState& state) {
  return [&state](std::string_view phase, std::optional<std::uint32_t> percent) { state.on_git_progress(phase, percent); };
}

}  // namespace

// "remote: Counting objects:  45% (9/20)" loses its prefix and gives phase "Counting objects" with
// percent 45. Without a '%' after the first colon the phase is still reported, with no percent.
std::optional<ProgressLine> parse_progress_line(std::string_view line) {
  std::string_view text = trim(line);
  while (text.starts_with("remote: ")) text.remove_prefix(8);
  text = trim(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view phase = trim(text.substr(0, colon));
  if (!is_phase(phase)) return std::nullopt;
  std::string_view rest = trim(text.substr(colon + 1));
  ProgressLine progress{std::string(phase), std::nullopt};
  const std::size_t percent_sign = rest.find('%');
  if (percent_sign != std::string_view::npos) progress.percent = parse_u32(trim(rest.substr(0, percent_sign)));
  return progress;
}

Json git_progress_json(std::string_view operation, std::string_view phase, std::optional<std::uint32_t> percent) {
  return Json{{"operation", operation}, {"phase", phase}, {"percent", percent ? Json(*percent) : Json(nullptr)}};
}

// Starting the last emission 100 ms in the past lets the very first event through. clock_ must
// stay declared before last_emit_, because members are initialised in declaration order and the
// last one calls it.
ProgressState::ProgressState(std::string operation, ProgressEmitter emit, Clock clock)
    : operation_(std::move(operation)), emit_(std::move(emit)), clock_(std::move(clock)), last_emit_(clock_() - 100ms) {}

// An absent percent counts as "not 100" and is throttled too. Events at 0, 60 and 110 ms send the
// first and the third; the second is dropped, not kept for later. A 100 % event also restarts the
// interval.
void ProgressState::on_git_progress(std::string_view phase, std::optional<std::uint32_t> percent) {
  if (percent != 100u) {
    const auto now = clock_();
    if (now < last_emit_ || now - last_emit_ < 100ms) return;
  }
  last_emit_ = clock_();
  try {
    if (emit_) emit_(git_progress_json(operation_, phase, percent));
  } catch (...) {
    // A window that can't take the event doesn't stop the operation.
  }
}

GitResult<GitOutput> run_git_network(const GitContext& context, const std::vector<std::string>& args,
                                     const CancelFlag& cancel, const ProgressCallback& progress) {
  std::vector<std::pair<std::string, std::string>> extra_env;
  // Git prefers GIT_SSH_COMMAND over core.sshCommand, so the default is set only when the user has
  // neither; otherwise it would override their configuration.
  if (std::getenv("GIT_SSH_COMMAND") == nullptr) {
    auto configured = git_config_get(context, "core.sshCommand");
    if (!configured) return configured.error();
    if (!*configured) extra_env.emplace_back("GIT_SSH_COMMAND", kDefaultSshCommand);
  }
  auto started = spawn_git(context, args, extra_env);
  if (!started) return started.error();
  const GitChild child = *started;

  // Shared with the reader thread, which can still be pushing after an early return from this
  // function.
  auto queue = std::make_shared<LineQueue>();
  // Both pipes are read at the same time. If one were left unread, git could block on the full
  // pipe and never exit.
  auto error_reader = std::async(std::launch::async, [fd = child.stderr_fd, queue] { return read_pipe_lines(fd, *queue); });
  auto output_reader = std::async(std::launch::async, [fd = child.stdout_fd] { return read_all(fd); });

  const auto handle = [&](const std::string& line) {
    if (auto parsed = parse_progress_line(line)) progress(parsed->phase, parsed->percent);
  };
  bool told_to_stop = false;
  int wait_status = 0;
  // Each turn empties the queue, looks at the cancel flag, tries to reap, then waits briefly.
  // Nothing blocks for long, so a cancel is noticed even while git prints nothing.
  while (true) {
    while (auto line = queue->try_pop()) handle(*line);
    // SIGTERM goes once to the whole process group, hence the negative pid; the loop then carries
    // on until the child is reaped.
    if (!told_to_stop && cancel && cancel->load()) {
      ::kill(-child.pid, SIGTERM);
      told_to_stop = true;
    }
    if (try_reap_child_group(child.pid, &wait_status)) {
      // A negative status carries an error number from the reaping itself, not an exit status of
      // git.
      if (wait_status >= 0) break;
      // The readers end by themselves once the pipes close.
      const int saved = -wait_status;
      // The destructor of a std::async future waits for its thread. Moving both futures into a
      // detached thread keeps this return from hanging on pipes that are still open.
      std::thread([e = std::move(error_reader), o = std::move(output_reader)]() mutable {
        e.wait();
        o.wait();
      }).detach();
      return git_start_error(saved);
    }
    // On a closed, empty queue pop_for returns immediately, so without this sleep the loop would
    // spin until git is reaped.
    if (queue->drained()) {
      std::this_thread::sleep_for(10ms);
    } else if (auto line = queue->pop_for(50ms)) {
      handle(*line);
    }
  }
  // Helpers such as ssh can outlive git and hold the pipes open. Ending the rest of the group lets
  // the readers reach end of file, which both get() calls wait for.
  if (told_to_stop) ::kill(-child.pid, SIGKILL);
  std::string error_bytes = error_reader.get();
  while (auto line = queue->try_pop()) handle(*line);
  std::string output_bytes = output_reader.get();
  // A cancel wins even if git managed to exit with status 0 in the meantime.
  if (told_to_stop) return GitError::of(GitErrorKind::cancelled);
  return GitOutput{std::move(output_bytes), decode_lossy(error_bytes), exited_successfully(wait_status)};
}

// Picks the branch's configured remote, then "origin", then the first one listed: with backup and
// origin the answer is origin, with backup and mirror it is backup. An empty result means the
// project has no remote.
GitResult<std::optional<std::string>> branch_remote(const GitContext& context, std::string_view branch) {
  auto configured = git_config_get(context, "branch." + std::string(branch) + ".remote");
  if (!configured) return configured.error();
  if (*configured) return *configured;
  auto remotes = list_remotes(context);
  if (!remotes) return remotes.error();
  if (remotes->empty()) return std::optional<std::string>();
  for (const auto& name : *remotes)
    if (name == "origin") return std::optional<std::string>(name);
  return std::optional<std::string>(remotes->front());
}

// Handles both the scheme form and the short user@Host:path form, which gives "host". User name,
// port and path are cut off, and the result is in lower case.
std::optional<std::string> address_host(std::string_view address) {
  address = trim(address);
  std::string_view host;
  const std::size_t scheme = address.find("://");
  if (scheme != std::string_view::npos) {
    host = address.substr(scheme + 3);
    host = host.substr(0, host.find('/'));
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    host = host.substr(0, host.find(':'));
  } else {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || address.starts_with('/')) return std::nullopt;
    host = address.substr(0, colon);
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  }
  std::string lowered = lower_ascii(host);
  if (lowered.empty()) return std::nullopt;
  return lowered;
}

// A failed lookup gives nullopt instead of an error, so the callers can still report the git
// failure that made them ask.
std::optional<std::string> remote_host(const GitContext& context, std::string_view remote) {
  auto address = git_config_get(context, "remote." + std::string(remote) + ".url");
  if (!address || !*address) return std::nullopt;
  return address_host(**address);
}

// Returns false, not an error, when there is no remote to fetch from. A detached HEAD is allowed:
// the empty branch name lets branch_remote fall back to the listed remotes.
GitResult<bool> git_fetch(const GitContext& context, const CancelFlag& cancel, const ProgressEmitter& emit) {
  ProgressState state("fetch", emit);
  auto status = status_in_work_tree(context);
  if (!status) return status.error();
  auto remote = branch_remote(context, status->branch.head.value_or(""));
  if (!remote) return remote.error();
  if (!*remote) return false;
  // The remote name comes from the repository's configuration: never let it read as an option.
  auto output = run_git_network(context, {"fetch", "--progress", "--prune", "--end-of-options", **remote}, cancel,
                                bind_progress(state));
  if (!output) return output.error();
  if (output->success) return true;
  return classify_git_failure(output->stderr_text, remote_host(context, **remote));
}

// Checks run from the broadest obstacle to the narrowest: detached HEAD, no remote, no upstream.
// The output goes to pull_outcome without a test of `success`, so that function judges failed runs
// as well.
GitResult<PullOutcome> git_pull(const GitContext& context, const CancelFlag& cancel, const ProgressEmitter& emit) {
  ProgressState state("pull", emit);
  auto status = status_in_work_tree(context);
  if (!status) return status.error();
  if (!status->branch.head) return GitError::of(GitErrorKind::detached);
  if (status->remotes.empty()) return GitError::of(GitErrorKind::no_remote);
  if (!status->branch.upstream) return GitError::named(GitErrorKind::no_upstream, *status->branch.head);
  auto remote = branch_remote(context, *status->branch.head);
  if (!remote) return remote.error();
  // These flags settle what pull.rebase and pull.ff would otherwise decide, and --no-edit keeps
  // git from opening an editor for the merge message.
  auto output = run_git_network(context, {"pull", "--progress", "--no-rebase", "--ff", "--no-edit", "--no-stat"}, cancel,
                                bind_progress(state));
  if (!output) return output.error();
  const auto host = remote_host(context, remote->value_or(""));
  return pull_outcome(context, *output, host);
}

GitUnitResult git_push(const GitContext& context, bool publish, const CancelFlag& cancel, const ProgressEmitter& emit) {
  ProgressState state("push", emit);
  auto status = status_in_work_tree(context);
  if (!status) return status.error();
  if (!status->branch.head) return GitError::of(GitErrorKind::detached);
  const std::string branch = *status->branch.head;
  if (status->remotes.empty()) return GitError::of(GitErrorKind::no_remote);
  auto remote = branch_remote(context, branch);
  if (!remote) return remote.error();
  if (!*remote) return GitError::of(GitErrorKind::no_remote);
  std::vector<std::string> args = {"push", "--progress"};
  // A branch without an upstream is pushed only when the caller asked to publish it. For branch
  // draft and remote origin the arguments end in origin HEAD:refs/heads/draft; with an upstream,
  // git picks the target itself.
  if (!status->branch.upstream) {
    if (!publish) return GitError::named(GitErrorKind::no_upstream, branch);
    args.insert(args.end(), {"--set-upstream", "--end-of-options", **remote, "HEAD:refs/heads/" + branch});
  }
  auto output = run_git_network(context, args, cancel, bind_progress(state));
  if (!output) return output.error();
  if (output->success) return Unit{};
  return classify_git_failure(output->stderr_text, remote_host(context, **remote));
}

GitUnitResult git_add_remote(const GitContext& context, std::string_view url) {
  // A leading '-' would be read by git as an option, and whitespace inside suggests that more than
  // an address was pasted. Outer whitespace is simply trimmed.
  const std::string address(trim(url));
  if (address.empty() || address.starts_with('-') || contains_whitespace(address))
    return GitError::failed("Paste the repository address, for example https://github.com/you/thesis.git.");
  auto remotes = list_remotes(context);
  if (!remotes) return remotes.error();
  // The first remote added is called origin. If that name is taken the new one becomes upstream,
  // and if both exist git refuses and its error is returned.
  bool has_origin = false;
  for (const auto& name : *remotes) has_origin = has_origin || name == "origin";
  if (auto added = run_git(context, {"remote", "add", has_origin ? "upstream" : "origin", address}); !added)
    return added.error();
  return Unit{};
}

}  // namespace vask::git
