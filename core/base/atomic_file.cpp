#include "core/base/atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base/file_io.hpp"
#include "core/base/parallel.hpp"
#include "core/base/sha256.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShortDigits = 16;
// From this many files on, one flush of the whole file system costs less than a flush each.
// Below it a flush each is cheaper, and waits on none of the file system's other writes.
constexpr std::size_t kFlushFileSystemFrom = 64;
// Removing a file waits on the disk when the file system gives its blocks back at once; a few
// threads overlap those waits. Fewer files than this are removed one after another.
constexpr std::size_t kRemoveInParallelFrom = 16;
constexpr unsigned kRemovingThreads = 4;
// Files written out only: so many stay open at once, their writes under way, before the oldest
// is waited for and closed.
constexpr std::size_t kWritingAtOnce = 64;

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
};

std::optional<Inherited> inherited_from(const fs::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return Inherited{static_cast<mode_t>(info.st_mode & 0777), info.st_uid, info.st_gid};
}

int take_over(int fd, const Inherited& old) {
  mode_t mode = old.mode;
  if (::fchown(fd, old.owner, old.group) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.group) != 0) {
    // The file ends up in another group: that group may do no more than anyone else could.
    mode = static_cast<mode_t>((mode & ~0070) | (mode & 0070 & ((mode & 0007) << 3)));
  }
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Swaps the two names; false where the file system can't, so the caller renames instead.
bool exchange_names(const fs::path& from, const fs::path& to) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
#else
  (void)from;
  (void)to;
  errno = EINVAL;
  return false;
#endif
}

void remove_files(const std::vector<fs::path>& paths) {
  if (paths.size() < kRemoveInParallelFrom) {
    for (const auto& path : paths) ::unlink(path.c_str());
    return;
  }
  for_each_index_on_threads(paths.size(), kRemovingThreads, [&](std::size_t i) { ::unlink(paths[i].c_str()); });
}

// Makes an old version that a replacement left behind (`spares`) the temporary of another file,
// so that its blocks are written over rather than freed and others taken: on a journaling file
// system freeing a file's blocks costs more than all else in replacing a small file. Only a
// plain file with this one name and no extended attributes is taken, so that nothing of the
// file it was reaches another name. The descriptor, or -1 with nothing taken.
int reuse_spare(std::vector<fs::path>& spares, const fs::path& temporary) {
  if (spares.empty()) return -1;
  const fs::path spare = std::move(spares.back());
  spares.pop_back();
  if (::rename(spare.c_str(), temporary.c_str()) != 0) {
    ::unlink(spare.c_str());
    return -1;
  }
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (file.get() >= 0 && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
      ::flistxattr(file.get(), nullptr, 0) == 0)
    return file.release();
  ::unlink(temporary.c_str());
  return -1;
}

Result<Unit, ReplaceFailure> replace_files(const std::vector<FileReplacement>& files, const ReplaceOptions& options,
                                           std::vector<fs::path>* spares);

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
  if (::rename(temporary.c_str(), target.c_str()) != 0) return failed(errno);
  if (options.sync) {
    FileDescriptor parent(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0) (void)::fsync(parent.get());
  }
  return Unit{};
}

