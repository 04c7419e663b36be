// The webview shell: GTK windows holding WebKit views, the vask:// scheme that serves the
// embedded front end, the ipc:// scheme that carries command calls, and events to the pages.
// Main thread only, except the AppHandle members that say otherwise.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "apps/desktop/native/app/app_handle.hpp"
#include "apps/desktop/native/assets/asset_table.hpp"
#include "apps/desktop/native/app/context.hpp"
#include "apps/desktop/native/ipc/dispatch.hpp"
#include "apps/desktop/native/shell/global_shortcuts.hpp"
#include "apps/desktop/native/update/updater.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vask::app {

struct ShellOptions {
  const AssetTable* assets = nullptr;
  bool automation = false;            // let WebKitWebDriver drive the program
  std::string dev_server;             // e.g. "http://localhost:1420"; empty = embedded assets
  bool report_ready = false;          // print the time to the first DOMContentLoaded
};

class Shell final : public AppHandle {
 public:
  explicit Shell(ShellOptions options);
  ~Shell() override;

  // Registers the single instance. A second start hands over to the running program (which
  // raises its main window) and gets its exit code back here; the first gets nullopt.
  std::optional<int> start();

  // What quitting consults and does: whether the front end confirmed, and what must stop
  // before the process ends (a running build).
  void set_quit_hooks(std::function<bool()> confirmed, std::function<void()> on_exit) {
    quit_confirmed_ = std::move(confirmed);
    on_exit_ = std::move(on_exit);
  }

  // An exit request: without a code and before the front end confirmed, it is held while a
  // window is open and "app://quit-requested" goes to every window. Main thread.
  void request_exit(std::optional<int> code);

  // Start-up, only with an updater configuration: registers the updater and process control
  // (restart). Without it their plugin commands are not available.
  void register_updater(UpdaterService* updater) { updater_ = updater; }

  // The executable as resolved at start; a restart runs this file, which an installed update
  // has replaced, while /proc/self/exe keeps naming the replaced one.
  const std::filesystem::path& executable_path() const { return executable_path_; }

  // Start-up: the handler of every call of the application's own commands.
  void set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

  // Opens a window on a page of the front end. Returns false when it can't.
  bool open_window(const WindowConfig& config, std::string_view init_script = {});

  // Runs the GTK loop until exit(); returns the exit code.
  int run();

  // AppHandle
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> work) override;
  std::filesystem::path data_dir() const override;
  std::filesystem::path cache_dir() const override;
  std::filesystem::path config_dir() const override;
  std::filesystem::path executable_dir() const override;
  void exit(int code) override;
  Status register_global_shortcut(std::string_view accelerator) override;
  Status unregister_global_shortcut(std::string_view accelerator) override;
  bool window_focused(std::string_view label) const override;
  Result<std::optional<std::string>> clipboard_uri_list() override;
  Result<std::optional<std::string>> clipboard_text() override;
  Result<std::optional<ClipboardImage>> clipboard_image(bool with_pixels) override;
  bool has_window(std::string_view label) const override;
  Status open_window(const WindowRequest& request) override;
  Status restore_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  void destroy_window(std::string_view label) override;

  // Start-up: told on every focus change of the window "main".
  void set_main_focus_handler(std::function<void(bool)> handler) { on_main_focus_ = std::move(handler); }

  WebKitWebView* view(std::string_view label) const;

 private:
  struct Window;
  static void on_asset_request(WebKitURISchemeRequest* request, void* self);
  static void on_ipc_request(WebKitURISchemeRequest* request, void* self);
  void serve_asset_request(WebKitURISchemeRequest* request);
  void handle_ipc_request(WebKitURISchemeRequest* request);
  void handle_builtin(const std::string& key, CommandCall call);
  void show_message(CommandCall call, const Json& body);
  void show_file_chooser(CommandCall call, const Json& body, bool save);
  void restore_window_state(Window& window);
  void save_window_states() const;
  void schedule_window_state_save();
  void on_window_destroyed(const std::string& label);
  void deliver(const std::string& label, std::string_view event, const Json& payload, const Json& target);
  std::string label_of(WebKitWebView* view) const;
  bool is_own_page(std::string_view uri) const;

  ShellOptions options_;
  GtkApplication* application_ = nullptr;
  bool activated_ = false;
  std::function<bool()> quit_confirmed_ = [] { return false; };
  std::function<void()> on_exit_ = [] {};
  Json window_states_ = Json::object();
  GlobalShortcuts shortcuts_;
  std::function<void(bool)> on_main_focus_ = [](bool) {};
  void on_capture_shortcut(bool pressed);
  WebKitWebContext* context_ = nullptr;
  std::string invoke_key_;
  Dispatcher* dispatcher_ = nullptr;
  UpdaterService* updater_ = nullptr;
  std::filesystem::path executable_path_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  int exit_code_ = 0;
  bool ready_reported_ = false;
  bool save_pending_ = false;
};

}  // namespace vask::app
