/*
 * Watches a folder tree through inotify and hands batches of changed paths to a handler. The
 * starting thread sets up the descriptors and the initial watches, and only then launches the
 * reader thread, which alone touches the watch table from there on, so no lock is needed. The
 * reader waits on both the inotify queue and a stop event, turns each read into one report and
 * adjusts the table as folders come and go. Destruction signals the stop event and joins the
 * thread before the shared state is freed.
 */
#include "core/workspace/inotify_watch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <string>

#include "core/base/os_error.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask::watch {
namespace fs = std::filesystem;

namespace {

// Links to folders are not followed, as the tree scan doesn't follow them; a folder already
// watched (the same inode under another path) is not entered again.
constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR;

bool is_folder_entry(int dir_fd, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  // Some file systems don't give the entry type; the status call then decides, without following
  // links so that both routes agree.
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// State shared by the starter and the reader thread. It sits on the heap, so the reader's pointer
// stays valid while the owning object is passed around.
struct RecursiveWatch::Inner {
  int inotify_fd = -1;
  int stop_fd = -1;
  Handler handler;
  FolderFilter filter;
  // Watch descriptor -> the paths it is watched under (one folder reached through links has
  // several). Reader thread only, once started.
  std::map<int, std::vector<fs::path>> folders;

  ~Inner() {
    // Closing the inotify descriptor also releases its watches.
    if (inotify_fd >= 0) close(inotify_fd);
    if (stop_fd >= 0) close(stop_fd);
  }

  // Watches `folder` and the folders below it. Returns the errno of a failure that means the
  // system ran out of watches or memory; other failures (a folder gone or locked) skip it.
  int add_tree(const fs::path& folder) {
    // An empty filter accepts every folder.
    if (filter && !filter(folder)) return 0;
    return add_folder(folder);
  }

  int add_folder(const fs::path& folder) {
    // The watch is placed before the listing, so a subfolder created meanwhile arrives as an
    // event. Meeting it both ways is harmless, as the second visit stops at `entered_before`.
    const int wd = inotify_add_watch(inotify_fd, folder.c_str(), watch_mask | IN_DONT_FOLLOW);
    if (wd < 0) return errno == ENOSPC || errno == ENOMEM ? errno : 0;
    // inotify returns the same descriptor for a folder it already watches, so a known `wd` means
    // the same folder under another path.
    auto& paths = folders[wd];
    const bool entered_before = !paths.empty();
    if (std::find(paths.begin(), paths.end(), folder) == paths.end()) paths.push_back(folder);
    if (entered_before) return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int failure = 0;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !is_folder_entry(dirfd(dir), entry)) continue;
      failure = add_tree(folder / std::string(name));
      if (failure) break;
    }
    closedir(dir);
    return failure;
  }

  void forget_tree(const fs::path& folder) {
    for (auto it = folders.begin(); it != folders.end();) {
      auto& paths = it->second;
      // Only the paths below `folder` go; a watch still reached under another path stays.
      std::erase_if(paths, [&](const fs::path& path) { return is_within(path, folder); });
      if (paths.empty()) {
        inotify_rm_watch(inotify_fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void run() {
    pthread_setname_np(pthread_self(), "vask-inotify");
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    while (true) {
      // Waits without a timeout for events or for the destructor's signal.
      std::array<pollfd, 2> fds = {{{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}}};
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        // The reader can't go on after this, so it asks for one last rescan and ends.
        handler(WatchReport{{}, true});
        return;
      }
      // Checked before reading, so events pending at the stop are not reported.
      if (fds[1].revents != 0) return;
      const ssize_t length = read(inotify_fd, buffer.data(), buffer.size());
      if (length <= 0) {
        if (length < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        handler(WatchReport{{}, true});
        return;
      }
      WatchReport report;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        // Events vary in size: the header is followed by `len` bytes of padded name.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        take(*event, report);
      }
      // A batch may yield nothing to report, for example when it holds only IN_IGNORED.
      if (report.rescan || !report.paths.empty()) handler(std::move(report));
    }
  }

  void take(const inotify_event& event, WatchReport& report) {
    // An overflow event belongs to no watch, so it must be handled before the lookup.
    if (event.mask & IN_Q_OVERFLOW) {
      report.rescan = true;
      return;
    }
    const auto folder = folders.find(event.wd);
    // Events queued before forget_tree removed their watch end up here.
    if (folder == folders.end()) return;
    if (event.mask & IN_IGNORED) {
      folders.erase(folder);
      return;
    }
    // Events about the watched folder itself carry no name and are reported under the folder's own
    // path.
    const bool named = event.len > 0 && event.name[0] != '\0';
    const std::vector<fs::path> parents = folder->second;  // forget_tree may change the entry
    for (const auto& parent : parents) {
      const fs::path path = named ? parent / std::string(event.name) : parent;
      if (event.mask & IN_ISDIR) {
        // A watch follows the folder, not its path, so after a move it would report under the old
        // path. A move within the tree is forgotten here and added again under the new path by
        // IN_MOVED_TO.
        if (event.mask & IN_MOVED_FROM) forget_tree(path);
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
          // Running out of watches here loses reports below the new folder: ask for a rescan.
          if (add_tree(path) != 0) report.rescan = true;
        }
      }
      // A new folder is reported by its own path; files put in it before its watch was placed get
      // no entry of their own.
      report.paths.push_back(path);
    }
  }
};

RecursiveWatch::RecursiveWatch(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}

Result<std::unique_ptr<RecursiveWatch>> RecursiveWatch::start(const fs::path& root,
                                                              Handler handler,
                                                              FolderFilter filter) {
  auto inner = std::make_unique<Inner>();
  inner->handler = std::move(handler);
  inner->filter = std::move(filter);
  inner->inotify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inner->inotify_fd < 0) return Error{os_error_text(errno)};
  inner->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inner->stop_fd < 0) return Error{os_error_text(errno)};
  // The root is watched whatever the filter says.
  const int wd = inotify_add_watch(inner->inotify_fd, root.c_str(), watch_mask);
  if (wd < 0) return Error{os_error_text(errno)};
  inner->folders[wd] = {root};
  if (DIR* dir = opendir(root.c_str())) {
    int failure = 0;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !is_folder_entry(dirfd(dir), entry)) continue;
      failure = inner->add_tree(root / std::string(name));
      if (failure) break;
    }
    closedir(dir);
    // Running out of watches fails the start as a whole; Inner's destructor closes both
    // descriptors on the way out.
    if (failure) return Error{os_error_text(failure)};
  }
  std::unique_ptr<RecursiveWatch> watch(new RecursiveWatch(std::move(inner)));
  Inner* raw = watch->inner_.get();
  try {
    watch->thread_ = std::thread([raw] { raw->run(); });
  } catch (const std::system_error& error) {
    // The thread isn't joinable here, so the destructor run by this return skips the signal and
    // the join.
    return Error{os_error_text(error.code().value())};
  }
  return watch;
}

RecursiveWatch::~RecursiveWatch() {
  if (thread_.joinable()) {
    // An eventfd takes writes of eight bytes; a nonzero value makes it readable and wakes the
    // poll.
    const std::uint64_t one = 1;
    (void)write(inner_->stop_fd, &one, sizeof one);
    thread_.join();
  }
}

}  // namespace vask::watch
