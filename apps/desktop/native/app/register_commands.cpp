#include "apps/desktop/native/register_commands.hpp"

#include "apps/desktop/native/capture.hpp"
#include "apps/desktop/native/clean.hpp"
#include "apps/desktop/native/commands.hpp"
#include "apps/desktop/native/compile.hpp"
#include "apps/desktop/native/files.hpp"
#include "apps/desktop/native/git.hpp"
#include "apps/desktop/native/history.hpp"
#include "apps/desktop/native/keyboard.hpp"
#include "apps/desktop/native/language_server.hpp"
#include "apps/desktop/native/new_project.hpp"
#include "apps/desktop/native/pdf_output.hpp"
#include "apps/desktop/native/quit.hpp"
#include "apps/desktop/native/shell_commands.hpp"
#include "apps/desktop/native/watch.hpp"

namespace vask::app {

void register_commands(CommandTable& table) {
  // One line per command module.
  register_shell_commands(table);
  register_quit_commands(table);
  register_keyboard_commands(table);
  register_capture_commands(table);
  register_workspace_commands(table);
  register_files_commands(table);
  register_new_project_commands(table);
  register_clean_commands(table);
  register_watch_commands(table);
  register_history_commands(table);
  register_compile_commands(table);
  register_language_server_commands(table);
  register_pdf_output_commands(table);
  register_git_commands(table);
}

}  // namespace vask::app
