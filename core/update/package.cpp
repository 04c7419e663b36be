/*
 * Unpacks a gzipped tar into a folder and swaps the unpacked files into an installation, undoing
 * the swap on failure. The unpacking step answers a list of relative file names, and the replacing
 * step walks that same list, so a file not listed isn't installed. Replacement is done with
 * renames, which can't cross file systems: the unpacked folder, the aside folder and the install
 * must share one. The staging folder is made beside the install for that reason.
 */
#include "core/update/package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// The entry's name as safe relative parts, or empty when it is unsafe.
std::vector<std::string> safe_parts(std::string_view name) {
  // "./binaries//texlab" gives "binaries" and "texlab", while "a/../b" is refused as a whole and
  // not resolved. A name such as "./" leaves no parts and so counts as unsafe too.
  std::vector<std::string> parts;
  if (name.empty() || name.front() == '/') return {};
  std::size_t start = 0;
  // `start` may equal the size: after the slash of "binaries/" it is 9, the rest is empty and gets
  // skipped, and the loop ends.
  while (start <= name.size()) {
    const auto end = name.find('/', start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

// Folders are made one part at a time without following links; the staging folder holds
// nothing but what this unpacking made, so a plain mkdir is enough.
int make_folders(const fs::path& base, const std::vector<std::string>& parts, std::size_t count) {
  // `count` lets a caller leave out the last part when that is a file name.
  fs::path path = base;
  for (std::size_t i = 0; i < count; ++i) {
    path /= parts[i];
    // An existing folder is fine, since several entries share one. The lstat after it doesn't
    // follow links, so a link or file standing in the way ends in ENOTDIR.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  }
  return 0;
}

}  // namespace

// Stops at the first bad entry and leaves what was already written in `into`; emptying that folder
// is up to the caller.
Result<std::vector<std::string>> unpack_package(const fs::path& archive_path, const fs::path& into) {
  using Answer = Result<std::vector<std::string>>;
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
    return Answer::failure("The update package couldn't be opened: " + std::string(archive_error_string(reader.get())));
  std::vector<std::string> files;
  bool has_program = false;
  archive_entry* entry = nullptr;
  while (true) {
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    // A warning still delivers a usable entry, so it doesn't fail the package.
    if (next != ARCHIVE_OK && next != ARCHIVE_WARN)
      return Answer::failure("The update package is damaged: " + std::string(archive_error_string(reader.get())));
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const auto parts = safe_parts(name);
    const auto type = archive_entry_filetype(entry);
    // A hard link can carry the type of a regular file, so the type alone wouldn't reveal it.
    const bool link = archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK;
    if (parts.empty() || link || (type != AE_IFREG && type != AE_IFDIR))
      return Answer::failure("The update package holds an entry that can't be installed: " + name);
    if (type == AE_IFDIR) {
      if (int error = make_folders(into, parts, parts.size()); error != 0)
        return Answer::failure(os_error_message(into / joined(parts), error));
      continue;
    }
    // An archive may list a file without its folders, so the parents are made here. `parts` isn't
    // empty at this point, so the subtraction can't wrap around.
    if (int error = make_folders(into, parts, parts.size() - 1); error != 0)
      return Answer::failure(os_error_message(into / joined(parts), error));
    const fs::path target = into / joined(parts);
    // Of the archive's mode only the execute bits count: 0700 becomes 0755 and 0600 becomes 0644.
    // Set-user-id bits are dropped.
    const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
    // Exclusive creation makes a second entry of the same name fail with EEXIST.
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) return Answer::failure(os_error_message(target, errno));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    while (true) {
      const int got = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (got == ARCHIVE_EOF) break;
      if (got != ARCHIVE_OK)
        return Answer::failure("The update package is damaged: " + std::string(archive_error_string(reader.get())));
      // Sparse entries skip ahead; the gap reads as zeros.
      if (offset > written && ::lseek(fd.get(), offset, SEEK_SET) < 0) return Answer::failure(os_error_message(target, errno));
      if (int error = write_all(fd.get(), std::string_view(static_cast<const char*>(block), size)); error != 0)
        return Answer::failure(os_error_message(target, error));
      // The end of the last block, so a later block with a higher offset reveals a gap.
      written = offset + static_cast<la_int64_t>(size);
    }
    // Seeking doesn't lengthen a file, so a gap at the very end would be lost without setting the
    // size.
    if (archive_entry_size_is_set(entry) && ::ftruncate(fd.get(), archive_entry_size(entry)) != 0) return Answer::failure(os_error_message(target, errno));
    if (int error = fd.close(); error != 0) return Answer::failure(os_error_message(target, error));
    const std::string relative = joined(parts);
    // Compared after normalising, so "./vask" counts as well. Folder entries were passed over
    // above, so a folder named vask doesn't.
    if (relative == "vask") has_program = true;
    files.push_back(relative);
  }
  if (!has_program) return Answer::failure("The update package doesn't hold the program vask.");
  return files;
}

int rename_path(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; }

// Each file takes two renames: the old one to `aside`, then the new one into place. On success the
// old files stay in `aside`.
Status replace_installed_files(const fs::path& unpacked, const fs::path& install, const std::vector<std::string>& files,
                               const fs::path& aside, const RenameFunction& rename) {
  struct Moved {
    fs::path target;
    fs::path source;
    fs::path kept;  // empty when nothing stood at the target
  };
  // Holds finished steps only; undo relies on both renames of an entry having happened.
  std::vector<Moved> moved;
  std::vector<fs::path> made_folders;
  // Works backwards. Each new file returns to its source first, which frees the target for the old
  // one. Folders go last and deepest first, because rmdir takes only empty ones. Errors are
  // ignored so that the rest is still put back.
  auto undo = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      (void)rename(it->target, it->source);
      if (!it->kept.empty()) (void)rename(it->kept, it->target);
    }
    for (auto it = made_folders.rbegin(); it != made_folders.rend(); ++it) (void)::rmdir(it->c_str());
  };
  auto failed = [&](const fs::path& path, int error) {
    undo();
    return Status::failure(os_error_message(path, error));
  };
  for (const auto& file : files) {
    const fs::path target = install / file;
    const fs::path source = unpacked / file;
    // Folders the install lacks (binaries/) are made, and removed again on failure.
    for (fs::path folder = install; const auto& part : fs::path(file).parent_path()) {
      folder /= part;
      // Only folders made here are recorded, so undo leaves those that already existed.
      if (::mkdir(folder.c_str(), 0755) == 0) made_folders.push_back(folder);
      else if (errno != EEXIST) return failed(folder, errno);
    }
    const fs::path kept = aside / file;
    std::error_code ignored;
    // An error here isn't lost: if an old file has to be moved, the rename into the missing folder
    // fails and is reported.
    fs::create_directories(kept.parent_path(), ignored);
    Moved step{target, source, {}};
    struct stat info {};
    // lstat sees a link itself, so even a dangling link at the target is moved aside and can be
    // put back.
    if (::lstat(target.c_str(), &info) == 0) {
      if (int error = rename(target, kept); error != 0) return failed(target, error);
      step.kept = kept;
    }
    if (int error = rename(source, target); error != 0) {
      // This step isn't in `moved` yet, so undo wouldn't restore its old file.
      if (!step.kept.empty()) (void)rename(step.kept, target);
      return failed(target, error);
    }
    moved.push_back(step);
  }
  return ok_status();
}

Result<fs::path> make_staging_folder(const fs::path& install) {
  const fs::path folder = install.lexically_normal();
  // A trailing slash leaves no file name: "/opt/vask/" is cut to "/opt/vask", which gives
  // "/opt/.vask-update-XXXXXX". mkdtemp then replaces the X's inside `pattern`.
  const fs::path base = folder.has_filename() ? folder : folder.parent_path();
  std::string pattern = (base.parent_path() / ("." + base.filename().string() + "-update-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return Result<fs::path>::failure(os_error_message(pattern, errno));
  return fs::path(pattern);
}

}  // namespace vask
