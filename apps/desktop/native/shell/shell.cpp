/*
 * Runs the GTK application and its web view windows. start() registers the application and builds
 * the shared web context with both custom schemes; it must come before open_window(), which needs
 * application_ and context_. run() then drives the main loop until the program quits. Open windows
 * live in windows_, keyed by label, and their signal handlers point at those entries. Calls from a
 * page arrive through the ipc scheme and are matched to a window by label_of(); events go the
 * other way through emit() or emit_to(), which move to the main thread and evaluate JavaScript in
 * the page.
 */
#include "apps/desktop/native/shell/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

#include <glib-unix.h>

#include "apps/desktop/native/app/capability.hpp"
#include "apps/desktop/native/app/rendering.hpp"
#include "apps/desktop/native/shell/page_script.hpp"
#include "apps/desktop/native/shell/shell_internal.hpp"

namespace vask::app {
namespace {

// Sixteen random bytes written as 32 lowercase hex digits; the byte 0xA7, for example, becomes a7.
std::string random_key() {
  std::uint8_t bytes[16];
  for (std::size_t i = 0; i < sizeof bytes; i += 4) {
    const guint32 value = g_random_int();
    std::memcpy(bytes + i, &value, 4);
  }
  // Prefer the kernel's source; g_random_int is only the fallback.
  if (FILE* random = std::fopen("/dev/urandom", "rb")) {
    if (std::fread(bytes, 1, sizeof bytes, random) != sizeof bytes) { /* keep the fallback */ }
    std::fclose(random);
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (auto b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

}  // namespace

// The key is made once for the process: each window's page script gets it, and
// handle_ipc_request() refuses a call that doesn't bring it.
Shell::Shell(ShellOptions options) : options_(std::move(options)), invoke_key_(random_key()) {
  std::error_code error;
  // The error_code overload doesn't throw; an empty path makes executable_dir() fall back to the
  // working directory.
  executable_path_ = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) executable_path_.clear();
}

namespace {
// What the web process's memory pressure thresholds are fractions of: 614 MiB frees caches,
// 998 MiB also drops compiled code.
constexpr unsigned kWebMemoryLimitMiB = 1536;
}  // namespace

// Returns an exit code when the process should end at once, and nothing when the caller may go on
// to open windows and call run().
std::optional<int> Shell::start() {
  application_ = gtk_application_new(std::string(kApplicationId).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    // No session bus: run on, only without the single-instance check.
    std::cerr << "vask: running without the single-instance check: " << (error ? error->message : "") << "\n";
    g_clear_error(&error);
    g_object_unref(application_);
    // G_APPLICATION_NON_UNIQUE skips the claim to a name on the bus, so this instance never counts
    // as remote below.
    application_ = gtk_application_new(std::string(kApplicationId).c_str(), G_APPLICATION_NON_UNIQUE);
    g_application_register(G_APPLICATION(application_), nullptr, nullptr);
  }
  if (g_application_get_is_remote(G_APPLICATION(application_))) {
    // A second start: the running program raises its window; this one ends.
    g_application_activate(G_APPLICATION(application_));
    return 0;
  }
  // The first activate comes from this program's own g_application_run(), later ones from further
  // starts. So the first only sets the flag, and the rest bring the main window forward.
  g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, Shell* self) {
                     if (!self->activated_) {
                       self->activated_ = true;  // the program's own start
                       return;
                     }
                     auto it = self->windows_.find("main");
                     if (it == self->windows_.end()) return;
                     gtk_window_deiconify(GTK_WINDOW(it->second->window));
                     gtk_window_present(GTK_WINDOW(it->second->window));
                   }),
                   this);
  // GLib hands these signals to the main loop, so the handler may use GTK and allocate, which a
  // raw signal handler may not. No code is passed, so open pages can still be asked first;
  // G_SOURCE_CONTINUE keeps the handler for a second signal.
  for (int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(signal, +[](gpointer self) -> gboolean {
      static_cast<Shell*>(self)->request_exit(std::nullopt);
      return G_SOURCE_CONTINUE;
    }, this);
  }

  const auto data = data_dir() / "webview";
  const auto cache = std::filesystem::path(g_get_user_cache_dir()) / kApplicationId / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The web process frees its caches and collects its garbage when it grows past these, and
  // drops compiled code too past the stricter one; it is never killed for its size.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.4);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.65);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 10);
  // The data manager and the pressure settings can be given only while the context is constructed.
  // It keeps what it needs of both, so the local ones are released.
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                             "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  // One page of our own, loaded once: no memory cache of decoded resources and no page cache.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context_, "vask", &Shell::on_asset_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, "ipc", &Shell::on_ipc_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // The page's calls go from its own origin to the ipc scheme. WebKit allows such a cross-origin
  // fetch only to a scheme registered as CORS enabled, and the secure mark keeps it from being
  // blocked as mixed content.
  for (const char* scheme : {"vask", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, Shell* self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(kProductName).c_str());
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, Shell* shell) -> WebKitWebView* {
                                          // The session is given the main window's existing view
                                          // instead of a new one; open_window() has marked that
                                          // view as controlled by automation.
                                          return shell->view("main");
                                        }),
                                        self);
                     }),
                     this);
  }
  return std::nullopt;
}