Result<Unit, int> append_file_durably(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  const bool created = fd < 0 && errno == ENOENT;
  if (created) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  FileDescriptor file(fd);
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(file.get(), bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (::fdatasync(file.get()) != 0) return errno;
  if (int error = file.close()) return error;
  if (created) {
    FileDescriptor parent(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0 && ::fsync(parent.get()) != 0) return errno;
  }
  return Unit{};
}

Result<Unit, int> replace_file_bytes(const fs::path& target, std::string_view bytes, const ReplaceOptions& options) {
  return replace_file(target, [bytes](int fd) { return write_all(fd, bytes); }, options);
}

Result<Unit, ReplaceFailure> replace_files_bytes(const std::vector<FileReplacement>& files,
                                                 const ReplaceOptions& options) {
  return replace_files(files, options, nullptr);
}

namespace {

// replace_files_bytes; with `spares`, the old versions are taken from there for temporaries
// and left there instead of removed.
Result<Unit, ReplaceFailure> replace_files(const std::vector<FileReplacement>& files, const ReplaceOptions& options,
                                           std::vector<fs::path>* spares) {
  std::vector<fs::path> temporaries;
  std::vector<bool> replacing;  // the target was a file when its temporary was made
  std::deque<FileDescriptor> open_files;
  const bool written_out = options.sync && options.written_out_only;
  // Many files are flushed by file system: one descriptor on each is enough for that.
  const bool many = !written_out && files.size() >= kFlushFileSystemFrom;
  std::size_t writing_from = 0;  // the files from here on may still be being written out
  // Waits until file `i` is on its way no longer, and closes it.
  const auto written_out_and_closed = [&](std::size_t i) {
    if (::sync_file_range(open_files[i].get(), 0, 0,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
      return errno;
    return open_files[i].close();
  };
  std::vector<dev_t> devices;
  std::deque<FileDescriptor> device_files;
  std::optional<ReplaceFailure> failure;
  const auto fail = [&](std::size_t index, int error) {
    if (!failure || index < failure->index) failure = ReplaceFailure{index, error};
  };
  // The temporaries from `from` on are given up.
  const auto drop_from = [&](std::size_t from) {
    for (std::size_t i = from; i < temporaries.size(); ++i) ::unlink(temporaries[i].c_str());
    temporaries.resize(std::min(from, temporaries.size()));
  };

  for (std::size_t i = 0; i < files.size() && !failure; ++i) {
    const fs::path temporary = temporary_path_for(files[i].target, options.ending);
    const auto old = inherited_from(files[i].target);
    // A new file gets its permissions afresh, never a spare's.
    int fd = old && spares ? reuse_spare(*spares, temporary) : -1;
    const bool reused = fd >= 0;
    if (!reused && ::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
      fail(i, errno);
      break;
    }
    if (!reused) fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      fail(i, errno);  // not ours to remove
      break;
    }
    open_files.emplace_back(fd);
    temporaries.push_back(temporary);
    replacing.push_back(old.has_value());
    int error = old ? take_over(fd, *old) : 0;
    if (!error) error = write_all(fd, files[i].bytes);
    if (!error && reused && ::ftruncate(fd, static_cast<off_t>(files[i].bytes.size())) != 0) error = errno;
    if (error) {
      fail(i, error);
      break;
    }
    // Starts the write to the disk without waiting for it; the flush below waits.
    if (options.sync && !many) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (written_out && i + 1 - writing_from > kWritingAtOnce) {
      if (const int waited = written_out_and_closed(writing_from); waited != 0) {
        fail(writing_from, waited);
        break;
      }
      ++writing_from;
    }
    if (many) {
      // Closed at once, so that thousands of files stay within the limit on open descriptors.
      struct stat info {};
      if (::fstat(fd, &info) != 0) {
        fail(i, errno);
        break;
      }
      if (std::find(devices.begin(), devices.end(), info.st_dev) == devices.end()) {
        device_files.emplace_back(::dup(fd));
        if (device_files.back().get() < 0) {
          fail(i, errno);
          break;
        }
        devices.push_back(info.st_dev);
      }
      if (const int closed = open_files.back().close(); closed != 0) {
        fail(i, closed);
        break;
      }
    }
  }
  if (failure) drop_from(failure->index);

  // The bytes reach the disk before the names do, so a crash never leaves a truncated file.
  // Many files wait on one flush of each file system they are on, where a flush per file
  // would wait on the disk once per file.
  std::size_t flushed = temporaries.size();  // the files before this one may be renamed
  if (written_out) {
    for (std::size_t i = writing_from; i < temporaries.size(); ++i)
      if (const int waited = written_out_and_closed(i); waited != 0) {
        fail(i, waited);
        flushed = i;
        break;
      }
  } else if (options.sync && !many) {
    for (std::size_t i = 0; i < temporaries.size(); ++i)
      if (::fsync(open_files[i].get()) != 0) {
        fail(i, errno);
        flushed = i;
        break;
      }
  } else if (options.sync && !temporaries.empty()) {
    int error = 0;
    for (std::size_t d = 0; d < device_files.size() && !error; ++d)
      if (::syncfs(device_files[d].get()) != 0) error = errno;
    // A failed flush may have left any of the files short: none is renamed.
    if (error) {
      fail(0, error);
      flushed = 0;
    }
  }
  device_files.clear();
  for (std::size_t i = 0; i < temporaries.size(); ++i) {
    if (open_files[i].get() < 0) continue;  // closed after writing
    const int closed = open_files[i].close();
    if (i < flushed && closed != 0) {
      fail(i, closed);
      flushed = i;
    }
  }
  if (flushed < temporaries.size()) drop_from(flushed);
  // A replaced file is swapped out to its temporary's name rather than renamed over: the
  // swap waits on nothing, and the old files go together at the end.
  std::vector<fs::path> folders;
  std::vector<fs::path> replaced;
  bool can_exchange = true;
  for (std::size_t i = 0; i < temporaries.size(); ++i) {
    if (replacing[i] && can_exchange && exchange_names(temporaries[i], files[i].target)) {
      replaced.push_back(temporaries[i]);
    } else {
      if (replacing[i] && can_exchange && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP))
        can_exchange = false;
      if (::rename(temporaries[i].c_str(), files[i].target.c_str()) != 0) {
        fail(i, errno);
        drop_from(i);
        break;
      }
    }
    const fs::path folder = files[i].target.parent_path();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  // Written out only, the renames last from the file system's next commit.
  if (options.sync && !written_out)
    for (const auto& folder : folders) {
      FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (parent.get() >= 0) (void)::fsync(parent.get());
    }
  if (spares) spares->insert(spares->end(), replaced.begin(), replaced.end());
  else remove_files(replaced);
  if (failure) return *failure;
  return Unit{};
}

}  // namespace

struct ReplaceQueue::Shared {
  ReplaceOptions options;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<FileReplacement>> groups;
  bool replacing = false;  // a group is taken and not yet done
  bool stopping = false;
  std::size_t counted = 0;  // the files of the groups taken so far
  std::optional<ReplaceFailure> failure;
  // The old versions of the files replaced so far, to be written over by the next ones.
  std::vector<fs::path> spares;
  std::jthread thread;

  // Replaces one group, or passes over it after a failure; `lock` is held on entry and exit.
  void replace(std::unique_lock<std::mutex>& lock, std::vector<FileReplacement> files) {
    const std::size_t offset = counted;
    counted += files.size();
    if (failure) return;
    lock.unlock();
    auto replaced = replace_files(files, options, &spares);
    lock.lock();
    if (!replaced && !failure) failure = ReplaceFailure{offset + replaced.error().index, replaced.error().error};
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !groups.empty(); });
      if (groups.empty()) return;
      auto files = std::move(groups.front());
      groups.pop_front();
      replacing = true;
      replace(lock, std::move(files));
      replacing = false;
      changed.notify_all();
    }
  }
};

