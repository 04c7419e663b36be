/*
 * Measures and removes the build output of a project for the "clean_build" command. The handler
 * resolves the project folder, cancels the running build and passes the folder to the removal,
 * which checks where .vask really lies, sizes each output folder, deletes it and adds up the bytes
 * for the answer.
 */
#include "apps/desktop/native/workspace/clean.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "apps/desktop/native/build/compile.hpp"
#include "core/build/compile.hpp"
#include "core/base/os_error.hpp"
#include "core/workspace/project_folder.hpp"
#include "core/workspace/project_paths.hpp"
#include "core/base/utf8.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Walks with descriptors relative to the open parent, so a folder renamed during the walk doesn't
// lead it elsewhere. Each level keeps one descriptor open until its children are counted.
std::uint64_t size_below(int parent, const char* name) {
  struct stat info {};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
  if (!S_ISDIR(info.st_mode)) return 0;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  // On success the stream owns `fd` and closedir closes it; on failure `fd` is still ours, hence
  // the close below.
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return 0;
  }
  std::uint64_t total = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    total += size_below(::dirfd(dir.get()), entry->d_name);
  }
  return total;
}

std::optional<fs::path> real_path(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return fs::path(real.get());
}

}  // namespace

std::uint64_t folder_size(const fs::path& folder) { return size_below(AT_FDCWD, folder.c_str()); }

Result<std::uint64_t> remove_build_output(const fs::path& project) {
  if (auto linked = build_folder_link_error(project, false)) return Error{*linked};
  const auto vask = real_path(project / ".vask");
  // `project` must be canonical, since it is compared with a path whose links are resolved.
  // Without a .vask there is nothing to clean, which counts as success with 0 bytes.
  if (!vask || !is_within(*vask, project)) return std::uint64_t{0};
  std::uint64_t total = 0;
  for (const char* name : {"build", "shadow"}) {
    const fs::path path = *vask / name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) continue;
    // Measured before the removal, as nothing is left to count afterwards.
    const std::uint64_t size = folder_size(path);
    // remove_all takes a link at `path` away itself and never follows links below it.
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
      return Error{"Vask couldn't remove " + to_utf8_lossy((project / ".vask" / name).native()) + ": " +
                   os_error_text(error.value())};
    total += size;
  }
  return total;
}

void register_clean_commands(CommandTable& table) {
  table.set_handler("clean_build", [](CommandContext& context) {
    auto folder = resolve_project_folder(context.arg<std::filesystem::path>("project").string());
    if (!folder) fail(folder.error().message);
    // Comes after the folder is resolved, so a bad argument leaves the build running, and before
    // the removal, so the build doesn't go on writing there.
    take_and_cancel_build(context.states().app());
    auto removed = remove_build_output(*folder);
    if (!removed) fail(removed.error().message);
    return Answer::json(*removed);
  });
}

}  // namespace vask::app
