#include "core/base/atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <system_error>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/base/file_io.hpp"
#include "core/base/sha256.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShortDigits = 16;
// From this many files on, one flush of the whole file system costs less than a flush each.
// Below it a flush each is cheaper, and waits on none of the file system's other writes.
constexpr std::size_t kFlushFileSystemFrom = 64;
// A file replaced alone is freed on a thread of its own from this size on (see ReplacedFiles).
constexpr off_t kFreeLargeInBackgroundFrom = 64 * 1024;
constexpr std::size_t kHeldAtOnce = 256;

std::string short_name(std::string_view name, std::string_view ending) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Sha256Digest digest = sha256(name);
  std::string out = ".";
  for (std::size_t i = 0; i < kShortDigits / 2; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out + std::string(ending);
}

// What the new file takes over from the one it replaces.
struct Inherited {
  mode_t mode;
  uid_t owner;
  gid_t group;
  off_t size;
};

std::optional<Inherited> inherited_from(const fs::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return Inherited{static_cast<mode_t>(info.st_mode & 0777), info.st_uid, info.st_gid, info.st_size};
}

// Descriptors that pin the files a batch replaced. The kernel frees a file's blocks when the
// last reference to it goes, and for thousands of replaced files that waits on the journal
// far longer than the renames themselves: with the old files held, the renames return at once
// and the freeing runs on a thread of its own. The new files are in place and flushed before.
class ReplacedFiles {
 public:
  ReplacedFiles() = default;
  ReplacedFiles(const ReplacedFiles&) = delete;
  ReplacedFiles& operator=(const ReplacedFiles&) = delete;
  ~ReplacedFiles() { close_now(); }
  void hold(const fs::path& target) {
    // A few hundred at a time, so that the caller never runs short of descriptors.
    if (fds_.size() >= kHeldAtOnce) release_in_background();
    // O_PATH neither opens a pipe nor needs read permission; it keeps the inode alive.
    int fd = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EMFILE) {
      close_now();
      fd = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd >= 0) fds_.push_back(fd);
  }
  void close_now() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }
  void release_in_background() {
    if (fds_.empty()) return;
    try {
      std::thread([fds = std::move(fds_)] {
        for (int fd : fds) ::close(fd);
      }).detach();
      fds_.clear();
    } catch (const std::system_error&) {
      // No thread to be had: the destructor closes them here.
    }
  }

 private:
  std::vector<int> fds_;
};

int take_over(int fd, const Inherited& old) {
  // Each change is a journalled write of the inode, so what the new file already has is left
  // alone: usually all of it, the same user writing in the same folder.
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  mode_t mode = old.mode;
  if (now.st_uid == old.owner && now.st_gid == old.group) {
    if ((now.st_mode & 07777) == mode) return 0;
  } else if (::fchown(fd, old.owner, old.group) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.group) != 0) {
    // The file ends up in another group: that group may do no more than anyone else could.
    mode = static_cast<mode_t>((mode & ~0070) | (mode & 0070 & ((mode & 0007) << 3)));
  }
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

}  // namespace

fs::path temporary_path_for(const fs::path& target, std::string_view ending) {
  const std::string name = target.filename().native();
  const fs::path folder = target.parent_path();
  if (1 + name.size() + ending.size() > NAME_MAX) return folder / short_name(name, ending);
  return folder / ("." + name + std::string(ending));
}

bool is_saving_temporary_name(std::string_view name) {
  static constexpr std::string_view kEnding = ".saving";
  if (name.size() <= 1 + kEnding.size() || name.front() != '.' || !name.ends_with(kEnding)) return false;
  return true;
}

Result<Unit, int> replace_file(const fs::path& target, const FileFiller& fill, const ReplaceOptions& options) {
  const fs::path temporary = temporary_path_for(target, options.ending);
  const auto failed = [&](int error) -> Result<Unit, int> {
    ::unlink(temporary.c_str());
    return error;
  };
  // Left by a crash, or planted: unlink takes a link away itself. A folder there stays, and
  // so does anything that appears in between: the exclusive create below fails on it.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return errno;
  const auto old = inherited_from(target);
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return errno;  // not ours to remove
  if (old)
    if (int error = take_over(file.get(), *old)) return failed(error);
  if (int error = fill(file.get())) return failed(error);
  // The bytes reach the disk before the name does, so a crash never leaves a truncated file.
  if (options.sync && ::fsync(file.get()) != 0) return failed(errno);
  if (int error = file.close()) return failed(error);
  ReplacedFiles replaced;
  if (old && old->size >= kFreeLargeInBackgroundFrom) replaced.hold(target);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return failed(errno);
  if (options.sync) {
    FileDescriptor parent(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0) (void)::fsync(parent.get());
  }
  replaced.release_in_background();
  return Unit{};
}

