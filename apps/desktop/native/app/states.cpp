/*
 * Builds the shared states and hands each one to its own `unique_ptr`. The header only
 * forward-declares most of these types, so construction and destruction both live here, where
 * state_types.hpp makes them complete.
 */
#include "apps/desktop/native/app/states.hpp"

#include "apps/desktop/native/app/state_types.hpp"

namespace vask::app {

SharedStates::SharedStates(std::optional<std::filesystem::path> startup_project,
                           std::optional<std::filesystem::path> benchmark_path)
    : app_(std::make_unique<AppState>()),
      benchmark_(std::make_unique<BenchmarkRequest>()) {
  // The order is part of start-up: app, benchmark, then the ten others.
  app_->startup_project = std::move(startup_project);
  benchmark_->path = std::move(benchmark_path);
  language_server_ = std::make_unique<LanguageServer>();
  pandoc_installer_ = std::make_unique<PandocInstaller>();
  converter_ = std::make_unique<Converter>();
  zotero_ = std::make_unique<ZoteroState>();
  zotero_sync_ = std::make_unique<ZoteroSyncState>();
  git_runner_ = std::make_unique<GitRunner>();
  quit_ = std::make_unique<QuitState>();
  project_watch_ = std::make_unique<ProjectWatch>();
  snippets_ = std::make_unique<SnippetState>();
  capture_shortcut_ = std::make_unique<CaptureShortcut>();
}

// Defaulted here because `unique_ptr` needs the complete type to delete it. Members go in reverse
// order of declaration: the capture shortcut first, the app state last.
SharedStates::~SharedStates() = default;

}  // namespace vask::app
