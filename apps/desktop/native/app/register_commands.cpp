/*
 * Fills one command table by handing it to the register function of each module in turn. A module
 * such as the quit or keyboard one binds handlers to command names with set_handler and returns,
 * so the handlers' bodies don't run here. Some modules also take a settings value, which is built
 * on the spot as the call's argument. A new module needs its header included above and its call
 * added to the list.
 */
#include "apps/desktop/native/app/register_commands.hpp"

#include "apps/desktop/native/convert/convert.hpp"
#include "apps/desktop/native/convert/pandoc.hpp"
#include "apps/desktop/native/research/capture.hpp"
#include "apps/desktop/native/research/clipboard.hpp"
#include "apps/desktop/native/topics/topics.hpp"
#include "apps/desktop/native/assistant/assistant.hpp"
#include "apps/desktop/native/research/references.hpp"
#include "apps/desktop/native/research/research.hpp"
#include "apps/desktop/native/workspace/clean.hpp"
#include "apps/desktop/native/workspace/project.hpp"
#include "apps/desktop/native/build/compile.hpp"
#include "apps/desktop/native/workspace/files.hpp"
#include "apps/desktop/native/git/git.hpp"
#include "apps/desktop/native/history/history.hpp"
#include "apps/desktop/native/app/keyboard.hpp"
#include "apps/desktop/native/build/language_server.hpp"
#include "apps/desktop/native/workspace/new_project.hpp"
#include "apps/desktop/native/build/pdf_output.hpp"
#include "apps/desktop/native/build/benchmark.hpp"
#include "apps/desktop/native/submission/submission.hpp"
#include "apps/desktop/native/app/quit.hpp"
#include "apps/desktop/native/app/shell_commands.hpp"
#include "apps/desktop/native/templates/templates.hpp"
#include "apps/desktop/native/texinstall/packages.hpp"
#include "apps/desktop/native/texinstall/tex_install.hpp"
#include "apps/desktop/native/pictures/snippets.hpp"
#include "apps/desktop/native/update/updater.hpp"
#include "apps/desktop/native/workspace/watch.hpp"
#include "apps/desktop/native/zotero/connector.hpp"
#include "apps/desktop/native/zotero_sync/account.hpp"
#include "apps/desktop/native/zotero_sync/sync_commands.hpp"

namespace vask::app {

// The automation flag isn't tested here; it is only passed on to the from_environment functions
// that accept it.
void register_commands(CommandTable& table, bool automation) {
  // One line per command module.
  register_shell_commands(table);
  register_quit_commands(table);
  register_keyboard_commands(table);
  register_capture_commands(table);
  register_clipboard_commands(table);
  register_workspace_commands(table);
  register_files_commands(table);
  register_new_project_commands(table);
  register_clean_commands(table);
  register_watch_commands(table);
  register_history_commands(table);
  register_compile_commands(table);
  register_language_server_commands(table);
  register_pdf_output_commands(table);
  register_benchmark_commands(table);
  register_submission_commands(table);
  register_package_commands(table);
  register_tex_install_commands(table);
  register_git_commands(table);
  register_snippet_commands(table);
  register_update_commands(table);
  // The settings are built once, when this call runs, and not again for each command that uses
  // them.
  register_pandoc_commands(table, PandocSettings::from_environment(automation));
  register_convert_commands(table);
  register_template_commands(table);
  register_reference_commands(table, ReferenceServices::from_environment(automation));
  register_research_commands(table);
  register_topics_commands(table);
  register_assistant_commands(table);
  register_zotero_account_commands(table, zotero::ZoteroApiSettings::from_environment(automation));
  // Builds fresh settings values from the same flag instead of sharing those given to the account
  // and reference modules above. A change to how one of them is built has to be made at both
  // calls.
  register_zotero_sync_commands(table, zotero::ZoteroApiSettings::from_environment(automation),
                                ReferenceServices::from_environment(automation));
  // These settings take no automation flag, unlike the others.
  register_zotero_connector_commands(table, ConnectorSettings::from_environment());
}

}  // namespace vask::app
