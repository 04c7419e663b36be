#include "core/base/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vask {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close() {
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

Result<std::string, int> read_file_bytes(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return errno;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  std::string bytes;
  if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

std::optional<std::string> read_file_if_readable(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

namespace {

// Reads up to `count` bytes at `offset` into `out`; stops early at the end of the file.
int read_at(int fd, std::uint64_t offset, std::uint64_t count, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + count);
  std::uint64_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, out.data() + start + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      out.resize(start);
      return errno;
    }
    if (got == 0) break;
    done += static_cast<std::uint64_t>(got);
  }
  out.resize(start + done);
  return 0;
}

// Reads straight into the answer's own buffer, sized from fstat: a 16 MiB PDF is copied once,
// by the kernel, instead of through a small buffer and again into the caller's type.
template <class Buffer>
Result<Buffer, FileReadRefusal> read_regular(const std::filesystem::path& path, std::uint64_t limit) {
  using Kind = FileReadRefusal::Kind;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return FileReadRefusal{Kind::system, errno};
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return FileReadRefusal{Kind::system, errno};
  if (S_ISDIR(info.st_mode)) return FileReadRefusal{Kind::system, EISDIR};
  if (!S_ISREG(info.st_mode)) return FileReadRefusal{Kind::not_regular, 0};
  if (static_cast<std::uint64_t>(info.st_size) > limit) return FileReadRefusal{Kind::too_large, 0};
  // One byte over the size, so that the end of the file is seen without growing the buffer; a
  // file that grew since fstat is read on, within the limit.
  Buffer bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(done + 65536);
    const ssize_t count = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      return FileReadRefusal{Kind::system, errno};
    }
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
    if (done > limit) return FileReadRefusal{Kind::too_large, 0};
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

Result<std::string, FileReadRefusal> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
  return read_regular<std::string>(path, limit);
}

Result<std::vector<std::uint8_t>, FileReadRefusal> read_regular_file_bytes(const std::filesystem::path& path,
                                                                           std::uint64_t limit) {
  return read_regular<std::vector<std::uint8_t>>(path, limit);
}

Result<FileExcerpt, int> read_file_excerpt(const std::filesystem::path& path, std::uint64_t limit) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return errno;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  FileExcerpt excerpt;
  if (size <= limit) {
    if (const int error = read_at(file.get(), 0, size, excerpt.head)) return error;
    return excerpt;
  }
  const std::uint64_t half = limit / 2;
  if (const int error = read_at(file.get(), 0, half, excerpt.head)) return error;
  if (const int error = read_at(file.get(), size - (limit - half), limit - half, excerpt.tail)) return error;
  excerpt.left_out = size - excerpt.head.size() - (limit - half);
  return excerpt;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace vask
