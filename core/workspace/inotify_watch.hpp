// A recursive file-system watch over inotify: one watch per folder, kept in step as folders
// appear, move and go, with reports delivered on the watch's own thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/base/result.hpp"

namespace vask::watch {

// One read's worth of events: the absolute paths they name, or `rescan` when the kernel's
// queue overflowed and events were lost.
struct WatchReport {
  std::vector<std::filesystem::path> paths;
  bool rescan = false;
};

class RecursiveWatch {
 public:
  using Handler = std::function<void(WatchReport)>;
  // Whether a folder (absolute path) is worth watching; folders refused are not entered.
  using FolderFilter = std::function<bool(const std::filesystem::path&)>;

  // Watches `root` and every folder below it that `filter` accepts (links to folders are
  // followed; the filter must bound the depth)
  // and calls `handler` on the watch's thread for every batch of events. Fails when inotify
  // can't be set up, `root` can't be watched or the system's watch limit is reached.
  static Result<std::unique_ptr<RecursiveWatch>> start(const std::filesystem::path& root,
                                                       Handler handler, FolderFilter filter);

  // Stops the thread and releases the handler; no report follows. Not from the handler.
  ~RecursiveWatch();
  RecursiveWatch(const RecursiveWatch&) = delete;
  RecursiveWatch& operator=(const RecursiveWatch&) = delete;

 private:
  struct Inner;
  explicit RecursiveWatch(std::unique_ptr<Inner> inner);
  std::unique_ptr<Inner> inner_;
  std::thread thread_;
};

}  // namespace vask::watch
