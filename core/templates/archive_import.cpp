// A new project from a source archive: unpacked into a hidden folder inside the new project
// under a budget, every path opened beneath that folder without following links, then moved
// into place (a single top-level folder unwrapped).
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/templates/helpers.hpp"
#include "core/templates/operations.hpp"

namespace vask {
namespace fs = std::filesystem;
namespace {

using ArchiveResult = Result<Unit, ArchiveError>;

// Owns one descriptor and closes it on destruction; a negative value means none is held. Declaring
// the moves leaves the class without copies, so two objects can't close the same number.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // Swaps rather than closes: the descriptor held here before passes to `other` and is closed when
  // that object dies. In Extractor::folder that happens at the end of each loop step, when `next`
  // goes out of scope.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Returns a descriptor, or -1 with errno set, like open(). The kernel itself refuses a name that
// would leave `folder` or pass through a symbolic link, so there is no gap between checking a path
// and opening it.
int open_beneath(int folder, const char* name, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 rejects a nonzero mode with EINVAL when the flags don't create a file, so the mode is
  // passed on only with O_CREAT.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, folder, name, &how, sizeof how);
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

// Holds the budget counters by reference and the work folder as an open descriptor. Every file and
// folder is reached from `root` one component at a time, and the paths built from
// limits.work_folder serve only for error messages.
struct Extractor {
  ExtractLimits& limits;
  Fd root;

  // The folder `relative` below the work folder, made with its parents, as an open descriptor.
  Result<Fd, ArchiveError> folder(const fs::path& relative) {
    // A duplicate, so that closing `current` on the way down leaves `root` open for the next
    // entry. An empty `relative`, the parent of a top-level file, skips the loop and returns this
    // duplicate.
    Fd current(::dup(root.get()));
    if (!current.ok()) return path_error_with_cause(limits.work_folder, errno);
    fs::path reached = limits.work_folder;
    for (const auto& part : relative) {
      reached /= part;
      // EEXIST is accepted because entries share parents: after "a/b.tex", the entry "a/c.tex"
      // finds "a" already there. If the existing name is a file or a link instead of a folder, the
      // open that follows fails and reports it.
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
        return path_error_with_cause(reached, errno);
      Fd next(open_beneath(current.get(), part.c_str(), O_PATH | O_DIRECTORY, 0));
      if (!next.ok()) return path_error_with_cause(reached, errno);
      current = std::move(next);
    }
    return current;
  }

  // Writes one file: `first` (bytes already read) and then what `reader` still gives.
  ArchiveResult file(const fs::path& relative, struct archive* reader, std::string_view first = {}) {
    // Counts before anything is created, so a limit of N lets N files through and stops at the
    // next one. A name that occurs twice counts twice, and O_TRUNC makes the later entry replace
    // the earlier.
    if (++limits.files_written > limits.file_limit) return ArchiveError::of(ArchiveErrorKind::too_many_files);
    const fs::path target = limits.work_folder / relative;
    auto parent = folder(relative.parent_path());
    if (!parent) return parent.error();
    Fd out(open_beneath(parent->get(), relative.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (!out.ok()) return path_error_with_cause(target, errno);
    // Can't wrap below zero as long as the budget starts at or above the count: bytes_written
    // grows only after `copied` has been checked against `remaining`.
    const std::uint64_t remaining = limits.byte_budget - limits.bytes_written;
    std::uint64_t copied = 0;
    // Returns 0 or an errno. A write may take fewer bytes than asked, so it goes on from `done`
    // until the whole block is out.
    auto put = [&](const char* data, std::size_t size) -> int {
      std::size_t done = 0;
      while (done < size) {
        const ssize_t n = ::write(out.get(), data + done, size - done);
        if (n < 0) {
          if (errno == EINTR) continue;
          return errno;
        }
        done += static_cast<std::size_t>(n);
      }
      return 0;
    };
    if (!first.empty()) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(first.size(), remaining + 1));
      if (int error = put(first.data(), take)) return path_error_with_cause(target, error);
      copied += take;
    }
    static thread_local char buffer[65536];
    while (copied <= remaining) {
      // Asks for at most one byte beyond the budget, which tells an exact fit from an overflow
      // without unpacking the rest. With 6 bytes remaining, a 6-byte file ends with `copied` at 6
      // and passes, while a longer one reaches 7, ends the loop and is too large.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, remaining + 1 - copied));
      const la_ssize_t n = archive_read_data(reader, buffer, want);
      if (n < 0) {
        const int error = archive_errno(reader);
        // libarchive's own error codes can be zero or negative, which isn't an errno; EIO stands
        // in for those.
        return path_error_with_cause(target, error > 0 ? error : EIO);
      }
      if (n == 0) break;
      if (int error = put(buffer, static_cast<std::size_t>(n))) return path_error_with_cause(target, error);
      copied += static_cast<std::uint64_t>(n);
    }
    if (copied > remaining) return ArchiveError::of(ArchiveErrorKind::too_large);
    limits.bytes_written += copied;
    return Unit{};
  }
};

struct ReaderFree {
  void operator()(struct archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<struct archive, ReaderFree>;

// Must run while the reader is alive, since the error text belongs to it; the assignment to
// `message` takes a copy.
ArchiveError damaged(struct archive* reader) {
  ArchiveError error = ArchiveError::of(ArchiveErrorKind::damaged);
  if (const char* text = archive_error_string(reader)) error.message = text;
  return error;
}

ArchiveResult unpack_entries(Extractor& extractor, const fs::path& archive_path, ArchiveKind kind) {
  // Opened before the reader, which reads from it until it is freed.
  FileDescriptor file(open_for_reading(archive_path));
  if (file.get() < 0) return path_error_with_cause(archive_path, errno);
  Reader reader(archive_read_new());
  if (kind == ArchiveKind::zip) {
    // The seekable reader works from the central directory at the end of the file, so the archive
    // has to be a seekable file and not a stream.
    archive_read_support_format_zip_seekable(reader.get());
  } else {
    archive_read_support_format_tar(reader.get());
    if (kind == ArchiveKind::tar_gz) archive_read_support_filter_gzip(reader.get());
  }
  if (archive_read_open_fd(reader.get(), file.get(), 32768) != ARCHIVE_OK) {
    const int error = archive_errno(reader.get());
    if (kind == ArchiveKind::zip && error <= 0) return damaged(reader.get());
    return path_error_with_cause(archive_path, error > 0 ? error : EIO);
  }
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // ARCHIVE_WARN is -20, so ARCHIVE_FAILED (-25) and ARCHIVE_FATAL (-30) end the import, while
    // an entry that came with only a warning is still unpacked.
    if (status < ARCHIVE_WARN) return damaged(reader.get());
    const char* raw = archive_entry_pathname_utf8(entry);
    // The UTF-8 form is null when the stored name can't be converted. The raw bytes are used then,
    // and to_utf8_lossy makes them valid before the path check, so the name that is checked is
    // also the one written.
    if (raw == nullptr) raw = archive_entry_pathname(entry);
    if (raw == nullptr) return damaged(reader.get());
    const std::string name = to_utf8_lossy(raw);
    auto relative = safe_entry_path(name);
    if (!relative) return relative.error();
    // Skipping comes after the path check and before the link check: an unsafe path fails the
    // import even inside a skipped folder, but a link below ".git" is passed over without an
    // error.
    if (!*relative || skip_archive_entry(**relative)) continue;
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK) {
      ArchiveError error = ArchiveError::of(ArchiveErrorKind::link);
      error.name = name;
      return error;
    }
    if (kind == ArchiveKind::zip && archive_entry_is_encrypted(entry))
      return ArchiveError::of(ArchiveErrorKind::password_protected);
    // Zip entries may mark a folder only by the end of the name, as in "figures/", so the name is
    // tested before the file type. A zip entry with type 0 carries no type at all and is taken as
    // a regular file. Other types, such as devices, match neither branch and are passed over.
    const bool folder_name = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (type == AE_IFDIR || (kind == ArchiveKind::zip && folder_name)) {
      auto made = extractor.folder(**relative);
      if (!made) return made.error();
    } else if (type == AE_IFREG || (kind == ArchiveKind::zip && type == 0)) {
      auto written = extractor.file(**relative, reader.get());
      if (!written) return written;
    }
  }
  return Unit{};
}

// For a gzip file that isn't a tar: the raw format presents the whole decompressed stream as one
// entry, which becomes main.tex.
ArchiveResult unpack_gzip(Extractor& extractor, const fs::path& archive_path) {
  FileDescriptor file(open_for_reading(archive_path));
  if (file.get() < 0) return path_error_with_cause(archive_path, errno);
  Reader reader(archive_read_new());
  archive_read_support_format_raw(reader.get());
  archive_read_support_filter_gzip(reader.get());
  if (archive_read_open_fd(reader.get(), file.get(), 32768) != ARCHIVE_OK) {
    const int error = archive_errno(reader.get());
    return path_error_with_cause(archive_path, error > 0 ? error : EIO);
  }
  struct archive_entry* entry = nullptr;
  if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) return damaged(reader.get());
  char head[5];
  std::size_t have = 0;
  // One read may return fewer bytes than asked, so this repeats until the buffer is full or the
  // data ends. These bytes are gone from the reader, which is why they are handed to file() as
  // `first`; without that, main.tex would lose its beginning.
  while (have < sizeof head) {
    const la_ssize_t n = archive_read_data(reader.get(), head + have, sizeof head - have);
    if (n < 0) return damaged(reader.get());
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have >= 4 && std::string_view(head, 4) == "%PDF") return ArchiveError::of(ArchiveErrorKind::compiled_pdf);
  return extractor.file("main.tex", reader.get(), std::string_view(head, have));
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

Result<std::vector<std::string>, ArchiveError> folder_names(const fs::path& folder) {
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return path_error_with_cause(folder, errno);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return path_error_with_cause(folder, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// Falls back to the whole path when the last component says nothing: "/tmp/x/" has an empty file
// name and is shown in full.
std::string display_name(const fs::path& archive) {
  const fs::path name = archive.filename();
  if (!name.empty() && name != "." && name != "..") return to_utf8_lossy(name.native());
  return to_utf8_lossy(archive.native());
}

}  // namespace

// "__MACOSX" counts only as the first component, ".DS_Store" only as the last, and ".git" at any
// depth. Whole components are compared, so ".gitignore" is kept. The test for an empty path
// protects the dereference of begin().
bool skip_archive_entry(const fs::path& relative) {
  if (relative.empty()) return false;
  if (*relative.begin() == "__MACOSX" || relative.filename() == ".DS_Store") return true;
  // A repository's hooks and configuration never come along with a project.
  for (const auto& part : relative)
    if (part == ".git") return true;
  return false;
}

// On failure the work folder and whatever was moved so far stay in the project;
// create_project_from_archive then removes the whole project folder. `limits` is a copy, and the
// extractor refers to that copy, so its counters can be read here after unpacking.
Result<Unit, ArchiveError> import_archive(const fs::path& project, const fs::path& archive, ArchiveKind kind,
                                          ExtractLimits limits) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long nanoseconds = now.tv_sec < 0 ? 0 : now.tv_nsec;
  // Lies inside the project so that the renames below stay on one file system; across two, rename
  // fails with EXDEV.
  limits.work_folder = project / (".vask-extract-" + std::to_string(::getpid()) + "-" + std::to_string(nanoseconds));
  limits.files_written = limits.bytes_written = 0;
  std::error_code made;
  fs::create_directories(limits.work_folder, made);
  if (made) return path_error_with_cause(limits.work_folder, made.value());
  Extractor extractor{limits, Fd(::open(limits.work_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))};
  if (!extractor.root.ok()) return path_error_with_cause(limits.work_folder, errno);

  auto unpacked = kind == ArchiveKind::gzip ? unpack_gzip(extractor, archive) : unpack_entries(extractor, archive, kind);
  if (!unpacked) return unpacked;
  // Folders aren't counted, so an archive that holds only folders or skipped entries is reported
  // as empty.
  if (limits.files_written == 0) return ArchiveError::of(ArchiveErrorKind::empty);

  auto top = folder_names(limits.work_folder);
  if (!top) return top.error();
  fs::path source = limits.work_folder;
  // Unwraps one level only: "paper/main.tex" becomes "main.tex" in the project, while
  // "a/b/main.tex" becomes "b/main.tex". A single top-level file stays as it is.
  if (top->size() == 1) {
    struct stat info {};
    const fs::path only = limits.work_folder / top->front();
    if (::lstat(only.c_str(), &info) != 0) return path_error_with_cause(only, errno);
    if (S_ISDIR(info.st_mode)) source = only;
  }
  auto names = source == limits.work_folder ? std::move(top) : folder_names(source);
  if (!names) return names.error();
  for (const auto& name : *names) {
    const fs::path target = project / name;
    if (::rename((source / name).c_str(), target.c_str()) != 0) return path_error_with_cause(target, errno);
  }
  std::error_code removed;
  // By now this holds at most the emptied wrapper folder, as everything else has been renamed
  // away.
  fs::remove_all(limits.work_folder, removed);
  if (removed) return path_error_with_cause(limits.work_folder, removed.value());
  return Unit{};
}

std::string archive_import_error_text(const ArchiveError& error, std::string_view name_view) {
  const std::string name(name_view);
  switch (error.kind) {
    case ArchiveErrorKind::new_project: return error.message;
    case ArchiveErrorKind::not_an_archive:
      return name + " isn't a .zip, .tar, .tar.gz, or .tgz archive. Pick the source download from Overleaf or arXiv.";
    case ArchiveErrorKind::damaged: return name + " is damaged or incomplete. Download it again and retry.";
    case ArchiveErrorKind::unsafe_path:
      return name + " contains the unsafe path " + error.name +
             ", so Vask didn't extract it. Extract it yourself and check its contents.";
    case ArchiveErrorKind::link:
      return name + " contains the link " + error.name +
             ", and Vask doesn't extract links. Extract it yourself and open the folder.";
    case ArchiveErrorKind::password_protected:
      return name + " is password protected. Extract it yourself and open the folder.";
    case ArchiveErrorKind::compiled_pdf: return name + " holds a compiled PDF. Download the LaTeX source instead.";
    case ArchiveErrorKind::too_large:
      return name + " unpacks to more than 500 MB. Extract it yourself and open the folder.";
    case ArchiveErrorKind::too_many_files:
      return name + " holds more than 20000 files. Extract it yourself and open the folder.";
    case ArchiveErrorKind::empty: return name + " is empty. Pick another archive.";
    case ArchiveErrorKind::file_system:
      return "Vask couldn't access " + to_utf8_lossy(error.path.native()) + ": " + os_error_text(error.system_error);
  }
  return error.message;
}

// The archive is recognised before the project folder is made, so a file of the wrong kind leaves
// nothing on disk. Later failures meet in `failure`, and one place removes the project and words
// the error.
Result<fs::path> create_project_from_archive(const fs::path& archive, const fs::path& parent, std::string_view name,
                                             ExtractLimits limits) {
  const std::string shown = display_name(archive);
  auto kind = sniff_archive(archive);
  if (!kind) return Error{archive_import_error_text(kind.error(), shown)};
  auto created = create_project_folder(parent, name, {});
  if (!created) return Error{created.error().message()};
  const fs::path project = *created;
  auto imported = import_archive(project, archive, *kind, limits);
  std::optional<ArchiveError> failure;
  fs::path canonical;
  if (!imported) {
    failure = imported.error();
  } else {
    // With a null buffer realpath allocates the result with malloc, hence std::free as the
    // deleter.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(project.c_str(), nullptr), &std::free);
    if (real) canonical = real.get();
    else failure = path_error_with_cause(project, errno);
  }
  if (failure) {
    remove_tree_quietly(project);
    return Error{archive_import_error_text(*failure, shown)};
  }
  return canonical;
}

}  // namespace vask
