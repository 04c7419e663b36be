// Replacing a file whole: the new bytes go to a hidden temporary beside the target, which is
// renamed over it, so a reader or a crash only ever sees the old file or the new one.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_io.hpp"
#include "core/base/result.hpp"

namespace vask {

struct ReplaceOptions {
  // The temporary is "." + the target's name + this ending, in the target's folder.
  std::string_view ending = ".saving";
  // fsync the bytes before the rename and the folder after it.
  bool sync = true;
  // With `sync`, for files that something else on disk can make good (a journal holding what
  // they say): the renames wait only until the bytes are written out, flushing neither the
  // disk's cache nor the file system. A journaling file system commits a rename after the
  // writes before it, so a crash leaves the old file or the whole new one, never a short one;
  // the new names last from its next commit on.
  bool written_out_only = false;
};

// The temporary used for `target`: ".{name}{ending}", or, when that name would be too long
// for the file system, "." + 16 hexadecimal digits of the name's SHA-256 + ending.
std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::string_view ending);

// True for a name that `temporary_path_for` gives with the ending ".saving".
bool is_saving_temporary_name(std::string_view name);
// The same names as a glob over a tree, for tools that list files.
inline constexpr std::string_view kSavingTemporaryGlob = "**/.*.saving";

// Writes the new content into an open descriptor: the errno of a failing step, else 0.
using FileFiller = std::function<int(int fd)>;

// Replaces `target` with what `fill` writes. A stale temporary is removed first (a link there
// is removed itself), and the temporary is created exclusively without following links, so
// nothing planted at its name is ever written through. An existing regular target hands its
// permission bits, and its owner and group where allowed, to the new file. On failure the
// temporary is removed and the target is left as it was: the errno of the failing step.
Result<Unit, int> replace_file(const std::filesystem::path& target, const FileFiller& fill,
                               const ReplaceOptions& options = {});

Result<Unit, int> replace_file_bytes(const std::filesystem::path& target, std::string_view bytes,
                                     const ReplaceOptions& options = {});

struct FileReplacement {
  std::filesystem::path target;
  std::string bytes;
};
struct ReplaceFailure {
  std::size_t index;  // the file that failed
  int error;
};

// replace_file_bytes for several files, in order, waiting on the disk as little as it can:
// every file's bytes are written, then flushed (a few files each on its own, many by one flush
// of each file system they are on), then the files are renamed and each folder is flushed
// once. A file that is replaced trades names with its temporary where the file system can, and
// the old versions are removed together at the end (by a few threads for many files). On
// failure the files before the failing one are replaced, it and those after are left as they
// were, and no temporary remains; a failed flush replaces none.
Result<Unit, ReplaceFailure> replace_files_bytes(const std::vector<FileReplacement>& files,
                                                 const ReplaceOptions& options = {});

// replace_files_bytes on a thread of its own, for groups of files handed over one after
// another: each group is replaced after the ones before it, while the caller goes on. Once a
// group fails, the groups after it are left as they were.
class ReplaceQueue {
 public:
  explicit ReplaceQueue(ReplaceOptions options = {});
  ~ReplaceQueue();  // waits for what was handed over
  ReplaceQueue(const ReplaceQueue&) = delete;
  ReplaceQueue& operator=(const ReplaceQueue&) = delete;

  void add(std::vector<FileReplacement> files);
  // Waits for every group handed over: the first failure, its index counted over all the files
  // of all the groups.
  Result<Unit, ReplaceFailure> finish();

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// Copies `source` (never through a link at its own name) over `target`.
Result<Unit, int> replace_file_copy(const std::filesystem::path& target, const std::filesystem::path& source,
                                    const ReplaceOptions& options = {});

// Appends `bytes` to the file (made when missing, never through a link at its name) and flushes
// them; a new file's name is flushed with its folder.
Result<Unit, int> append_file_durably(const std::filesystem::path& path, std::string_view bytes);

struct RecordAppenderOptions {
  // `append` returns once the record is in the file, which a program killed then keeps, and
  // flushes it on a thread of its own; the next append waits for that flush before it writes,
  // so records reach the disk in their order, and so do `settle` and the destructor.
  bool flush_behind = false;
  // Flushes a record's bytes: the errno, else 0. fdatasync when empty.
  std::function<int(int fd)> flush;
};

// Records appended to one file, each flushed before `append` returns (see flush_behind). Room
// is made ahead with zeros, flushed once for many records, so that flushing a record writes its
// bytes only and waits for no commit of the file system, which would carry every other change
// made meanwhile with it. A reader ends the records at the first that isn't whole: the zeros
// after them are none. An existing file is taken up after its last line feed. The path is never
// followed through a link.
class RecordAppender {
 public:
  explicit RecordAppender(std::filesystem::path path, RecordAppenderOptions options = {});
  ~RecordAppender();  // waits for a flush behind
  RecordAppender(const RecordAppender&) = delete;
  RecordAppender& operator=(const RecordAppender&) = delete;
  // With flush_behind, a failed flush of the record before is returned by this append, which
  // still writes its own record.
  Result<Unit, int> append(std::string_view record);
  // Waits for a flush behind: its error.
  Result<Unit, int> settle();

 private:
  Result<Unit, int> open();
  int flush();
  std::filesystem::path path_;
  RecordAppenderOptions options_;
  std::unique_ptr<FileDescriptor> file_;
  off_t end_ = 0;   // where the next record goes
  off_t room_ = 0;  // the file's size, zeros from `end_` on
  std::future<int> flushing_;
};

// The whole file, without following a link at the path itself (ELOOP then).
Result<std::string, int> read_file_bytes_no_link(const std::filesystem::path& path);

}  // namespace vask
