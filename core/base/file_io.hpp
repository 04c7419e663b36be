// Whole-file reads and writes on plain descriptors: what every module needs to read a file
// into memory or write one out, with the errno of a failing step kept for the message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace vask {

// Owns a file descriptor; closes it at the end of its scope unless closed before.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

  int get() const { return fd_; }
  // Hands the descriptor to the caller, who closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now, so that a failure of the close itself is seen: the errno, else 0.
  int close();

 private:
  int fd_;
};

// Every read of a file goes through `open_regular_file`: opened without blocking, so that a named
// pipe or a device planted in a project is refused at once instead of holding a worker of the
// shared pool for as long as nobody writes to it, and checked on the open descriptor, so that
// what was checked is what is read.

// Why a file gave no bytes.
struct FileReadRefusal {
  enum class Kind { system, not_regular, too_large };
  Kind kind = Kind::system;
  int error = 0;  // system: the errno of the failing step
};

// Whether a link at the path's own name is followed (links in the folders above always are).
enum class FileLinks { follow, refuse };

struct RegularFile {
  FileDescriptor fd;
  std::uint64_t size = 0;
};

// The descriptor of a regular file opened for reading, or -1 with errno set: EISDIR for a folder,
// ELOOP for a link refused, EINVAL for any other kind of file. For readers that stream.
int open_for_reading(const std::filesystem::path& path, FileLinks links = FileLinks::follow);

// A regular file opened for reading. A folder fails with EISDIR, as reading it would; a link
// refused fails with ELOOP; any other kind of file is `not_regular`.
Result<RegularFile, FileReadRefusal> open_regular_file(const std::filesystem::path& path,
                                                       FileLinks links = FileLinks::follow);

// The largest file read whole where no smaller limit is given: far above any source, log or
// PDF a project holds, low enough that a planted file can't take the machine's memory.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{1} << 30;

// The whole of a regular file of at most `limit` bytes; the size is checked before the first
// byte is read, and a file that grows past `limit` while it is read is refused too.
Result<std::string, FileReadRefusal> read_regular_file(const std::filesystem::path& path, std::uint64_t limit,
                                                       FileLinks links = FileLinks::follow);
// The same as bytes, for answers that carry them as they are (a PDF, a figure).
Result<std::vector<std::uint8_t>, FileReadRefusal> read_regular_file_bytes(const std::filesystem::path& path,
                                                                           std::uint64_t limit,
                                                                           FileLinks links = FileLinks::follow);

// `read_regular_file` with the refusal as an errno, for callers that only show the system's
// text: EINVAL for a file that isn't regular, EFBIG past the limit.
Result<std::string, int> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit = kWholeFileLimit);
int refusal_errno(const FileReadRefusal& refusal);

// The whole file, or nothing when it can't be read for any reason.
std::optional<std::string> read_file_if_readable(const std::filesystem::path& path,
                                                 std::uint64_t limit = kWholeFileLimit);

// At most `limit` bytes of a file that may be huge: the whole file when it fits, else its first
// and its last half. Only those parts are read.
struct FileExcerpt {
  std::string head;
  std::string tail;            // empty unless bytes were left out
  std::uint64_t left_out = 0;  // bytes between head and tail
};
Result<FileExcerpt, int> read_file_excerpt(const std::filesystem::path& path, std::uint64_t limit);

// Writes all of `bytes`, retrying short and interrupted writes: the errno, else 0.
int write_all(int fd, std::string_view bytes);

}  // namespace vask