Shell::~Shell() {
  if (context_) g_object_unref(context_);
  if (application_) g_object_unref(application_);
}

// True for the origin itself or an address under it. The character after the origin must be a
// slash, so a dev server on port 517 doesn't let in port 5173.
bool Shell::is_own_page(std::string_view uri) const {
  auto under = [&](std::string_view origin) {
    return uri.substr(0, origin.size()) == origin &&
           (uri.size() == origin.size() || uri[origin.size()] == '/');
  };
  if (under(kAssetOrigin)) return true;
  // An empty dev_server is ruled out first, as under() would then match an empty address or one
  // that begins with a slash.
  return !options_.dev_server.empty() && under(options_.dev_server);
}

// Builds one window with its web view, scripts and signal handlers, then loads the page. The label
// must not be in windows_ yet, since emplace() below wouldn't replace the entry; the WindowRequest
// overload checks this first.
bool Shell::open_window(const WindowConfig& config, std::string_view init_script) {
  auto window = std::make_unique<Window>();
  window->label = std::string(config.label);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string own = std::string(kAssetOrigin) + "/*";
  std::string dev = options_.dev_server + "/*";
  // The list ends at the first null, so without a dev server only the embedded origin matches. The
  // scripts, and the key in them, aren't injected into pages outside this list.
  const char* allow[] = {own.c_str(), options_.dev_server.empty() ? nullptr : dev.c_str(), nullptr};
  const std::string source = page_script(invoke_key_, config.label);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (!init_script.empty()) {
    const std::string init(init_script);
    WebKitUserScript* data = webkit_user_script_new(init.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, data);
    webkit_user_script_unref(data);
  }
  webkit_user_content_manager_register_script_message_handler(content, "vaskShell");
  g_signal_connect(content, "script-message-received::vaskShell",
                   G_CALLBACK(+[](WebKitUserContentManager* manager, WebKitJavascriptResult* result, Shell* self) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
                     const std::string message = text ? text : "";
                     g_free(text);
                     if (message.starts_with("close-listeners:")) {
                       // Each window has a content manager of its own, so comparing managers finds
                       // the window that sent the message. The count starts after the 16
                       // characters of the prefix: close-listeners:2 gives 2.
                       for (auto& [label, window] : self->windows_)
                         if (webkit_web_view_get_user_content_manager(window->view) == manager)
                           window->close_listeners = std::atoi(message.c_str() + 16);
                       return;
                     }
                     // Reported once for the whole process, for whichever window gets there first,
                     // and only when report_ready is set.
                     if (message != "dom-content-loaded" || self->ready_reported_ || !self->options_.report_ready) return;
                     self->ready_reported_ = true;
                     // Wall-clock time in nanoseconds since the epoch can be compared with a time
                     // taken in another process. The flush matters when stdout is a pipe, which is
                     // buffered.
                     const auto now = std::chrono::system_clock::now().time_since_epoch();
                     std::printf("vask: dom-content-loaded %lld\n",
                                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                     std::fflush(stdout);
                   }),
                   this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, options_.automation || !options_.dev_server.empty());
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_zoom_text_only(settings, FALSE);
  // Without a GPU, every scrolling pane composited as a layer of its own (editor, preview, tree,
  // lists) keeps its tiles as textures of Mesa's software rasteriser in the web process: about
  // 100 MiB with the thesis previewed after a few builds. Painted into the page's layer instead,
  // they scroll on the page's thread.
  if (software_gl_only("/dev/dri", g_getenv("LIBGL_ALWAYS_SOFTWARE"))) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); i++) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (std::strcmp(webkit_feature_get_identifier(feature), "AsyncOverflowScrolling") == 0)
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
  }

  // The context, the content manager and the automation flag can be set only while the view is
  // constructed. The view takes its own references, so content and settings are released below.
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                              nullptr));
  g_object_unref(content);
  // Said on the program's error output, where a log or a test runner finds why the window went blank.
  g_signal_connect(window->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                     g_printerr("vask: the web page's process ended: %s\n",
                                reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                                : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it passed its memory limit"
                                                                                     : "ended by the program");
                   }),
                   nullptr);
  g_object_unref(settings);

  // Only the application's own pages: a dropped file or a link must never replace the page.
  g_signal_connect(window->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  Shell* self) -> gboolean {
                     // Requests for a new window are turned down here; the page script sends web,
                     // mail and phone links of that kind to the opener command instead.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     const std::string_view target = uri ? uri : "";
                     if (self->is_own_page(target) || target == "about:blank") return FALSE;
                     std::cerr << "vask: refused to navigate to " << target << "\n";
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   this);

  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window->window), std::string(config.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window->window), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));

  // Moving the unique_ptr into windows_ below moves only the pointer, so raw stays valid for the
  // handlers until the entry is erased.
  Window* raw = window.get();
  raw->shell = this;
  // The application keeps track of its windows: g_application_run() returns once the last one is
  // gone.
  gtk_application_add_window(application_, GTK_WINDOW(raw->window));
  g_signal_connect(raw->window, "destroy", G_CALLBACK(+[](GtkWidget*, Window* closed) {
                     closed->shell->on_window_destroyed(closed->label);
                   }),
                   raw);
  // A page that listens for close requests decides itself (it may have unsaved files).
  g_signal_connect(raw->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Window* closing) -> gboolean {
                     // FALSE lets GTK go on to destroy the window. With a listener the window
                     // stays open and the page is told; it must then ask for the close itself.
                     if (closing->close_listeners <= 0) return FALSE;
                     closing->shell->deliver(closing->label, "window://close-requested", nullptr, Json(closing->label));
                     return TRUE;
                   }),
                   raw);
  g_signal_connect(raw->window, "configure-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, Window* moved) -> gboolean {
                     auto& state = moved->shell->window_states_[moved->label];
                     const bool plain = !(state.value("maximized", false) || state.value("fullscreen", false));
                     // While the window is marked maximised or fullscreen its geometry isn't
                     // recorded, so one that was 1200 by 800 keeps those numbers as the size to go
                     // back to.
                     if (plain) {
                       int x = 0;
                       int y = 0;
                       int width = 0;
                       int height = 0;
                       gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
                       gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
                       state["x"] = x;
                       state["y"] = y;
                       state["width"] = width;
                       state["height"] = height;
                     }
                     moved->shell->schedule_window_state_save();
                     return FALSE;
                   }),
                   raw);
  g_signal_connect(raw->window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, Window* changed) -> gboolean {
                     auto& state = changed->shell->window_states_[changed->label];
                     state["maximized"] = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     state["fullscreen"] = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     changed->shell->schedule_window_state_save();
                     return FALSE;
                   }),
                   raw);
  if (raw->label == "main") {
    for (const char* signal : {"focus-in-event", "focus-out-event"}) {
      g_signal_connect(raw->window, signal, G_CALLBACK(+[](GtkWidget*, GdkEventFocus* event, Window* focused) -> gboolean {
                         // Connected for the main window only; event->in is nonzero when the focus
                         // is gained.
                         focused->shell->on_main_focus_(event->in != 0);
                         return FALSE;
                       }),
                       raw);
    }
  }
  // Entered before the page is loaded, since handle_ipc_request() refuses calls from a view that
  // label_of() can't find.
  windows_.emplace(raw->label, std::move(window));
  restore_window_state(*raw);

  const std::string page = options_.dev_server.empty()
                               ? std::string(kAssetOrigin) + "/" + std::string(config.page)
                               : options_.dev_server + "/" + std::string(config.page);
  webkit_web_view_load_uri(raw->view, page.c_str());
  gtk_widget_show_all(raw->window);
  return true;
}