ReplaceQueue::ReplaceQueue(ReplaceOptions options) : shared_(std::make_unique<Shared>()) {
  shared_->options = options;
  try {
    shared_->thread = std::jthread([shared = shared_.get()] { shared->run(); });
  } catch (const std::system_error&) {
    // No thread to spare: each group is replaced as it is handed over.
  }
}

ReplaceQueue::~ReplaceQueue() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  if (shared_->thread.joinable()) shared_->thread.join();
  remove_files(shared_->spares);
}

void ReplaceQueue::add(std::vector<FileReplacement> files) {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->thread.joinable()) {
    shared_->replace(lock, std::move(files));
    return;
  }
  shared_->groups.push_back(std::move(files));
  shared_->changed.notify_all();
}

Result<Unit, ReplaceFailure> ReplaceQueue::finish() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return shared_->groups.empty() && !shared_->replacing; });
  remove_files(std::exchange(shared_->spares, {}));
  if (shared_->failure) return *shared_->failure;
  return Unit{};
}

Result<Unit, int> replace_file_copy(const fs::path& target, const fs::path& source, const ReplaceOptions& options) {
  auto opened = open_regular_file(source, FileLinks::refuse);
  if (!opened) return refusal_errno(opened.error());
  const FileDescriptor& input = opened->fd;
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

namespace {
constexpr off_t kFirstRecordRoom = 64 * 1024;
constexpr off_t kMostRecordRoomAtOnce = 4 * 1024 * 1024;

int write_all_at(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
    at += wrote;
  }
  return 0;
}
}  // namespace

