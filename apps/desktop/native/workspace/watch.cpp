#include "apps/desktop/native/workspace/watch.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "apps/desktop/native/app/state_types.hpp"
#include "core/base/os_error.hpp"

namespace vask::app {
namespace fs = std::filesystem;
using vask::watch::WatchedProject;

namespace {

std::optional<fs::path> canonical_folder(const std::string& project, int& error) {
  if (project.find('\0') != std::string::npos) {
    error = EINVAL;
    return std::nullopt;
  }
  std::unique_ptr<char, decltype(&std::free)> real(realpath(project.c_str(), nullptr), &std::free);
  if (!real) {
    error = errno;
    return std::nullopt;
  }
  return fs::path(real.get());
}

// The lock is held only to look and to swap: setting up a watch walks the whole tree, and
// watch_stop and write_text (through note_written_file) must never wait for that. A replaced
// watch is dropped after the lock is released.
Answer watch_start(CommandContext& context) {
  const auto project = context.arg<std::filesystem::path>("project").string();
  int error = 0;
  const auto root = canonical_folder(project, error);
  if (!root) fail(project + ": " + os_error_text(error));
  ProjectWatch& state = context.states().project_watch();
  {
    std::lock_guard guard(state.lock);
    if (state.current && state.current->root_dir == *root) return Answer::json(nullptr);
  }
  AppHandle& app = context.app();
  auto started = vask::watch::start_project_watch(
      *root, root->string(),
      [&app](const Json& payload) { app.emit(project_changed_event, payload); });
  std::optional<WatchedProject> dropped;
  {
    std::lock_guard guard(state.lock);
    if (!started) {
      dropped = std::move(state.current);
      state.current.reset();
    } else if (state.current && state.current->root_dir == *root) {
      // Another start of the same folder won the race; keep its watch and record.
      dropped = std::move(*started);
    } else {
      dropped = std::move(state.current);
      state.current = std::move(*started);
    }
  }
  dropped.reset();
  if (!started) fail("Couldn't watch " + root->string() + " for changes: " + started.error().message);
  return Answer::json(nullptr);
}

Answer watch_stop(CommandContext& context) {
  const auto project = context.arg<std::filesystem::path>("project").string();
  ProjectWatch& state = context.states().project_watch();
  std::optional<WatchedProject> dropped;
  {
    std::lock_guard guard(state.lock);
    int error = 0;
    const auto root = canonical_folder(project, error);
    // A folder that can't be resolved any more was deleted or moved: stop whatever is watched.
    if (!root || (state.current && state.current->root_dir == *root)) {
      dropped = std::move(state.current);
      state.current.reset();
    }
  }
  return Answer::json(nullptr);
}

}  // namespace

vask::watch::WrittenFileCallback note_written_file_callback(SharedStates& states, bool quiet_when_created) {
  return [&states, quiet_when_created](const fs::path& path, std::string_view bytes) {
    vask::watch::note_written_file(states.project_watch(), path, bytes, quiet_when_created);
  };
}

void register_watch_commands(CommandTable& table) {
  table.set_handler("watch_start", watch_start);
  table.set_handler("watch_stop", watch_stop);
}

}  // namespace vask::app