int Shell::run() {
  // Returns after exit() quits the application or the last window is gone, so the window states
  // are saved and on_exit_ runs in either case.
  g_application_run(G_APPLICATION(application_), 0, nullptr);
  save_window_states();
  on_exit_();
  return exit_code_;
}

// With the application registered, this only asks the loop to stop: run() then saves the states,
// calls on_exit_ and returns exit_code_. Otherwise there is no loop to return from, so on_exit_
// runs here and std::_Exit ends the process without running destructors.
void Shell::exit(int code) {
  exit_code_ = code;
  if (application_ && g_application_get_is_registered(G_APPLICATION(application_))) {
    g_application_quit(G_APPLICATION(application_));
  } else {
    on_exit_();
    std::_Exit(code);
  }
}

Status Shell::register_global_shortcut(std::string_view accelerator) {
  // The handler does the same whichever accelerator was pressed, so setting it again with each
  // registration changes nothing.
  shortcuts_.set_handler([this](const std::string&, bool pressed) { on_capture_shortcut(pressed); });
  return shortcuts_.add(accelerator);
}

Status Shell::unregister_global_shortcut(std::string_view accelerator) { return shortcuts_.remove(accelerator); }

bool Shell::window_focused(std::string_view label) const {
  auto it = windows_.find(label);
  return it != windows_.end() && gtk_window_is_active(GTK_WINDOW(it->second->window));
}

