/*
 * Opens files for reading and moves bytes through raw descriptors, with failed system calls
 * returned as values. The functions that take a path all go through open_regular_file, which
 * checks the type and takes the size from the open descriptor. Whole-file reads then share one
 * template, while excerpts use positioned reads at both ends. Callers that want a plain errno get
 * the refusal translated by refusal_errno.
 */
#include "core/base/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vask {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close() {
  const int fd = fd_;
  // Cleared before the close, so that the destructor can't close the same number again, even when
  // this close fails; by then another thread may have been given it.
  fd_ = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

int open_for_reading(const std::filesystem::path& path, FileLinks links) {
  auto file = open_regular_file(path, links);
  if (!file) {
    // Set last, because closing a refused descriptor inside open_regular_file may itself have
    // changed errno.
    errno = refusal_errno(file.error());
    return -1;
  }
  return file->fd.release();
}

Result<RegularFile, FileReadRefusal> open_regular_file(const std::filesystem::path& path, FileLinks links) {
  using Kind = FileReadRefusal::Kind;
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == FileLinks::refuse ? O_NOFOLLOW : 0);
  FileDescriptor file(::open(path.c_str(), flags));
  if (file.get() < 0) return FileReadRefusal{Kind::system, errno};
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return FileReadRefusal{Kind::system, errno};
  // Opening a folder with O_RDONLY succeeds, so the EISDIR that a read would give is supplied
  // here.
  if (S_ISDIR(info.st_mode)) return FileReadRefusal{Kind::system, EISDIR};
  if (!S_ISREG(info.st_mode)) return FileReadRefusal{Kind::not_regular, 0};
  return RegularFile{std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

int refusal_errno(const FileReadRefusal& refusal) {
  switch (refusal.kind) {
    case FileReadRefusal::Kind::not_regular: return EINVAL;
    case FileReadRefusal::Kind::too_large: return EFBIG;
    case FileReadRefusal::Kind::system: break;
  }
  return refusal.error;
}

Result<std::string, int> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = read_regular_file(path, limit);
  if (!bytes) return refusal_errno(bytes.error());
  return std::move(bytes).value();
}

std::optional<std::string> read_file_if_readable(const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = read_regular_file(path, limit);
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
      // A failed read leaves `out` as it came, without the bytes added to receive the data.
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
Result<Buffer, FileReadRefusal> read_regular(const std::filesystem::path& path, std::uint64_t limit, FileLinks links) {
  using Kind = FileReadRefusal::Kind;
  auto file = open_regular_file(path, links);
  if (!file) return file.error();
  if (file->size > limit) return FileReadRefusal{Kind::too_large, 0};
  // One byte over the size, so that the end of the file is seen without growing the buffer; a
  // file that grew since fstat is read on, within the limit.
  Buffer bytes;
  // With size 10 and limit 100 the buffer holds 11 bytes: one read fills 10, the next has room for
  // one more and returns 0, the end. Had the file grown, the eleventh byte would arrive and the
  // buffer would be enlarged to min(11 + 65536, 101) = 101.
  bytes.resize(static_cast<std::size_t>(file->size) + 1);
  std::size_t done = 0;
  for (;;) {
    // `done` is at most `limit` here, so the new size is larger than `done` and read never gets a
    // count of zero, whose result would look like the end of the file.
    if (done == bytes.size()) bytes.resize(std::min<std::uint64_t>(done + 65536, limit + 1));
    const ssize_t count = ::read(file->fd.get(), bytes.data() + done, bytes.size() - done);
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

Result<std::string, FileReadRefusal> read_regular_file(const std::filesystem::path& path, std::uint64_t limit,
                                                       FileLinks links) {
  return read_regular<std::string>(path, limit, links);
}

Result<std::vector<std::uint8_t>, FileReadRefusal> read_regular_file_bytes(const std::filesystem::path& path,
                                                                           std::uint64_t limit, FileLinks links) {
  return read_regular<std::vector<std::uint8_t>>(path, limit, links);
}

Result<FileExcerpt, int> read_file_excerpt(const std::filesystem::path& path, std::uint64_t limit) {
  auto file = open_regular_file(path);
  if (!file) return refusal_errno(file.error());
  const int fd = file->fd.get();
  const std::uint64_t size = file->size;
  FileExcerpt excerpt;
  if (size <= limit) {
    if (const int error = read_at(fd, 0, size, excerpt.head)) return error;
    return excerpt;
  }
  const std::uint64_t half = limit / 2;
  if (const int error = read_at(fd, 0, half, excerpt.head)) return error;
  // With limit 5 and size 12, half is 2: the head takes bytes 0 and 1, the tail the 3 bytes from
  // offset 9, and 7 are left out. An odd limit gives its spare byte to the tail.
  if (const int error = read_at(fd, size - (limit - half), limit - half, excerpt.tail)) return error;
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
