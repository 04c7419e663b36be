#include "apps/desktop/native/workspace/project.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/native/app/state_types.hpp"
#include "core/base/atomic_file.hpp"
#include "core/base/os_error.hpp"
#include "core/workspace/project_files.hpp"
#include "core/workspace/project_folder.hpp"
#include "core/workspace/project_paths.hpp"
#include "core/base/file_io.hpp"
#include "core/workspace/project_watcher.hpp"
#include "core/workspace/stale_temporaries.hpp"
#include "core/base/utf8.hpp"

namespace vask::app {
namespace fs = std::filesystem;

namespace {

fs::path project_folder(const CommandContext& context) {
  auto folder = resolve_project_folder(context.arg<std::filesystem::path>("project").string());
  if (!folder) fail(folder.error().message);
  return *folder;
}

std::string normalized_or_fail(std::string_view path) {
  auto normalized = normalize_relative_path(path);
  if (!normalized) fail(std::string(project_path_error_text(normalized.error())));
  return *normalized;
}

enum class FinalLink { followed, replaced };

// The file a text or figure command names. Besides the lexical check, no link may lead the
// path out of the project (a link at the file itself is fine when the write replaces it), so
// that a link in the project never lets the page read or write elsewhere.
fs::path file_in_project(const fs::path& folder, const fs::path& base, std::string_view path,
                         FinalLink final_link) {
  const fs::path candidate = base / normalized_or_fail(path);
  const fs::path checked = final_link == FinalLink::replaced ? candidate.parent_path() : candidate;
  if (const auto refused = check_links_stay_inside(folder, checked))
    fail(std::string(project_path_error_text(*refused)));
  return candidate;
}

bool is_figure_name(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "pdf";
}

Answer open_project(CommandContext& context) {
  auto folder = resolve_project_folder(context.arg<std::string>("path"));
  if (!folder) fail(folder.error().message);
  const fs::path& dir = *folder;
  ProjectInfo info;
  if (const auto error = list_project_files(dir, dir, 0, info.files))
    fail(os_error_text(error.value()));
  remove_stale_temporaries(dir, info.files);
  info.root = find_main_file(dir, info.files);
  if (!is_valid_utf8(dir.native())) fail("path contains invalid UTF-8 characters");
  info.dir = dir.string();
  info.name = to_utf8_lossy(dir.filename().native());
  return Answer::json(to_json(info));
}

// The bytes of a regular file, or the command's failure: a pipe or a device would hold the
// worker for ever, and a file over `limit` would cost its size several times over.
template <class Buffer>
Buffer read_or_fail(Result<Buffer, FileReadRefusal> bytes, const std::string& path, const std::string& too_large) {
  if (bytes) return std::move(*bytes);
  switch (bytes.error().kind) {
    case FileReadRefusal::Kind::not_regular: fail(path + " isn't a regular file.");
    case FileReadRefusal::Kind::too_large: fail(too_large);
    case FileReadRefusal::Kind::system: break;
  }
  fail(path + ": " + os_error_text(bytes.error().error));
}

Answer read_text(CommandContext& context) {
  const fs::path folder = project_folder(context);
  const auto path = context.arg<std::string>("path");
  const fs::path file = file_in_project(folder, folder, path, FinalLink::followed);
  std::string bytes = read_or_fail(read_regular_file(file, text_size_limit), path, path + " is larger than 64 MiB and can't be opened as text.");
  if (const auto fault = first_invalid_utf8(bytes)) {
    char byte[5];
    std::snprintf(byte, sizeof byte, "0x%02X", fault->byte);
    fail(path + ": stream did not contain valid UTF-8 (byte " + byte + " at line " + std::to_string(fault->line) +
         ", column " + std::to_string(fault->column) + "); the editor opens UTF-8 files only");
  }
  return Answer::json(Json(std::move(bytes)));
}

// Saves of different files run side by side; saves of one file take turns.
std::mutex& save_lock_for(const fs::path& target) {
  static std::array<std::mutex, 64> locks;
  return locks[std::hash<std::string>{}(target.native()) % locks.size()];
}

Answer write_text(CommandContext& context) {
  const fs::path folder = project_folder(context);
  const auto path = context.arg<std::string>("path");
  const fs::path target = file_in_project(folder, folder, path, FinalLink::replaced);
  const auto contents = context.arg<std::string>("contents");
  // Two saves of one file share its temporary name: one at a time, or their bytes could mix
  // in the temporary, and the record could name the bytes of the save that lost.
  std::lock_guard one_save(save_lock_for(target));
  // Announced first, so the watcher already knows these bytes when it sees the rename.
  vask::watch::note_written_file(context.states().project_watch(), target, contents);
  if (auto written = write_file_atomically(target, contents); !written)
    fail(path + ": " + written.error().message);
  return Answer::json(nullptr);
}

Answer read_figure(CommandContext& context) {
  const fs::path folder = project_folder(context);
  const auto path = context.arg<std::string>("path");
  const fs::path file = file_in_project(folder, folder, path, FinalLink::followed);
  if (!is_figure_name(file)) fail(path + ": not a PNG, JPEG or PDF file");
  return Answer::raw(read_or_fail(read_regular_file_bytes(file, figure_size_limit), path, path + ": the file is too large to preview"));
}

Answer read_output(CommandContext& context) {
  const fs::path folder = project_folder(context);
  const auto file = context.arg<std::string>("file");
  const fs::path path = file_in_project(folder, folder / ".vask" / "build", file, FinalLink::followed);
  return Answer::raw(read_or_fail(read_regular_file_bytes(path, output_size_limit), file,
                                  file + " is larger than 256 MiB, more than a build makes, and can't be shown."));
}

}  // namespace

Result<Unit> write_file_atomically(const fs::path& target, std::string_view bytes) {
  if (auto written = replace_file_bytes(target, bytes); !written) return Error{os_error_text(written.error())};
  return Unit{};
}

void register_workspace_commands(CommandTable& table) {
  table.set_handler("open_project", open_project);
  table.set_handler("read_text", read_text);
  table.set_handler("write_text", write_text);
  table.set_handler("read_figure", read_figure);
  table.set_handler("read_output", read_output);
}

}  // namespace vask::app