bool Shell::has_window(std::string_view label) const { return windows_.find(label) != windows_.end(); }

Status Shell::open_window(const WindowRequest& request) {
  const WindowConfig config{request.label, request.page, request.title, request.width, request.height,
                            request.min_width, request.min_height};
  if (has_window(request.label)) return Error{"A window with that name is already open."};
  if (!open_window(config, request.init_script)) return Error{"The window couldn't be created."};
  return ok_status();
}

Status Shell::restore_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return Error{"The window isn't open."};
  // Only undoes minimising; focus_window() also raises the window and asks for the focus.
  gtk_window_deiconify(GTK_WINDOW(it->second->window));
  return ok_status();
}

Status Shell::show_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return Error{"The window isn't open."};
  gtk_widget_show(it->second->window);
  return ok_status();
}

Status Shell::focus_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return Error{"The window isn't open."};
  gtk_window_present(GTK_WINDOW(it->second->window));
  return ok_status();
}

void Shell::destroy_window(std::string_view label) {
  // gtk_widget_destroy() sends no delete-event, so the page isn't asked; the destroy handler takes
  // the window out of windows_.
  if (auto it = windows_.find(label); it != windows_.end()) gtk_widget_destroy(it->second->window);
}

// A press brings the window that takes the capture forward: "research" when it has the
// focus, else "main". Releases do nothing.
void Shell::on_capture_shortcut(bool pressed) {
  if (!pressed) return;
  const std::string target = window_focused("research") ? "research" : "main";
  // A hidden window is shown and a minimised one brought back before it is presented. When the
  // target isn't open this is skipped, and deliver() drops the event for want of a view.
  if (auto it = windows_.find(target); it != windows_.end()) {
    GtkWindow* window = GTK_WINDOW(it->second->window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_deiconify(window);
    gtk_window_present(window);
  }
  emit_to(target, "research://capture", nullptr);
}

// Asks the pages first only if quitting isn't confirmed, no code is given and a window is open;
// the method then returns and the program runs on. A code skips the question: request_exit(3) ends
// with 3, while an exit without a code ends with 0.
void Shell::request_exit(std::optional<int> code) {
  if (!quit_confirmed_() && !code && !windows_.empty()) {
    emit("app://quit-requested", nullptr);
    return;
  }
  exit(code.value_or(0));
}

void Shell::on_window_destroyed(const std::string& label) {
  save_window_states();
  windows_.erase(label);
  if (label == "research") {
    emit_to("main", "research://returned", nullptr);
  } else if (label == "main") {
    // The research window never outlives the main window, and asks nobody.
    if (auto it = windows_.find("research"); it != windows_.end()) gtk_widget_destroy(it->second->window);
  }
}

WebKitWebView* Shell::view(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->view;
}

std::string Shell::label_of(WebKitWebView* view) const {
  for (const auto& [label, window] : windows_)
    if (window->view == view) return label;
  return {};
}

void Shell::run_on_main(std::function<void()> work) {
  // The work is kept on the heap because it may run after this method returns; the destroy notify
  // frees it afterwards. If the caller already owns the main context, GLib runs it right here,
  // before run_on_main() returns.
  auto* task = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Shell::deliver(const std::string& label, std::string_view event, const Json& payload, const Json& target) {
  WebKitWebView* web_view = view(label);
  if (web_view == nullptr) return;
  const std::string script = "window.__VASK_SHELL__&&window.__VASK_SHELL__.__deliver(" + dump(Json(std::string(event))) +
                             "," + dump(payload) + "," + dump(target) + ")";
  webkit_web_view_evaluate_javascript(web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Shell::emit(std::string_view event, const Json& payload) {
  // The arguments are copied, as the caller's may be gone when the work runs. The null target
  // marks an event for every window, which listeners bound to a label skip.
  run_on_main([this, event = std::string(event), payload] {
    for (const auto& [label, window] : windows_) deliver(label, event, payload, nullptr);
  });
}

void Shell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  run_on_main([this, label = std::string(label), event = std::string(event), payload] {
    // The label goes along as the target, so listeners bound to this label get the event and those
    // bound to another don't. The window is looked up when the work runs; if it has closed by
    // then, nothing is sent.
    deliver(label, event, payload, Json(label));
  });
}

std::filesystem::path Shell::cache_dir() const {
  return std::filesystem::path(g_get_user_cache_dir()) / kApplicationId;
}

std::filesystem::path Shell::data_dir() const {
  return std::filesystem::path(g_get_user_data_dir()) / kApplicationId;
}

std::filesystem::path Shell::config_dir() const {
  return std::filesystem::path(g_get_user_config_dir()) / kApplicationId;
}

std::filesystem::path Shell::executable_dir() const {
  return executable_path_.empty() ? std::filesystem::current_path() : executable_path_.parent_path();
}

}  // namespace vask::app
