// Whole-file reads and writes on plain descriptors: what every module needs to read a file
// into memory or write one out, with the errno of a failing step kept for the message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// Writes all of `bytes`, retrying short and interrupted writes: the errno, else 0.
int write_all(int fd, std::string_view bytes);

}  // namespace vask
