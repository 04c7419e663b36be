/*
 * Holds the fixed list of command names with their properties and pairs each name with the handler
 * that serves it. The constructor makes one row per spec with an empty handler, set_handler fills
 * rows in at start, and find hands a row to the dispatcher, which reads its kind to choose where
 * the handler runs. A name in the list without a handler is still found, so its call fails with
 * unbuilt_message, while an unlisted name gives nullptr and is left to the shell.
 */
#include "apps/desktop/native/ipc/command_table.hpp"

#include <stdexcept>

namespace vask::app {
namespace {

// The constants shorten the rows below, whose columns are name, subsystem, kind, body, answer and
// failure. For example, files_import_figure with A, R, AJ, M runs as a task, takes raw bytes with
// headers, answers JSON and fails with a message string. A quick handler runs inside
// dispatch_command, so the main thread waits until it returns.
constexpr auto Q = CommandKind::quick;
// These handlers run on worker threads and can overlap one another, so state they share needs its
// own locking.
constexpr auto A = CommandKind::async;
constexpr auto J = BodyKind::json;
// With a raw body, arg and optional_arg fail the call; handlers of these rows get their bytes from
// raw_body and their text from header.
constexpr auto R = BodyKind::raw;
constexpr auto AJ = AnswerKind::json;
constexpr auto AB = AnswerKind::bytes;
constexpr auto M = FailureKind::message;
// The failure column converts nothing in run_command: the value a handler throws in CommandFailure
// is passed on as it is, so the handler itself must throw the right shape. Even for these rows, an
// unbuilt command or any other exception answers with a plain message string.
constexpr auto G = FailureKind::git_error;
constexpr auto S = FailureKind::sync_error;

}  // namespace

// Rows keep pointers into this vector, and unbuilt returns views of its names. Both stay valid
// because the vector is const, is built once on the first call and lives until the program ends.
const std::vector<CommandSpec>& command_specs() {
  static const std::vector<CommandSpec> specs = {
      // Application shell and command layer
      {"startup_project", "shell", Q, J, AJ, M},
      {"documents_dir", "shell", Q, J, AJ, M},
      {"quit_app", "shell", Q, J, AJ, M},
      {"updates_available", "shell", Q, J, AJ, M},
      {"menu_key_equivalents", "shell", Q, J, AJ, M},
      {"keyboard_layout", "shell", Q, J, AJ, M},
      // Project workspace
      {"open_project", "workspace", A, J, AJ, M},
      {"read_text", "workspace", A, J, AJ, M},
      {"write_text", "workspace", A, J, AJ, M},
      {"read_figure", "workspace", A, J, AB, M},
      {"read_output", "workspace", A, J, AB, M},
      {"create_project", "workspace", A, J, AJ, M},
      {"clean_build", "workspace", A, J, AJ, M},
      {"files_list", "workspace", A, J, AJ, M},
      {"files_tree", "workspace", A, J, AJ, M},
      {"files_read", "workspace", A, J, AB, M},
      {"files_create", "workspace", A, J, AJ, M},
      {"files_rename", "workspace", A, J, AJ, M},
      {"files_trash", "workspace", A, J, AJ, M},
      {"files_reveal", "workspace", A, J, AJ, M},
      {"files_import", "workspace", A, R, AJ, M},
      {"files_import_figure", "workspace", A, R, AJ, M},
      {"watch_start", "workspace", A, J, AJ, M},
      {"watch_stop", "workspace", Q, J, AJ, M},
      {"history_snapshot", "workspace", A, J, AJ, M},
      {"history_list", "workspace", A, J, AJ, M},
      {"history_read", "workspace", A, J, AJ, M},
      // LaTeX build and TeX toolchain
      {"compile", "build", A, J, AJ, M},
      {"latexmk_rc_trust", "build", A, J, AJ, M},
      {"toolchain", "build", A, J, AJ, M},
      {"package_catalog", "build", A, J, AJ, M},
      {"install_tex", "build", A, J, AJ, M},
      {"install_missing", "build", A, J, AJ, M},
      {"missing_packages", "build", A, J, AJ, M},
      {"language_server_start", "build", Q, J, AJ, M},
      {"language_server_send", "build", Q, J, AJ, M},
      {"language_server_stop", "build", Q, J, AJ, M},
      {"submission_plan", "build", A, J, AJ, M},
      {"submission_write", "build", A, J, AJ, M},
      {"export_pdf", "build", A, R, AJ, M},
      {"print_pdf", "build", A, R, AJ, M},
      {"benchmark_request", "build", Q, J, AJ, M},
      {"benchmark_pdf", "build", A, J, AB, M},
      {"benchmark_report", "build", Q, J, AJ, M},
      // Pictures and diagrams
      {"snippet_render", "pictures", A, J, AJ, M},
      {"diagram_stale_sources", "pictures", A, J, AJ, M},
      {"diagram_stale", "pictures", A, J, AJ, M},
      {"diagram_create", "pictures", A, J, AJ, M},
      {"diagram_export", "pictures", A, J, AJ, M},
      // Research board
      {"research_load", "research", A, J, AJ, M},
      {"research_create", "research", A, J, AJ, M},
      {"research_save", "research", A, J, AJ, M},
      {"research_save_layout", "research", A, J, AJ, M},
      {"research_copy", "research", A, J, AJ, M},
      {"research_remove", "research", A, J, AJ, M},
      {"research_restore", "research", A, J, AJ, M},
      {"research_import", "research", A, R, AJ, M},
      {"research_import_paths", "research", A, J, AJ, M},
      {"research_file_info", "research", A, J, AJ, M},
      {"research_fetch", "research", A, J, AJ, M},
      {"research_swap_fetched", "research", A, J, AJ, M},
      {"research_read_file", "research", A, J, AB, M},
      {"research_read_page", "research", A, J, AJ, M},
      {"research_open_file", "research", A, J, AJ, M},
      {"research_open_link", "research", Q, J, AJ, M},
      {"research_library_path", "research", Q, J, AJ, M},
      {"research_pop_out", "research", A, J, AJ, M},
      {"research_focus_main", "research", Q, J, AJ, M},
      {"research_close_window", "research", Q, J, AJ, M},
      // Research capture, lookup and topics
      {"lookup_doi", "capture", A, J, AJ, M},
      {"lookup_arxiv", "capture", A, J, AJ, M},
      {"clipboard_read", "capture", A, J, AJ, M},
      {"clipboard_image", "capture", A, J, AB, M},
      {"capture_shortcut", "capture", Q, J, AJ, M},
      {"research_texts", "capture", A, J, AJ, M},
      {"research_topics", "capture", A, J, AJ, M},
      {"research_link_reason", "capture", A, J, AJ, M},
      {"cheatsheet_ask", "capture", A, J, AJ, M},
      {"cheatsheet_model_status", "capture", Q, J, AJ, M},
      {"cheatsheet_model_prewarm", "capture", A, J, AJ, M},
      {"cheatsheet_model_cancel", "capture", Q, J, AJ, M},
      // Zotero access
      {"zotero_account", "zotero", Q, J, AJ, M},
      {"zotero_connect", "zotero", A, J, AJ, M},
      {"zotero_disconnect", "zotero", A, J, AJ, M},
      {"zotero_refresh_account", "zotero", A, J, AJ, S},
      {"zotero_space", "zotero", A, J, AJ, M},
      {"zotero_enable", "zotero", A, J, AJ, S},
      {"zotero_disable", "zotero", A, J, AJ, M},
      {"zotero_sync", "zotero", A, J, AJ, S},
      {"zotero_probe", "zotero", A, J, AJ, M},
      {"zotero_pick", "zotero", A, J, AJ, M},
      {"zotero_cancel", "zotero", Q, J, AJ, M},
      {"zotero_export", "zotero", A, J, AJ, M},
      // Document conversion
      {"pandoc_status", "conversion", A, J, AJ, M},
      {"pandoc_install", "conversion", A, J, AJ, M},
      {"pandoc_cancel", "conversion", Q, J, AJ, M},
      {"pandoc_remove", "conversion", A, J, AJ, M},
      {"convert_stage", "conversion", A, R, AJ, M},
      {"convert_import", "conversion", A, J, AJ, M},
      {"convert_import_create", "conversion", A, J, AJ, M},
      {"convert_discard", "conversion", A, J, AJ, M},
      {"convert_inspect", "conversion", A, J, AJ, M},
      {"convert_export", "conversion", A, J, AJ, M},
      {"convert_reveal", "conversion", A, J, AJ, M},
      {"convert_cancel", "conversion", Q, J, AJ, M},
      // Templates
      {"templates_list", "templates", A, J, AJ, M},
      {"templates_save_project", "templates", A, J, AJ, M},
      {"templates_rename", "templates", A, J, AJ, M},
      {"templates_remove", "templates", A, J, AJ, M},
      {"templates_import_class", "templates", A, J, AJ, M},
      {"templates_import_pandoc", "templates", A, J, AJ, M},
      {"templates_create_project", "templates", A, J, AJ, M},
      {"templates_create_project_from_archive", "templates", A, J, AJ, M},
      // Git
      {"git_status", "git", A, J, AJ, G},
      {"git_diff", "git", A, J, AJ, G},
      {"git_discard", "git", A, J, AJ, G},
      {"git_commit", "git", A, J, AJ, G},
      {"git_commit_diff", "git", A, J, AJ, G},
      {"git_log", "git", A, J, AJ, G},
      {"git_show_text", "git", A, J, AJ, G},
      {"git_restore_file", "git", A, J, AJ, G},
      {"git_init", "git", A, J, AJ, G},
      {"git_set_identity", "git", A, J, AJ, G},
      {"git_branches", "git", A, J, AJ, G},
      {"git_create_branch", "git", A, J, AJ, G},
      {"git_switch", "git", A, J, AJ, G},
      {"git_merge", "git", A, J, AJ, G},
      {"git_abort_merge", "git", A, J, AJ, G},
      {"git_conflict", "git", A, J, AJ, G},
      {"git_resolve_side", "git", A, J, AJ, G},
      {"git_mark_resolved", "git", A, J, AJ, G},
      {"git_add_remote", "git", A, J, AJ, G},
      {"git_fetch", "git", A, J, AJ, G},
      {"git_pull", "git", A, J, AJ, G},
      {"git_push", "git", A, J, AJ, G},
      {"git_cancel", "git", Q, J, AJ, M},
  };
  return specs;
}

CommandTable::CommandTable() {
  // The spec is stored by address, not copied. Names must be unique in the list: emplace ignores a
  // second entry with the same name, so the row would keep the first spec and unbuilt would report
  // the name twice.
  for (const auto& spec : command_specs()) rows_.emplace(std::string(spec.name), Row{&spec, {}});
}

// Takes no lock, and workers call the stored handler through a row pointer, so all handlers must
// be in place before the first call is dispatched.
void CommandTable::set_handler(std::string_view name, CommandHandler handler) {
  auto it = rows_.find(name);
  // A misspelled name stops start-up here instead of leaving the intended command silently
  // unbuilt.
  if (it == rows_.end()) throw std::logic_error("no command named " + std::string(name) + " in the command table");
  // A second registration for the same name replaces the first, and an empty handler makes the
  // command unbuilt again.
  it->second.handler = std::move(handler);
}

// The map's std::less<> comparator lets a string_view be looked up without building a string. Map
// nodes don't move and rows are never erased, so an asynchronous task can hold the returned
// pointer as long as the table lives.
const CommandTable::Row* CommandTable::find(std::string_view name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

// Walks the spec list rather than the map, so names come out in table order and not sorted
// alphabetically.
std::vector<std::string_view> CommandTable::unbuilt() const {
  std::vector<std::string_view> names;
  // The find result is used unchecked because the constructor added a row for every spec and
  // nothing removes one.
  for (const auto& spec : command_specs())
    if (!rows_.find(spec.name)->second.handler) names.push_back(spec.name);
  return names;
}

// run_command sends this as the call's failure, for example "The command git_pull isn't available
// in this build of Vask yet."
std::string unbuilt_message(std::string_view name) {
  return "The command " + std::string(name) + " isn't available in this build of Vask yet.";
}

}  // namespace vask::app
