// The updater of the running program: its configuration, fixed at start from the build
// settings (and the test seams), the quick command `updates_available`, and the service behind
// the shell's "plugin:updater|…" commands, which keeps the updates it found as handles.
// GTK-free; the shell hands it calls on the main thread and it answers from its own workers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/desktop/native/app/app_handle.hpp"
#include "apps/desktop/native/ipc/command.hpp"
#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/ipc/runtime.hpp"
#include "core/update/config.hpp"
#include "core/update/manifest.hpp"

namespace vask::app {

// The build settings VASK_UPDATE_PUBLIC_KEY and VASK_UPDATE_URL as compiled in.
std::string compiled_update_public_key();
std::string compiled_update_url();

// The configuration at start: VASK_UPDATE_URL (when set) replaces the endpoint;
// VASK_UPDATE_PUBLIC_KEY replaces the key only under automation, else a line on `errors`
// says it is ignored. Null pointers are unset variables.
std::optional<UpdaterConfig> updater_config_at_start(const char* url_variable, const char* key_variable, bool automation,
                                                     std::ostream& errors);

// Start-up, before any other thread: the configuration the program runs with.
void set_updater_config(std::optional<UpdaterConfig> config);
const std::optional<UpdaterConfig>& updater_config();

// `updates_available`: whether the program runs with a configuration.
void register_update_commands(CommandTable& table);

class UpdaterService {
 public:
  // `install`: the folder of the executable, resolved at start.
  UpdaterService(UpdaterConfig config, AppHandle& app, std::filesystem::path install, std::string current_version);
  ~UpdaterService();
  UpdaterService(const UpdaterService&) = delete;
  UpdaterService& operator=(const UpdaterService&) = delete;

  // Main thread. `command` is "check", "download", "install" or "download_and_install";
  // `window` receives the download's channel messages. Answers from a worker.
  void handle(std::string_view command, const Json& body, const std::string& window, Reply reply);

  // Main thread. Drops an update handle (and its staged download); false for another id.
  bool close(std::uint64_t rid);

  // At exit: removes every staged download.
  void discard();

 private:
  struct Update;
  std::shared_ptr<Update> find(const Json& body);
  Status download(Update& update, const std::string& window, const Json& body);
  Status install(Update& update);

  UpdaterConfig config_;
  AppHandle& app_;
  std::filesystem::path install_;
  std::string current_version_;
  std::mutex lock_;
  std::map<std::uint64_t, std::shared_ptr<Update>> updates_;  // guarded by lock_
  std::uint64_t next_rid_ = 1;                                 // guarded by lock_
  TaskRuntime runtime_;
};

}  // namespace vask::app
