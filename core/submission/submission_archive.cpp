/*
 * Writes a submission plan as a ZIP file under a temporary name beside the target, then renames it
 * into place, so a failure before the rename leaves an existing target as it was. The entries go
 * through one ZipWriter in plan order. The first failure ends the work and comes back as a message
 * for the user.
 */
#include "core/submission/submission_archive.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/submission/zip_writer.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;

std::string read_or_write_failure(const fs::path& path, const std::string& text) {
  return "Vask couldn't read or write " + to_utf8_lossy(path.native()) + ": " + text;
}

Error zip_error(const ZipFailure& failure, const fs::path& temp) {
  // Only a system failure names the temporary file; a refusal concerns the archive itself and
  // takes its wording from archive_error_text.
  if (failure.kind == ZipFailure::Kind::System) return Error{read_or_write_failure(temp, failure.text)};
  SubmissionError error;
  error.kind = SubmissionErrorKind::Archive;
  error.message = failure.text;
  return Error{archive_error_text(error)};
}

}  // namespace

fs::path submission_temp_path(const fs::path& target) {
  const std::string& whole = target.native();
  const std::size_t slash = whole.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // The last dot may belong to a folder: /a.b/paper has none past the name's start, so it becomes
  // /a.b/paper.zip.part.
  const std::size_t dot = whole.rfind('.');
  if (dot != std::string::npos && dot > name_start) return fs::path(whole.substr(0, dot) + ".zip.part");
  return fs::path(whole + ".zip.part");
}

Status write_submission_archive(const SubmissionPlan& plan, const fs::path& target) {
  const fs::path temp = submission_temp_path(target);
  int fd;
  do {
    // O_TRUNC drops whatever an earlier failed run left under this name.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error{read_or_write_failure(temp, os_error_text(errno))};
  FileDescriptor file(fd);
  {
    ZipWriter writer(file.get());
    for (const auto& [path, content] : plan.contents) {
      if (auto started = writer.start_entry(path); !started) return zip_error(started.error(), temp);
      if (auto written = writer.write(content); !written) return zip_error(written.error(), temp);
    }
    if (auto finished = writer.finish(); !finished) return zip_error(finished.error(), temp);
  }
  // Closing can still report a failed write, so it has to succeed before the rename replaces the
  // target.
  if (const int closed = file.close(); closed != 0) return Error{read_or_write_failure(temp, os_error_text(closed))};
  if (::rename(temp.c_str(), target.c_str()) != 0) return Error{read_or_write_failure(target, os_error_text(errno))};
  return ok_status();
}

}  // namespace vask