Result<Unit, int> RecordAppender::open() {
  int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  const bool created = fd < 0 && errno == ENOENT;
  if (created) fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  auto file = std::make_unique<FileDescriptor>(fd);
  if (created) {
    FileDescriptor parent(::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0 && ::fsync(parent.get()) != 0) return errno;
  } else {
    auto bytes = read_file_bytes_no_link(path_);
    if (!bytes) return bytes.error();
    const auto last = bytes->rfind('\n');
    end_ = last == std::string::npos ? 0 : static_cast<off_t>(last + 1);
    room_ = static_cast<off_t>(bytes->size());
    // What follows the last record is a record cut short or zeros: the next one goes over it.
    if (room_ > end_) {
      if (int error = write_all_at(file->get(), std::string(static_cast<std::size_t>(room_ - end_), '\0'), end_))
        return error;
    }
  }
  file_ = std::move(file);
  return Unit{};
}

RecordAppender::RecordAppender(fs::path path, RecordAppenderOptions options)
    : path_(std::move(path)), options_(std::move(options)) {}

RecordAppender::~RecordAppender() { (void)settle(); }

int RecordAppender::flush() {
  if (options_.flush) return options_.flush(file_->get());
  return ::fdatasync(file_->get()) != 0 ? errno : 0;
}

Result<Unit, int> RecordAppender::settle() {
  if (!flushing_.valid()) return Unit{};
  if (int error = flushing_.get()) return error;
  return Unit{};
}

Result<Unit, int> RecordAppender::append(std::string_view record) {
  const auto before = settle();
  if (!file_)
    if (auto opened = open(); !opened) return opened;
  const off_t size = static_cast<off_t>(record.size());
  if (end_ + size > room_) {
    // The zeros reach the disk, with the file's new size, before any record is written there.
    const off_t grown = std::max({end_ + size, std::min(room_ * 2, room_ + kMostRecordRoomAtOnce), kFirstRecordRoom});
    if (int error = write_all_at(file_->get(), std::string(static_cast<std::size_t>(grown - room_), '\0'), room_))
      return error;
    if (::fdatasync(file_->get()) != 0) return errno;
    room_ = grown;
  }
  if (int error = write_all_at(file_->get(), record, end_)) return before.ok() ? Result<Unit, int>(error) : before;
  if (!options_.flush_behind) {
    if (int error = flush()) return error;
    end_ += size;
    return Unit{};
  }
  end_ += size;
  flushing_ = std::async(std::launch::async, [this] { return flush(); });
  return before;
}

Result<std::string, int> read_file_bytes_no_link(const fs::path& path) {
  auto bytes = read_regular_file(path, kWholeFileLimit, FileLinks::refuse);
  if (!bytes) return refusal_errno(bytes.error());
  return std::move(bytes).value();
}

}  // namespace vask
