/*
 * Serves the create_project command and moves one folder's contents to another place. The command
 * decodes its arguments, with Decode<StarterFile> reading the file records, turns the records into
 * path and byte pairs, and leaves the folder making to create_project_folder. move_dir is separate
 * from that path: it tries a single rename, then falls back to a recursive walk that hands
 * whatever isn't a directory to copy_entry. In the walk the first failure ends the work and
 * travels up as a Status.
 */
#include "apps/desktop/native/workspace/new_project.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;

// Copies a file's bytes and permission bits, replacing `to`; a link is made again as a link,
// the same thing a rename would have moved.
Status copy_entry(const fs::path& from, const fs::path& to, const struct stat& info) {
  std::error_code error;
  if (S_ISLNK(info.st_mode)) {
    // copy_symlink fails when the name is taken, so an old entry goes first. The result of this
    // removal isn't looked at: the next call sets `error` afresh and reports a name that is still
    // in the way.
    fs::remove(to, error);
    fs::copy_symlink(from, to, error);
    if (error) return Error{os_error_message(to, error)};
    return ok_status();
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) return Error{os_error_message(from, error)};
  // An overwritten file can keep its old mode, so the bits are set explicitly. The mask drops the
  // file type: 0100755 becomes 0755.
  if (::chmod(to.c_str(), info.st_mode & 07777) != 0) return Error{os_error_message(to, errno)};
  return ok_status();
}

}  // namespace

std::vector<std::uint8_t> StarterFile::data() const {
  // Present but empty `bytes` still wins and gives an empty file, whatever `contents` holds.
  if (bytes) return *bytes;
  return std::vector<std::uint8_t>(contents.begin(), contents.end());
}

Status move_dir(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return ok_status();
  std::error_code made;
  // An existing `to` is no error here, so the walk merges into it.
  fs::create_directories(to, made);
  if (made) return Error{os_error_message(to, made)};
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(from.c_str()));
  if (!dir) return Error{os_error_message(from, errno)};
  for (;;) {
    // readdir returns null both at the end and on failure; errno tells them apart only if it was
    // cleared just before the call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return Error{os_error_message(from, errno)};
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const fs::path source = from / name, target = to / name;
    // lstat keeps a link to a directory a link; following it would walk, and copy, a tree outside
    // `from`.
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) return Error{os_error_message(source, errno)};
    // A subfolder tries its own rename first, so a merge within one file system can move some
    // subfolders whole and copy the rest.
    Status moved = S_ISDIR(info.st_mode) ? move_dir(source, target) : copy_entry(source, target, info);
    if (!moved) return moved;
  }
  return ok_status();
}

void register_new_project_commands(CommandTable& table) {
  table.set_handler("create_project", [](CommandContext& context) {
    const auto parent = context.arg<std::string>("parent");
    const auto name = context.arg<std::string>("name");
    const auto files = context.arg<std::vector<StarterFile>>("files");
    const bool unique = context.optional_arg<bool>("unique").value_or(false);
    std::vector<ProjectFileBytes> converted;
    converted.reserve(files.size());
    for (const auto& file : files) converted.emplace_back(file.path, file.data());
    auto created = create_project_folder(parent, name, converted, unique);
    if (!created) return Answer::message(created.error().message());
    return Answer::json(Json(to_utf8_lossy(created->native())));
  });
}

}  // namespace vask::app

namespace vask {

app::StarterFile Decode<app::StarterFile>::from(const Json& value) {
  RecordReader reader(value, "StarterFile");
  app::StarterFile out;
  reader.required("path", out.path);
  reader.optional("bytes", out.bytes);
  reader.optional("contents", out.contents);
  return out;
}

}  // namespace vask
