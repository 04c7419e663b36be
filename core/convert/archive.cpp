/*
 * Tells archives apart by their first bytes, turns stored entry names into relative paths and
 * copies single entries to disk under a byte bound. `sniff_archive` looks at raw bytes and goes
 * through libarchive only for gzip, whose decompressed start decides between a tar and a single
 * compressed file. Writing works on the reader's current entry, so a caller advances the reader
 * and checks the name first. Failures come back as `ArchiveError` values.
 */
#include "core/convert/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/file_io.hpp"

namespace vask {
namespace {

struct ReaderFree {
  void operator()(struct archive* reader) const { archive_read_free(reader); }
};

// The tar mark takes bytes 257 to 261, so input shorter than 262 bytes can't hold it and is never
// compared.
bool ustar_at_257(const unsigned char* bytes, std::size_t n) {
  return n >= 262 && std::memcmp(bytes + 257, "ustar", 5) == 0;
}

// Reads up to `size` bytes from `fd`; -1 on a read error.
ssize_t read_up_to(int fd, unsigned char* buffer, std::size_t size) {
  // `read` may give fewer bytes than asked for, so it is repeated until the buffer is full or the
  // file ends. An empty file gives 0.
  std::size_t total = 0;
  while (total < size) {
    const ssize_t n = ::read(fd, buffer + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(total);
}

Result<ArchiveKind, ArchiveError> sniff_gzip(const std::filesystem::path& path) {
  const int fd = open_for_reading(path);
  if (fd < 0) return path_error_with_cause(path, errno);
  std::unique_ptr<struct archive, ReaderFree> reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  // The raw format hands over the decompressed stream as one entry, so a tar inside stays unparsed
  // and its header bytes can be looked at.
  archive_read_support_format_raw(reader.get());
  struct archive_entry* entry = nullptr;
  if (archive_read_open_fd(reader.get(), fd, 10240) != ARCHIVE_OK ||
      archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) {
    ::close(fd);
    return ArchiveError::of(ArchiveErrorKind::damaged);
  }
  unsigned char buffer[512];
  std::size_t total = 0;
  while (total < sizeof buffer) {
    const la_ssize_t n = archive_read_data(reader.get(), buffer + total, sizeof buffer - total);
    if (n < 0) {
      ::close(fd);
      return ArchiveError::of(ArchiveErrorKind::damaged);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  // Freed while the descriptor is still open; libarchive leaves closing it to the caller.
  reader.reset();
  ::close(fd);
  return ustar_at_257(buffer, total) ? ArchiveKind::tar_gz : ArchiveKind::gzip;
}

}  // namespace

ArchiveError path_error_with_cause(const std::filesystem::path& path, int error_number) {
  ArchiveError error = ArchiveError::of(ArchiveErrorKind::file_system);
  error.path = path;
  error.system_error = error_number;
  return error;
}

Result<ArchiveKind, ArchiveError> sniff_archive(const std::filesystem::path& path) {
  const int fd = open_for_reading(path);
  if (fd < 0) return path_error_with_cause(path, errno);
  unsigned char buffer[512];
  const ssize_t n = read_up_to(fd, buffer, sizeof buffer);
  // Saved because `close` may overwrite errno before the result is looked at.
  const int read_error = errno;
  ::close(fd);
  if (n < 0) return path_error_with_cause(path, read_error);
  const auto size = static_cast<std::size_t>(n);
  // A ZIP file starts with an entry's header (3, 4) or, when it has no entries, with the end
  // record (5, 6).
  if (size >= 4 && buffer[0] == 'P' && buffer[1] == 'K' &&
      ((buffer[2] == 3 && buffer[3] == 4) || (buffer[2] == 5 && buffer[3] == 6)))
    return ArchiveKind::zip;
  if (size >= 2 && buffer[0] == 0x1f && buffer[1] == 0x8b) return sniff_gzip(path);
  if (ustar_at_257(buffer, size)) return ArchiveKind::tar;
  return ArchiveError::of(ArchiveErrorKind::not_an_archive);
}

Result<std::optional<std::filesystem::path>, ArchiveError> safe_entry_path(const std::string& name) {
  // Backslashes count as separators in the copy only; an error reports the name as stored.
  std::string copy = name;
  for (char& c : copy)
    if (c == '\\') c = '/';
  auto unsafe = [&] {
    ArchiveError error = ArchiveError::of(ArchiveErrorKind::unsafe_path);
    error.name = name;
    return error;
  };
  // Refuses absolute names, names with a NUL, which would end the path early in system calls, and
  // drive prefixes such as "C:".
  if (copy.starts_with('/') || copy.find('\0') != std::string::npos || (copy.size() >= 2 && copy[1] == ':'))
    return unsafe();
  std::filesystem::path out;
  bool any = false;
  std::size_t start = 0;
  while (start <= copy.size()) {
    std::size_t end = copy.find('/', start);
    if (end == std::string::npos) end = copy.size();
    const std::string_view part(copy.data() + start, end - start);
    start = end + 1;
    // "./a//b/" gives "a/b", and "./" leaves no part at all, so the result is nullopt. ".." is
    // refused even where it would stay inside, as in "a/../b".
    if (part.empty() || part == ".") continue;
    if (part == "..") return unsafe();
    out /= std::string(part);
    any = true;
  }
  if (!any) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::move(out));
}

Result<Unit, ArchiveError> write_archive_entry(struct archive* reader, const std::filesystem::path& destination,
                                               std::uint64_t limit) {
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return path_error_with_cause(destination, errno);
  std::vector<char> buffer(65536);
  // Stays at most `limit` + 1, so `room` can't wrap. With a limit of 10, an 11-byte entry is read
  // whole, `room` drops to 0 and the check after the loop reports it as too large.
  std::uint64_t written = 0;
  for (;;) {
    // Never more than one byte past the bound is copied.
    const std::uint64_t room = limit + 1 - written;
    const std::size_t want = room < buffer.size() ? static_cast<std::size_t>(room) : buffer.size();
    if (want == 0) break;
    const la_ssize_t n = archive_read_data(reader, buffer.data(), want);
    if (n < 0) {
      // libarchive can fail without an error number; EIO then keeps the error from carrying 0.
      const int code = archive_errno(reader);
      ::close(fd);
      return path_error_with_cause(destination, code != 0 ? code : EIO);
    }
    if (n == 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        const int saved = errno;
        ::close(fd);
        return path_error_with_cause(destination, saved);
      }
      done += static_cast<std::size_t>(w);
    }
    written += static_cast<std::uint64_t>(n);
  }
  // A delayed write error may show only when the file is closed.
  if (::close(fd) != 0) return path_error_with_cause(destination, errno);
  if (written > limit) return ArchiveError::of(ArchiveErrorKind::too_large);
  return Unit{};
}

}  // namespace vask
