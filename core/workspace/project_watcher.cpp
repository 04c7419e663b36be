/*
 * Turns the reports of a recursive watch into change events on a thread of its own.
 * start_project_watch creates a channel, gives its sending side to the report handler and its
 * reading side to the thread, which runs run_project_watcher. That loop keeps its own picture of
 * the tree and updates it with each batch from collect_batch. note_written_file comes in from
 * other threads and leaves records in the WrittenFiles that the loop consults before it sends.
 */
#include "core/workspace/project_watcher.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/os_error.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask::watch {
namespace fs = std::filesystem;

void WatchChannel::send(WatchMessage message) {
  {
    std::lock_guard guard(lock_);
    // Once closed, the channel drops late messages, so the queue can't grow with no reader left.
    if (closed_) return;
    queue_.push_back(std::move(message));
  }
  ready_.notify_one();
}

void WatchChannel::close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  ready_.notify_all();
}

WatchInbox::Status WatchChannel::wait(std::optional<WatchClock::duration> timeout,
                                      WatchMessage& out) {
  std::unique_lock guard(lock_);
  // Rechecked on each wake-up, so a spurious one doesn't reach queue_.front() on an empty queue.
  const auto ready = [&] { return closed_ || !queue_.empty(); };
  if (timeout) {
    if (!ready_.wait_for(guard, *timeout, ready)) return Status::timeout;
  } else {
    ready_.wait(guard, ready);
  }
  // Messages still queued when the sender went are not worth a batch any more.
  if (closed_) return Status::closed;
  out = std::move(queue_.front());
  queue_.pop_front();
  return Status::message;
}

namespace {

void take_in(const fs::path& root, const WatchMessage& message, Batch& batch) {
  // A rescan marker stands for the whole tree, so the paths of its message aren't looked at.
  if (message.rescan) {
    batch.rescan = true;
    return;
  }
  for (const auto& path : message.paths) {
    const PathClass verdict = classify_watch_path(root, path);
    if (verdict.kind == PathClass::Kind::Project) batch.dirty.insert(verdict.path);
    if (verdict.kind == PathClass::Kind::Repository) batch.repository = true;
  }
}

// Folders whose reports could never matter: the same names the classification ignores (but
// the top-level .git without its busy object, log and hook folders), and folders deeper than
// the tree scan enters.
bool worth_watching(const fs::path& root, const fs::path& folder) {
  const fs::path below = folder.lexically_relative(root);
  std::vector<std::string> names;
  for (const auto& name : below) {
    if (name.native() != "." && !name.empty()) names.push_back(name.native());
  }
  if (names.empty()) return true;
  // Reports below the scan's deepest folder would never change the tree.
  if (names.size() > tree_depth_limit) return false;
  if (names.front() == ".git") {
    if (names.size() == 1) return true;
    static const std::set<std::string, std::less<>> quiet = {"lfs", "logs", "hooks", "objects"};
    // Only the name right below .git decides: .git/refs/heads is watched, .git/objects/ab is not.
    return !quiet.contains(names[1]);
  }
  return std::none_of(names.begin(), names.end(),
                      [](const std::string& name) { return is_never_recorded(name); });
}

}  // namespace

std::optional<Batch> collect_batch(WatchInbox& inbox, const fs::path& root,
                                   const WatchMessage& first, const WatchTiming& timing) {
  Batch batch;
  take_in(root, first, batch);
  const auto started = inbox.now();
  while (true) {
    const auto passed = inbox.now() - started;
    if (passed >= timing.limit) break;
    // With the default timing and a message every 150 ms the quiet time never runs out; at 1400 ms
    // the wait shrinks to 100 ms, so the batch still closes at 1500 ms.
    const auto wait = std::min(timing.limit - passed, timing.quiet);
    WatchMessage next;
    const auto status = inbox.wait(wait, next);
    if (status == WatchInbox::Status::closed) return std::nullopt;
    if (status == WatchInbox::Status::timeout) break;
    take_in(root, next, batch);
  }
  // Done after the loop because messages that follow the marker may still add paths. The empty
  // path stands for the project folder, and diff_project_tree then compares everything.
  if (batch.rescan) batch.dirty = {""};
  return batch;
}

