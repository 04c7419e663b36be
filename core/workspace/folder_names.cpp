/*
 * Answers folder listings from a small cache of name sets that inotify notices keep current. Each
 * request first drains the pending notices under the lock, then identifies the folder by device
 * and inode. A match is served from memory; otherwise the folder is watched, listed and stored,
 * evicting the least recently used entry when the cache is full. Where no watch can be had, the
 * folder is simply listed and nothing is kept.
 */
#include "core/workspace/folder_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vask {
namespace {

// Only events that add or remove a name matter; a change to a file's content leaves the set as it
// is.
constexpr std::uint32_t kChanges = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
// After one of these an entry can't be kept current. The kernel sends IN_IGNORED and IN_UNMOUNT
// unasked, so the watch request below names only the other two.
constexpr std::uint32_t kGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// Lists the folder open at `fd` (which it takes over).
template <class Visit>
void list_open_folder(int fd, Visit visit) {
  // On success the stream owns `fd` and closedir releases it; on failure it is still ours to
  // close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    visit(name);
  }
  ::closedir(dir);
}

}  // namespace

FolderNames::FolderNames() : notices_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderNames::~FolderNames() {
  if (notices_ >= 0) ::close(notices_);
}

// Erasing shifts later entries and invalidates iterators into `watched_`, so callers must not use
// theirs afterwards. `remove_watch` is false when the kernel watch is already gone or must live
// on.
void FolderNames::drop(std::size_t index, bool remove_watch) {
  if (remove_watch) ::inotify_rm_watch(notices_, watched_[index].watch);
  watched_.erase(watched_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Needs `mutex_` held. The descriptor is non-blocking, so the loop reads until the queue is empty
// and then returns.
void FolderNames::apply_notices() {
  if (notices_ < 0) return;
  alignas(inotify_event) char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(notices_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // nothing pending
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Notices were lost: nothing known can be trusted.
        while (!watched_.empty()) drop(watched_.size() - 1, true);
        continue;
      }
      auto it = std::find_if(watched_.begin(), watched_.end(),
                             [&](const Watched& folder) { return folder.watch == event->wd; });
      // Notices for a dropped entry can still be queued, among them the IN_IGNORED that removing
      // its watch causes.
      if (it == watched_.end()) continue;
      if (event->mask & kGone) {
        // IN_IGNORED says the kernel has already removed the watch; in the other cases it is
        // removed here.
        drop(static_cast<std::size_t>(it - watched_.begin()), (event->mask & IN_IGNORED) == 0);
        continue;
      }
      if (event->len == 0) continue;
      // The kernel pads names with null bytes, so `len` can exceed the name's length.
      const std::string name(event->name, ::strnlen(event->name, event->len));
      // The names form a set, so a notice for a file the listing already saw changes nothing.
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) it->names.insert(name);
      else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) it->names.erase(name);
    }
  }
}

void FolderNames::for_each(const std::filesystem::path& folder,
                           const std::function<void(std::string_view)>& visit) {
  // Held while `visit` runs, so `visit` must not call for_each on the same object: the mutex isn't
  // recursive.
  std::lock_guard lock(mutex_);
  apply_notices();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    list_open_folder(fd, visit);
    return;
  }
  // Matching by identity rather than path lets one entry serve a folder reached through different
  // paths.
  auto known = std::find_if(watched_.begin(), watched_.end(), [&](const Watched& watched) {
    return watched.device == info.st_dev && watched.inode == info.st_ino;
  });
  if (known != watched_.end()) {
    ::close(fd);
    known->used = ++clock_;
    for (const auto& name : known->names) visit(name);
    return;
  }

  // Watch before listing: a change made while the listing runs then arrives as a notice too,
  // and notices applied over the listing give the folder's state.
  int watch = notices_ < 0 ? -1 : ::inotify_add_watch(notices_, folder.c_str(), kChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  struct stat again {};
  if (watch >= 0 && (::stat(folder.c_str(), &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino)) {
    // The path names another folder than the one opened: don't keep what can't be matched.
    ::inotify_rm_watch(notices_, watch);
    watch = -1;
  }
  if (watch < 0) {
    list_open_folder(fd, visit);
    return;
  }
  // The same folder reached again after its entry was dropped keeps its watch number.
  for (std::size_t i = 0; i < watched_.size(); ++i)
    if (watched_[i].watch == watch) {
      // The watch just requested has this same number; removing it would leave the new entry
      // without notices.
      drop(i, false);
      break;
    }
  if (watched_.size() == kFolders) {
    // `used` holds the clock value of the last request: with 5, 9, 7 and 8, the entry at 5 goes.
    auto oldest = std::min_element(watched_.begin(), watched_.end(),
                                   [](const Watched& a, const Watched& b) { return a.used < b.used; });
    drop(static_cast<std::size_t>(oldest - watched_.begin()), true);
  }
  Watched entry;
  entry.device = info.st_dev;
  entry.inode = info.st_ino;
  entry.watch = watch;
  entry.used = ++clock_;
  list_open_folder(fd, [&](std::string_view name) { entry.names.emplace(name); });
  for (const auto& name : entry.names) visit(name);
  watched_.push_back(std::move(entry));
}

}  // namespace vask
