/*
 * Answers two front-end queries, with JSON null standing for "no value" in both. The startup
 * project is read from the shared app state, while the documents folder is looked up afresh on
 * each call.
 */
#include "apps/desktop/native/app/shell_commands.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <glib.h>

namespace vask::app {
namespace {

bool is_directory(const char* path) {
  std::error_code error;
  return path != nullptr && std::filesystem::is_directory(path, error);
}

}  // namespace

std::optional<std::string> documents_dir() {
  if (const char* chosen = std::getenv("VASK_DOCUMENTS_DIR"); chosen && is_directory(chosen))
    return std::string(chosen);
  // GLib returns null when no documents folder is configured; `is_directory` turns that into
  // false, so the string is not built from null.
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); is_directory(documents))
    return std::string(documents);
  // The home fallbacks are checked only for being set, not for existing on disk.
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return std::string(entry->pw_dir);
  return std::nullopt;
}

void register_shell_commands(CommandTable& table) {
  table.set_handler("startup_project", [](CommandContext& context) {
    const auto& project = context.states().app().startup_project;
    return Answer::json(project ? Json(project->string()) : Json(nullptr));
  });
  table.set_handler("documents_dir", [](CommandContext&) {
    auto folder = documents_dir();
    return Answer::json(folder ? Json(*folder) : Json(nullptr));
  });
}

}  // namespace vask::app