std::vector<ProjectChange> batch_changes(ProjectTree& tree, const Batch& batch,
                                         WrittenFiles& written) {
  if (batch.dirty.empty()) return {};
  // The comparison also updates the tree, so a write dropped on the next line is already part of
  // it and won't turn up as a change in a later batch.
  auto changes = diff_project_tree(tree, batch.dirty);
  drop_own_writes(tree.root_dir, written, changes);
  return changes;
}

Json changed_event(std::string_view project, const std::vector<ProjectChange>& changes,
                   bool repository) {
  Json list = Json::array();
  for (const auto& change : changes) list.push_back(to_json(change));
  return Json{{"project", std::string(project)}, {"changes", std::move(list)}, {"repository", repository}};
}

void run_project_watcher(WatchInbox& inbox, const fs::path& root, const std::string& project,
                         const WatchTiming& timing, WrittenFiles& written,
                         const EventSender& send) {
  ProjectTree tree{root, {}};
  // The watch is already running when this scan starts, so a change made during the scan waits in
  // the channel and is compared afterwards.
  scan_project_tree(root, "", 0, tree.entries);
  while (true) {
    WatchMessage first;
    if (inbox.wait(std::nullopt, first) != WatchInbox::Status::message) return;
    const auto batch = collect_batch(inbox, root, first, timing);
    if (!batch) return;
    const auto changes = batch_changes(tree, *batch, written);
    // A change that only touches the repository still sends an event, with an empty list of
    // changes.
    if (changes.empty() && !batch->repository) continue;
    // An exception that left the body of this detached thread would end the whole program.
    try {
      send(changed_event(project, changes, batch->repository));
    } catch (...) {
      // A batch that can't be sent is lost without a word.
    }
  }
}

Result<WatchedProject> start_project_watch(const fs::path& root_given, std::string project,
                                           EventSender send, WatchTiming timing) {
  std::error_code error;
  const fs::path root = fs::canonical(root_given, error);
  if (error) return Error{os_error_text(error.value())};
  auto channel = std::make_shared<WatchChannel>();
  // The handler owns the sending side: when the watch drops it, the channel closes.
  struct Sender {
    explicit Sender(std::shared_ptr<WatchChannel> c) : channel(std::move(c)) {}
    // Destroying a copy would close the channel while the handler still sends. The handler has to
    // be copyable, so its copies share one Sender through a shared_ptr.
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { channel->close(); }
    std::shared_ptr<WatchChannel> channel;
  };
  auto sender = std::make_shared<Sender>(channel);
  auto watch = RecursiveWatch::start(
      root,
      [sender](WatchReport report) {
        sender->channel->send(WatchMessage{std::move(report.paths), report.rescan});
      },
      [root](const fs::path& folder) { return worth_watching(root, folder); });
  sender.reset();
  if (!watch) return watch.error();
  auto written = std::make_shared<WrittenFiles>();
  try {
    // The detached thread may outlive the WatchedProject for a moment, so it shares ownership of
    // the channel and the written records and holds its own copies of the rest.
    std::thread([channel, root, project = std::move(project), timing, written,
                 send = std::move(send)] {
      pthread_setname_np(pthread_self(), "vask-watch");
      run_project_watcher(*channel, root, project, timing, *written, send);
    }).detach();
  } catch (const std::system_error& failure) {
    return Error{os_error_text(failure.code().value())};
  }
  return WatchedProject{std::move(*watch), root, std::move(written)};
}

void note_written_file(ProjectWatch& state, const fs::path& path, std::string_view bytes, bool quiet_when_created) {
  std::lock_guard guard(state.lock);
  if (!state.current || !state.current->written) return;
  const fs::path& root = state.current->root_dir;
  // The comparison goes by names, so a path that reaches the project through a link elsewhere is
  // not recognised; writers must pass it as spelled below the canonical root.
  if (!is_within(path, root)) return;
  // Built like the keys of the tree, with "/" between names and invalid bytes replaced, so the
  // record can be matched with a change.
  const std::string key = relative_slash_path(path.lexically_relative(root));
  record_written_bytes(*state.current->written, key, bytes, quiet_when_created);
}

}  // namespace vask::watch
