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

  int get() const { return fd_; }
  // Closes now, so that a failure of the close itself is seen: the errno, else 0.
  int close();

 private:
  int fd_;
};

// The whole file, or the errno of the failing step (a folder fails with EISDIR).
Result<std::string, int> read_file_bytes(const std::filesystem::path& path);

// The whole file, or nothing when it can't be read for any reason.
std::optional<std::string> read_file_if_readable(const std::filesystem::path& path);

// Why `read_regular_file` gave no bytes.
struct FileReadRefusal {
  enum class Kind { system, not_regular, too_large };
  Kind kind = Kind::system;
  int error = 0;  // system: the errno of the failing step
};

// The whole of a regular file of at most `limit` bytes. Opened without blocking, so a named
// pipe or a device is refused instead of holding the caller; the size is checked before the
// first byte is read, and a file that grows past `limit` while it is read is refused too. A
// folder fails with EISDIR, as reading it would.
Result<std::string, FileReadRefusal> read_regular_file(const std::filesystem::path& path, std::uint64_t limit);
// The same as bytes, for answers that carry them as they are (a PDF, a figure).
Result<std::vector<std::uint8_t>, FileReadRefusal> read_regular_file_bytes(const std::filesystem::path& path,
                                                                           std::uint64_t limit);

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
