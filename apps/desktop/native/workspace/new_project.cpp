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
#include "core/workspace/project_paths.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;

std::string shown(const fs::path& path) { return to_utf8_lossy(path.native()); }

NewProjectError file_system_error(const fs::path& path, int error_number) {
  return {NewProjectError::Kind::file_system, shown(path), os_error_text(error_number)};
}

// Creates `folder` and its missing ancestors; errno of the failure, else 0.
int make_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  return error ? error.value() : 0;
}

int write_file(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 ? 0 : errno;
}

fs::path canonical_or_built(const fs::path& folder) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
  return real ? fs::path(real.get()) : folder;
}

NewProjectResult<fs::path> create_with_names(const fs::path& parent, std::string_view name,
                                             const std::vector<ProjectFileBytes>& files, bool unique) {
  if (!is_valid_project_name(name)) return NewProjectError{NewProjectError::Kind::invalid_name, "", ""};
  struct stat info {};
  if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return NewProjectError{NewProjectError::Kind::parent_missing, shown(parent), ""};

  std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> targets;
  for (const auto& [path, bytes] : files) {
    auto normalized = normalize_relative_path(path);
    if (!normalized)
      return NewProjectError{NewProjectError::Kind::bad_starter_path, to_utf8_lossy(path),
                             std::string(project_path_error_text(normalized.error()))};
    targets.emplace_back(std::move(*normalized), &bytes);
  }

  const std::string trimmed(trim_whitespace(name));
  const fs::path first = parent / trimmed;
  std::optional<fs::path> folder;
  for (int n = 1; n <= (unique ? 999 : 1); ++n) {
    const fs::path attempt = n == 1 ? first : parent / (trimmed + " " + std::to_string(n));
    auto made = make_folder_exclusive(attempt);
    if (!made) return made.error();
    if (*made) {
      folder = attempt;
      break;
    }
  }
  if (!folder) return NewProjectError{NewProjectError::Kind::exists, shown(first), ""};

  for (const auto& [relative, bytes] : targets) {
    const fs::path target = *folder / relative;
    if (int error = make_folders(target.parent_path())) return file_system_error(target.parent_path(), error);
    if (int error = write_file(target, *bytes)) return file_system_error(target, error);
  }
  return canonical_or_built(*folder);
}

// Copies a file's bytes and permission bits, replacing `to`; a link is made again as a link,
// the same thing a rename would have moved.
Status copy_entry(const fs::path& from, const fs::path& to, const struct stat& info) {
  std::error_code error;
  if (S_ISLNK(info.st_mode)) {
    fs::remove(to, error);
    fs::copy_symlink(from, to, error);
    if (error) return Error{os_error_message(to, error)};
    return ok_status();
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) return Error{os_error_message(from, error)};
  if (::chmod(to.c_str(), info.st_mode & 07777) != 0) return Error{os_error_message(to, errno)};
  return ok_status();
}

}  // namespace

std::vector<std::uint8_t> StarterFile::data() const {
  if (bytes) return *bytes;
  return std::vector<std::uint8_t>(contents.begin(), contents.end());
}

std::string NewProjectError::message() const {
  switch (kind) {
    case Kind::invalid_name: return "A project name can't be empty or contain a slash.";
    case Kind::parent_missing: return path + " doesn't exist.";
    case Kind::exists: return path + " already exists. Pick another name.";
    case Kind::bad_starter_path:
    case Kind::file_system: return path + ": " + detail;
  }
  return detail;
}

bool is_valid_project_name(std::string_view name) {
  const std::string_view trimmed = trim_whitespace(name);
  return !trimmed.empty() && trimmed != "." && trimmed != ".." &&
         trimmed.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

NewProjectResult<bool> make_folder_exclusive(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  return file_system_error(path, errno);
}

NewProjectResult<fs::path> create_project_folder(const fs::path& parent, std::string_view name,
                                                 const std::vector<ProjectFileBytes>& files) {
  return create_with_names(parent, name, files, false);
}

NewProjectResult<fs::path> create_project(const fs::path& parent, std::string_view name,
                                          const std::vector<ProjectFileBytes>& files, bool unique) {
  return create_with_names(parent, name, files, unique);
}

Status move_dir(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return ok_status();
  if (int error = make_folders(to)) return Error{os_error_message(to, error)};
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(from.c_str()));
  if (!dir) return Error{os_error_message(from, errno)};
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return Error{os_error_message(from, errno)};
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const fs::path source = from / name, target = to / name;
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) return Error{os_error_message(source, errno)};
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
    auto created = create_project(parent, name, converted, unique);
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