Result<Unit, int> replace_file_bytes(const fs::path& target, std::string_view bytes, const ReplaceOptions& options) {
  return replace_file(target, [bytes](int fd) { return write_all(fd, bytes); }, options);
}

namespace {

// The temporaries of a run of replacements, written as their files come and flushed and
// renamed together by `finish`. Whatever isn't renamed is removed at the end.
class Replacements {
 public:
  // `start_writes` starts each file's write to the disk at once: for a run known to be short, or
  // one written well ahead of its flush.
  Replacements(const ReplaceOptions& options, bool start_writes) : options_(options), start_writes_(start_writes) {}
  Replacements(const Replacements&) = delete;
  Replacements& operator=(const Replacements&) = delete;
  ~Replacements() { drop_from(0); }

  // A file added again is written again, keeping its first place. After a failure nothing
  // from the failing file on is written.
  void add(const FileReplacement& file) {
    const auto [at, first] = places_.try_emplace(file.target.native(), entries_.size());
    const std::size_t i = at->second;
    if (failure_ && i >= failure_->index) return;
    if (first) {
      entries_.push_back({file.target, temporary_path_for(file.target, options_.ending)});
    } else {
      entries_[i].close();
      ::unlink(entries_[i].temporary.c_str());  // ours, written before
      entries_[i].owned = false;
    }
    if (int error = write(i, file.bytes)) fail(i, error);
  }

  Result<Unit, ReplaceFailure> finish() {
    std::size_t count = failure_ ? failure_->index : entries_.size();  // the files that may be renamed
    drop_from(count);
    // The bytes reach the disk before the names do, so a crash never leaves a truncated file.
    // Many files wait on one flush of each file system they are on, where a flush per file
    // would wait on the disk once per file.
    const bool many = entries_.size() >= kFlushFileSystemFrom;
    if (options_.sync && !many) {
      for (std::size_t i = 0; i < count; ++i)
        if (::fsync(entries_[i].fd) != 0) {
          fail(i, errno);
          count = i;
          break;
        }
    } else if (options_.sync && count > 0) {
      int error = 0;
      std::vector<dev_t> devices;
      for (std::size_t i = 0; i < count && !error; ++i)
        if (std::find(devices.begin(), devices.end(), entries_[i].device) == devices.end()) {
          devices.push_back(entries_[i].device);
          // The first file on each file system is still open (see write).
          if (::syncfs(entries_[i].fd) != 0) error = errno;
        }
      // A failed flush may have left any of the files short: none is renamed.
      if (error) {
        fail(0, error);
        count = 0;
      }
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const int closed = entries_[i].close();
      if (i < count && closed != 0) {
        fail(i, closed);
        count = i;
      }
    }
    drop_from(count);
    ReplacedFiles replaced;
    std::vector<fs::path> folders;
    for (std::size_t i = 0; i < count; ++i) {
      if (many) replaced.hold(entries_[i].target);
      if (::rename(entries_[i].temporary.c_str(), entries_[i].target.c_str()) != 0) {
        fail(i, errno);
        drop_from(i);
        break;
      }
      entries_[i].owned = false;
      const fs::path folder = entries_[i].target.parent_path();
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    if (options_.sync)
      for (const auto& folder : folders) {
        FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() >= 0) (void)::fsync(parent.get());
      }
    replaced.release_in_background();
    if (failure_) return *failure_;
    return Unit{};
  }

 private:
  struct Entry {
    fs::path target;
    fs::path temporary;
    int fd = -1;
    dev_t device = 0;
    bool owned = false;  // the temporary is ours to remove
    int close() {
      const int fd_was = std::exchange(fd, -1);
      return fd_was < 0 || ::close(fd_was) == 0 ? 0 : errno;
    }
  };

