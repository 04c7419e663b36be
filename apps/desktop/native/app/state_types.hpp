// Complete types of the shared states. A module that owns a state replaces its empty record
// here with its own definition (include the module's header and derive or alias).
#pragma once

#include "apps/desktop/native/convert/convert.hpp"
#include "apps/desktop/native/convert/pandoc.hpp"
#include "apps/desktop/native/research/capture.hpp"
#include "apps/desktop/native/app/states.hpp"
#include "core/build/build_context.hpp"
#include "apps/desktop/native/build/language_server.hpp"
#include "apps/desktop/native/pictures/snippets.hpp"
#include "core/git/runner.hpp"
#include "core/workspace/project_watcher.hpp"
#include "apps/desktop/native/zotero/connector.hpp"
#include "apps/desktop/native/zotero_sync/sync_commands.hpp"

namespace vask::app {

struct RunningBuild : vask::BuildContext {
  using BuildContext::BuildContext;
};
struct LanguageServer : LanguageServerBridge {};
struct PandocInstaller : PandocInstallerState {};
struct Converter : ConverterState {};
struct ZoteroState : ZoteroStateRecord {};
struct ZoteroSyncState : ZoteroSyncStateRecord {};
struct GitRunner : vask::git::GitRunner {};
struct ProjectWatch : vask::watch::ProjectWatch {};
struct SnippetState : SnippetStateRecord {};
struct CaptureShortcut : CaptureShortcutState {};

}  // namespace vask::app
