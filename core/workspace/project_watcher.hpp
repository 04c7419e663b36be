// The project watcher: a recursive watch feeding the "vask-watch" thread, which gathers the
// reports into batches, compares the tree again, drops the program's own writes and hands one
// change event per batch to its sender.
//
//   inotify thread --WatchMessage--> channel --> vask-watch: wait, batch (200 ms quiet,
//   1.5 s at most), diff_project_tree, drop_own_writes, send {project, changes, repository}
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace/inotify_watch.hpp"
#include "core/json/decode.hpp"
#include "core/base/result.hpp"
#include "core/workspace/watch.hpp"
#include "core/workspace/written_files.hpp"

namespace vask::watch {

using WatchClock = std::chrono::steady_clock;

// From the report handler to the thread: the paths of one report, or a rescan marker.
struct WatchMessage {
  std::vector<std::filesystem::path> paths;
  bool rescan = false;
};

// What the batching loop reads: messages with a time limit, and the monotonic clock. The
// channel is the real one; tests hand in a scripted inbox with its own clock.
class WatchInbox {
 public:
  enum class Status { message, timeout, closed };
  virtual ~WatchInbox() = default;
  // Waits for the next message, without limit when `timeout` is empty.
  virtual Status wait(std::optional<WatchClock::duration> timeout, WatchMessage& out) = 0;
  virtual WatchClock::time_point now() const = 0;
};

// Unbounded queue from the watch's thread to "vask-watch"; closed when the sending side goes.
class WatchChannel final : public WatchInbox {
 public:
  void send(WatchMessage message);
  void close();
  Status wait(std::optional<WatchClock::duration> timeout, WatchMessage& out) override;
  WatchClock::time_point now() const override { return WatchClock::now(); }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<WatchMessage> queue_;
  bool closed_ = false;
};

struct WatchTiming {
  WatchClock::duration quiet = std::chrono::milliseconds(200);
  WatchClock::duration limit = std::chrono::milliseconds(1500);
};

struct Batch {
  std::set<std::string> dirty;
  bool repository = false;
  bool rescan = false;
};

// Collects one batch starting with `first`: it closes after `quiet` without a message or
// `limit` after `first`, whichever comes first. nullopt when the channel closes meanwhile.
std::optional<Batch> collect_batch(WatchInbox& inbox, const std::filesystem::path& root,
                                   const WatchMessage& first, const WatchTiming& timing);

// The changes one batch reports, after the comparison and the own-write check.
std::vector<ProjectChange> batch_changes(ProjectTree& tree, const Batch& batch,
                                         WrittenFiles& written);

// {"project", "changes", "repository"}
Json changed_event(std::string_view project, const std::vector<ProjectChange>& changes,
                   bool repository);

using EventSender = std::function<void(const Json& payload)>;

// The thread's body: the first scan (nothing sent), then one batch after another until the
// channel closes. A batch with no change and no repository change sends nothing.
void run_project_watcher(WatchInbox& inbox, const std::filesystem::path& root,
                         const std::string& project, const WatchTiming& timing,
                         WrittenFiles& written, const EventSender& send);

// The current watch of ProjectWatch.
struct WatchedProject {
  std::unique_ptr<RecursiveWatch> watch;  // dropping it closes the channel: the thread ends
  std::filesystem::path root_dir;
  std::shared_ptr<WrittenFiles> written;
};

// Starts watching `root` (canonical): the recursive watch, then the detached "vask-watch"
// thread, which sends through `send`. Fails with the error text of the failing step. Walks
// the whole tree to set up the watch, so callers hold no lock while it runs.
Result<WatchedProject> start_project_watch(const std::filesystem::path& root, std::string project,
                                           EventSender send,
                                           WatchTiming timing = WatchTiming{});

// The shared state: at most one watched project. Its lock is always taken before the lock of
// the watch's WrittenFiles.
struct ProjectWatch {
  std::mutex lock;
  std::optional<WatchedProject> current;  // under lock
};

// What writers into a project are handed: called with the final path and the exact bytes
// before anything is written.
using WrittenFileCallback = std::function<void(const std::filesystem::path& path, std::string_view bytes)>;

// Records that the program is about to write `bytes` at `path` (absolute, as the writer will
// use it), so that the watcher won't report the write. Nothing when the path isn't inside the
// watched project. Any thread; never fails.
void note_written_file(ProjectWatch& state, const std::filesystem::path& path,
                       std::string_view bytes, bool quiet_when_created = false);

}  // namespace vask::watch