  int write(std::size_t index, std::string_view bytes) {
    Entry& entry = entries_[index];
    if (::unlink(entry.temporary.c_str()) != 0 && errno != ENOENT) return errno;
    const auto old = inherited_from(entry.target);
    entry.fd = ::open(entry.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (entry.fd < 0) return errno;  // not ours to remove
    entry.owned = true;
    int error = old ? take_over(entry.fd, *old) : 0;
    if (!error) error = write_all(entry.fd, bytes);
    // Starts the write to the disk without waiting for it; the flush waits.
    if (!error && options_.sync && start_writes_) (void)::sync_file_range(entry.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (error) return error;
    struct stat info {};
    if (::fstat(entry.fd, &info) != 0) return errno;
    entry.device = info.st_dev;
    // A short run keeps every file open for its flush each; past that the flush is one per file
    // system, so only the first file on each stays open and thousands of files never run out
    // of descriptors.
    auto first = std::find_if(firsts_.begin(), firsts_.end(), [&](const auto& at) { return at.first == entry.device; });
    if (first == firsts_.end()) first = firsts_.insert(firsts_.end(), {entry.device, index});
    if (index < kFlushFileSystemFrom || first->second == index) return 0;
    return entry.close();
  }

  void fail(std::size_t index, int error) {
    if (!failure_ || index < failure_->index) failure_ = ReplaceFailure{index, error};
  }

  // The temporaries from `from` on are given up.
  void drop_from(std::size_t from) {
    for (std::size_t i = from; i < entries_.size(); ++i) {
      entries_[i].close();
      if (entries_[i].owned) ::unlink(entries_[i].temporary.c_str());
      entries_[i].owned = false;
    }
  }

  ReplaceOptions options_;
  bool start_writes_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> places_;  // a target → its entry
  std::vector<std::pair<dev_t, std::size_t>> firsts_;    // a file system → its first entry
  std::optional<ReplaceFailure> failure_;
};

}  // namespace

Result<Unit, ReplaceFailure> replace_files_bytes(const std::vector<FileReplacement>& files,
                                                 const ReplaceOptions& options) {
  Replacements replacements(options, files.size() < kFlushFileSystemFrom);
  for (const auto& file : files) replacements.add(file);
  return replacements.finish();
}

struct StagedReplacement::Staging {
  explicit Staging(const ReplaceOptions& options) : replacements(options, true) {}
  ~Staging() { stop(); }
  Replacements replacements;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::vector<FileReplacement>> waiting;
  bool closing = false;
  std::thread thread;

  void run() {
    for (;;) {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return closing || !waiting.empty(); });
      if (waiting.empty()) return;
      std::vector<FileReplacement> files = std::move(waiting.front());
      waiting.pop_front();
      lock.unlock();
      for (const auto& file : files) replacements.add(file);
    }
  }
  // Waits for the staged files to be written.
  void stop() {
    if (!thread.joinable()) return;
    {
      const std::lock_guard lock(mutex);
      closing = true;
    }
    wake.notify_one();
    thread.join();
  }
};

StagedReplacement::StagedReplacement(const ReplaceOptions& options) : staging_(std::make_unique<Staging>(options)) {}

StagedReplacement::~StagedReplacement() = default;
StagedReplacement::StagedReplacement(StagedReplacement&&) noexcept = default;
StagedReplacement& StagedReplacement::operator=(StagedReplacement&&) noexcept = default;

void StagedReplacement::stage(std::vector<FileReplacement> files) {
  if (files.empty()) return;
  Staging& staging = *staging_;
  if (!staging.thread.joinable() && !staging.closing) {
    try {
      staging.thread = std::thread([&staging] { staging.run(); });
    } catch (const std::system_error&) {
      staging.closing = true;  // no thread to be had: written here from now on
    }
  }
  if (!staging.thread.joinable()) {
    for (const auto& file : files) staging.replacements.add(file);
    return;
  }
  {
    const std::lock_guard lock(staging.mutex);
    staging.waiting.push_back(std::move(files));
  }
  staging.wake.notify_one();
}

Result<Unit, ReplaceFailure> StagedReplacement::commit() {
  staging_->stop();
  return staging_->replacements.finish();
}

Result<Unit, int> replace_file_copy(const fs::path& target, const fs::path& source, const ReplaceOptions& options) {
  FileDescriptor input(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (input.get() < 0) return errno;
  struct stat info {};
  if (::fstat(input.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  return replace_file(
      target,
      [&](int fd) {
        char buffer[65536];
        for (;;) {
          const ssize_t count = ::read(input.get(), buffer, sizeof buffer);
          if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
          }
          if (count == 0) return 0;
          if (int error = write_all(fd, std::string_view(buffer, static_cast<std::size_t>(count)))) return error;
        }
      },
      options);
}

Result<std::string, int> read_file_bytes_no_link(const fs::path& path) {
  // Not blocking on a FIFO planted at the name; only a regular file is read.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return errno;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace vask
