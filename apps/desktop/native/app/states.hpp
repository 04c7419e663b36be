// The twelve shared states, created once at start in this order and handed to the commands
// that take them. Each state's owner module fills in its inside.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace vask::app {

// The handle of a running build; the build module defines it.
struct RunningBuild;

// The startup project and the lock around the running build's handle; nothing else.
struct AppState {
  std::optional<std::filesystem::path> startup_project;  // set once at start
  std::mutex running_build_lock;
  std::shared_ptr<RunningBuild> running_build;  // guarded by running_build_lock
};

// The PDF named after --benchmark: canonical, or absolute when it names nothing.
struct BenchmarkRequest {
  std::optional<std::filesystem::path> path;
};

struct LanguageServer;
struct PandocInstaller;
struct Converter;
struct ZoteroState;
struct ZoteroSyncState;
struct GitRunner;
struct ProjectWatch;
struct SnippetState;
struct CaptureShortcut;

// Whether the user's quit was confirmed; set by quit_app and never reset.
struct QuitState {
  std::atomic<bool> confirmed{false};
};

// Owns every shared state for the life of the program. States whose modules are not built
// yet exist as empty records.
class SharedStates {
 public:
  SharedStates(std::optional<std::filesystem::path> startup_project,
               std::optional<std::filesystem::path> benchmark_path);
  ~SharedStates();
  SharedStates(const SharedStates&) = delete;
  SharedStates& operator=(const SharedStates&) = delete;

  AppState& app() { return *app_; }
  BenchmarkRequest& benchmark() { return *benchmark_; }
  LanguageServer& language_server() { return *language_server_; }
  PandocInstaller& pandoc_installer() { return *pandoc_installer_; }
  Converter& converter() { return *converter_; }
  ZoteroState& zotero() { return *zotero_; }
  ZoteroSyncState& zotero_sync() { return *zotero_sync_; }
  GitRunner& git_runner() { return *git_runner_; }
  QuitState& quit() { return *quit_; }
  ProjectWatch& project_watch() { return *project_watch_; }
  SnippetState& snippets() { return *snippets_; }
  CaptureShortcut& capture_shortcut() { return *capture_shortcut_; }

 private:
  std::unique_ptr<AppState> app_;
  std::unique_ptr<BenchmarkRequest> benchmark_;
  std::unique_ptr<LanguageServer> language_server_;
  std::unique_ptr<PandocInstaller> pandoc_installer_;
  std::unique_ptr<Converter> converter_;
  std::unique_ptr<ZoteroState> zotero_;
  std::unique_ptr<ZoteroSyncState> zotero_sync_;
  std::unique_ptr<GitRunner> git_runner_;
  std::unique_ptr<QuitState> quit_;
  std::unique_ptr<ProjectWatch> project_watch_;
  std::unique_ptr<SnippetState> snippets_;
  std::unique_ptr<CaptureShortcut> capture_shortcut_;
};

}  // namespace vask::app
