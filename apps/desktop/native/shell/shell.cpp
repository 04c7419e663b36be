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

#include "apps/desktop/native/capability.hpp"
#include "apps/desktop/native/shell/page_script.hpp"

namespace vask::app {
namespace {

constexpr std::string_view kAssetOrigin = "vask://localhost";

// Headers the shell itself sets or the webview adds; commands never see them.
bool is_shell_header(std::string_view name) {
  static constexpr std::string_view kOwn[] = {"x-vask-invoke-key", "content-type", "content-length", "origin",
                                              "referer", "user-agent", "accept", "accept-language",
                                              "accept-encoding"};
  for (auto own : kOwn)
    if (g_ascii_strcasecmp(std::string(name).c_str(), std::string(own).c_str()) == 0) return true;
  return false;
}

Bytes read_body(WebKitURISchemeRequest* request) {
  Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::uint8_t buffer[65536];
  for (;;) {
    gssize read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (read <= 0) break;
    body.insert(body.end(), buffer, buffer + read);
  }
  g_object_unref(stream);
  return body;
}

void finish(WebKitURISchemeRequest* request, int status, const char* content_type, GBytes* bytes,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  const gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* response_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The headers replace what set_content_type recorded, so the type goes in here as well.
  soup_message_headers_replace(response_headers, "Content-Type", content_type);
  for (const auto& [name, value] : headers) soup_message_headers_append(response_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, response_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

const std::vector<std::pair<std::string, std::string>> kCorsHeaders = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Headers", "*"},
    {"Access-Control-Allow-Methods", "POST, OPTIONS"},
};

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

struct Shell::Window {
  Shell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int close_listeners = 0;  // the page's listeners of "window://close-requested"
};

Shell::Shell(ShellOptions options) : options_(std::move(options)), invoke_key_(random_key()) {}

std::optional<int> Shell::start() {
  application_ = gtk_application_new(std::string(kApplicationId).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    // No session bus: run on, only without the single-instance check.
    std::cerr << "vask: running without the single-instance check: " << (error ? error->message : "") << "\n";
    g_clear_error(&error);
    g_object_unref(application_);
    application_ = gtk_application_new(std::string(kApplicationId).c_str(), G_APPLICATION_NON_UNIQUE);
    g_application_register(G_APPLICATION(application_), nullptr, nullptr);
  }
  if (g_application_get_is_remote(G_APPLICATION(application_))) {
    // A second start: the running program raises its window; this one ends.
    g_application_activate(G_APPLICATION(application_));
    return 0;
  }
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
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context_, "vask", &Shell::on_asset_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, "ipc", &Shell::on_ipc_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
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
                                          return shell->view("main");
                                        }),
                                        self);
                     }),
                     this);
  }
  return std::nullopt;
}

Shell::~Shell() {
  for (auto* request : dropped_) g_object_unref(request);
  if (context_) g_object_unref(context_);
  if (application_) g_object_unref(application_);
}

bool Shell::is_own_page(std::string_view uri) const {
  auto under = [&](std::string_view origin) {
    return uri.substr(0, origin.size()) == origin &&
           (uri.size() == origin.size() || uri[origin.size()] == '/');
  };
  if (under(kAssetOrigin)) return true;
  return !options_.dev_server.empty() && under(options_.dev_server);
}

bool Shell::open_window(const WindowConfig& config) {
  auto window = std::make_unique<Window>();
  window->label = std::string(config.label);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string own = std::string(kAssetOrigin) + "/*";
  std::string dev = options_.dev_server + "/*";
  const char* allow[] = {own.c_str(), options_.dev_server.empty() ? nullptr : dev.c_str(), nullptr};
  const std::string source = page_script(invoke_key_, config.label);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, "vaskShell");
  g_signal_connect(content, "script-message-received::vaskShell",
                   G_CALLBACK(+[](WebKitUserContentManager* manager, WebKitJavascriptResult* result, Shell* self) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
                     const std::string message = text ? text : "";
                     g_free(text);
                     if (message.starts_with("close-listeners:")) {
                       for (auto& [label, window] : self->windows_)
                         if (webkit_web_view_get_user_content_manager(window->view) == manager)
                           window->close_listeners = std::atoi(message.c_str() + 16);
                       return;
                     }
                     if (message != "dom-content-loaded" || self->ready_reported_ || !self->options_.report_ready) return;
                     self->ready_reported_ = true;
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

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                              nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  // Only the application's own pages: a dropped file or a link must never replace the page.
  g_signal_connect(window->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  Shell* self) -> gboolean {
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

  Window* raw = window.get();
  raw->shell = this;
  gtk_application_add_window(application_, GTK_WINDOW(raw->window));
  g_signal_connect(raw->window, "destroy", G_CALLBACK(+[](GtkWidget*, Window* closed) {
                     closed->shell->on_window_destroyed(closed->label);
                   }),
                   raw);
  // A page that listens for close requests decides itself (it may have unsaved files).
  g_signal_connect(raw->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Window* closing) -> gboolean {
                     if (closing->close_listeners <= 0) return FALSE;
                     closing->shell->deliver(closing->label, "window://close-requested", nullptr, Json(closing->label));
                     return TRUE;
                   }),
                   raw);
  g_signal_connect(raw->window, "configure-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, Window* moved) -> gboolean {
                     auto& state = moved->shell->window_states_[moved->label];
                     const bool plain = !(state.value("maximized", false) || state.value("fullscreen", false));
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
                         focused->shell->on_main_focus_(event->in != 0);
                         return FALSE;
                       }),
                       raw);
    }
  }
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
  g_application_run(G_APPLICATION(application_), 0, nullptr);
  save_window_states();
  on_exit_();
  return exit_code_;
}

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
  shortcuts_.set_handler([this](const std::string&, bool pressed) { on_capture_shortcut(pressed); });
  return shortcuts_.add(accelerator);
}

Status Shell::unregister_global_shortcut(std::string_view accelerator) { return shortcuts_.remove(accelerator); }

bool Shell::window_focused(std::string_view label) const {
  auto it = windows_.find(label);
  return it != windows_.end() && gtk_window_is_active(GTK_WINDOW(it->second->window));
}

// A press brings the window that takes the capture forward: "research" when it has the
// focus, else "main". Releases do nothing.
void Shell::on_capture_shortcut(bool pressed) {
  if (!pressed) return;
  const std::string target = window_focused("research") ? "research" : "main";
  if (auto it = windows_.find(target); it != windows_.end()) {
    GtkWindow* window = GTK_WINDOW(it->second->window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_deiconify(window);
    gtk_window_present(window);
  }
  emit_to(target, "research://capture", nullptr);
}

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

void Shell::restore_window_state(Window& window) {
  std::ifstream in(config_dir() / ".window-state.json");
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parse_json(text.str());
  if (!parsed || !parsed->is_object()) return;  // a damaged file is ignored
  window_states_ = *parsed;
  auto it = window_states_.find(window.label);
  if (it == window_states_.end() || !it->is_object()) return;
  const Json& state = *it;
  auto number = [&](const char* key) -> std::optional<int> {
    auto field = state.find(key);
    if (field == state.end() || !field->is_number_integer()) return std::nullopt;
    return field->get<int>();
  };
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  if (auto width = number("width"), height = number("height"); width && height && *width > 0 && *height > 0)
    gtk_window_resize(gtk_window, *width, *height);
  if (auto x = number("x"), y = number("y"); x && y) gtk_window_move(gtk_window, *x, *y);
  if (state.value("maximized", false) == true) gtk_window_maximize(gtk_window);
  if (state.value("fullscreen", false) == true) gtk_window_fullscreen(gtk_window);
  if (state.contains("decorated") && state["decorated"].is_boolean())
    gtk_window_set_decorated(gtk_window, state["decorated"].get<bool>());
}

void Shell::schedule_window_state_save() {
  // Moves and resizes come in bursts; write once they settle.
  if (save_pending_) return;
  save_pending_ = true;
  g_timeout_add(500, +[](gpointer self) -> gboolean {
    auto* shell = static_cast<Shell*>(self);
    shell->save_pending_ = false;
    shell->save_window_states();
    return G_SOURCE_REMOVE;
  }, this);
}

void Shell::save_window_states() const {
  Json states = window_states_;
  for (const auto& [label, window] : windows_) {
    states[label]["visible"] = static_cast<bool>(gtk_widget_get_visible(window->window));
    states[label]["decorated"] = static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(window->window)));
  }
  std::error_code error;
  std::filesystem::create_directories(config_dir(), error);
  const auto target = config_dir() / ".window-state.json";
  const auto temporary = config_dir() / ".window-state.json.writing";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << dump(states);
    if (!out) return;
  }
  std::filesystem::rename(temporary, target, error);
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
  run_on_main([this, event = std::string(event), payload] {
    for (const auto& [label, window] : windows_) deliver(label, event, payload, nullptr);
  });
}

void Shell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  run_on_main([this, label = std::string(label), event = std::string(event), payload] {
    deliver(label, event, payload, Json(label));
  });
}

std::filesystem::path Shell::data_dir() const {
  return std::filesystem::path(g_get_user_data_dir()) / kApplicationId;
}

std::filesystem::path Shell::config_dir() const {
  return std::filesystem::path(g_get_user_config_dir()) / kApplicationId;
}

std::filesystem::path Shell::executable_dir() const {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : self.parent_path();
}

void Shell::on_asset_request(WebKitURISchemeRequest* request, void* self) {
  static_cast<Shell*>(self)->serve_asset_request(request);
}

void Shell::on_ipc_request(WebKitURISchemeRequest* request, void* self) {
  static_cast<Shell*>(self)->handle_ipc_request(request);
}

void Shell::serve_asset_request(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = options_.assets ? serve_asset(*options_.assets, path ? path : "/") : std::nullopt;
  if (!served) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the application", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (served->content_security_policy) headers.emplace_back("Content-Security-Policy", *served->content_security_policy);
  GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
  finish(request, 200, served->content_type.c_str(), bytes, headers);
  g_bytes_unref(bytes);
}

void Shell::handle_ipc_request(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && g_ascii_strcasecmp(method, "OPTIONS") == 0) {
    GBytes* empty = g_bytes_new(nullptr, 0);
    finish(request, 204, "text/plain", empty, kCorsHeaders);
    g_bytes_unref(empty);
    return;
  }

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, "x-vask-invoke-key") : nullptr;
  WebKitWebView* caller = webkit_uri_scheme_request_get_web_view(request);
  const char* caller_uri = caller ? webkit_web_view_get_uri(caller) : nullptr;
  const std::string label = caller ? label_of(caller) : std::string();
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  if (key == nullptr || invoke_key_ != key || label.empty()) {
    std::cerr << "vask: dropped a command call without this window's invoke key ("
              << (raw_path ? raw_path : "") << ")\n";
    dropped_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    return;
  }

  CommandCall call;
  char* name = g_uri_unescape_string(raw_path && *raw_path == '/' ? raw_path + 1 : (raw_path ? raw_path : ""), nullptr);
  call.name = name ? name : "";
  g_free(name);
  call.window = label;

  std::string content_type;
  if (headers) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *header_name, *header_value;
    while (soup_message_headers_iter_next(&iter, &header_name, &header_value)) {
      if (g_ascii_strcasecmp(header_name, "content-type") == 0) content_type = header_value;
      if (!is_shell_header(header_name)) call.headers.emplace_back(header_name, header_value);
    }
  }

  Bytes body = read_body(request);
  const bool own_origin = caller_uri && is_own_page(caller_uri);

  // The reply finishes the request on the main thread, whichever thread answers.
  g_object_ref(request);
  auto* shell = this;
  call.reply = Reply([request, shell](Answer answer) {
    shell->run_on_main([request, answer = std::move(answer)]() mutable {
      GBytes* bytes = nullptr;
      int status = 200;
      const char* type = "application/json";
      if (answer.kind == Answer::Kind::bytes) {
        // Large files travel without another copy: the GBytes owns the answer's buffer.
        auto* owned = new Bytes(std::move(answer.bytes));
        bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                           +[](gpointer data) { delete static_cast<Bytes*>(data); }, owned);
        type = "application/octet-stream";
      } else {
        const std::string text = dump(answer.value);
        bytes = g_bytes_new(text.data(), text.size());
        if (answer.kind == Answer::Kind::failure) status = 400;
      }
      finish(request, status, type, bytes, kCorsHeaders);
      g_bytes_unref(bytes);
      g_object_unref(request);
    });
  });

  if (content_type.starts_with("application/octet-stream")) {
    call.body = std::move(body);
  } else if (body.empty()) {
    call.body = Json::object();
  } else {
    auto parsed = parse_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!parsed) {
      call.reply.answer(Answer::message(parsed.error().message));
      return;
    }
    call.body = std::move(*parsed);
  }

  if (call.name.starts_with("plugin:")) {
    if (!own_origin || !capability_allows(call.name, label)) {
      call.reply.answer(Answer::message(not_allowed_message(call.name)));
      return;
    }
    const std::string builtin = call.name;
    handle_builtin(builtin, std::move(call));
    return;
  }

  const std::string requested = call.name;
  Reply reply = call.reply;
  if (dispatcher_ == nullptr || !dispatcher_->dispatch_command(std::move(call)))
    reply.answer(Answer::message(Dispatcher::not_found_message(requested)));
}

void Shell::handle_builtin(const std::string& key, CommandCall call) {
  const Json body = std::get<Json>(call.body).is_object() ? std::get<Json>(call.body) : Json::object();
  auto text = [&](const char* field) -> std::string {
    auto it = body.find(field);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto window_of = [&]() -> GtkWidget* {
    const std::string label = text("label").empty() ? call.window : text("label");
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->window;
  };
  if (key == "plugin:event|emit") {
    emit(text("event"), body.value("payload", Json(nullptr)));
    call.reply.answer(Answer::json(nullptr));
  } else if (key == "plugin:event|emit_to") {
    emit_to(text("target"), text("event"), body.value("payload", Json(nullptr)));
    call.reply.answer(Answer::json(nullptr));
  } else if (key == "plugin:app|name") {
    call.reply.answer(Answer::json(std::string(kProductName)));
  } else if (key == "plugin:app|version") {
    call.reply.answer(Answer::json(std::string(kVersion)));
  } else if (key == "plugin:window|set_focus") {
    if (GtkWidget* window = window_of()) gtk_window_present(GTK_WINDOW(window));
    call.reply.answer(Answer::json(nullptr));
  } else if (key == "plugin:window|destroy") {
    GtkWidget* window = window_of();
    call.reply.answer(Answer::json(nullptr));
    if (window) run_on_main([window] { gtk_widget_destroy(window); });
  } else if (key == "plugin:window|start_dragging") {
    if (GtkWidget* window = window_of()) {
      GdkDisplay* display = gtk_widget_get_display(window);
      GdkSeat* seat = gdk_display_get_default_seat(display);
      int x = 0, y = 0;
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
    }
    call.reply.answer(Answer::json(nullptr));
  } else if (key == "plugin:dialog|message") {
    show_message(std::move(call), body);
  } else if (key == "plugin:dialog|open") {
    show_file_chooser(std::move(call), body, false);
  } else if (key == "plugin:dialog|save") {
    show_file_chooser(std::move(call), body, true);
  } else if (key == "plugin:opener|open_url") {
    const std::string url = text("url");
    if (!opener_url_allowed(url)) {
      call.reply.answer(Answer::message("The address " + url + " isn't allowed to open outside Vask."));
      return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      call.reply.answer(Answer::message("Couldn't open " + url + ": " + (error ? error->message : "no application")));
      g_clear_error(&error);
      return;
    }
    call.reply.answer(Answer::json(nullptr));
  } else if (key == "plugin:process|restart") {
    call.reply.answer(Answer::json(nullptr));
    run_on_main([this] {
      save_window_states();
      on_exit_();
      std::vector<std::string> arguments;
      std::ifstream in("/proc/self/cmdline", std::ios::binary);
      for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
      std::vector<char*> argv;
      for (auto& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv("/proc/self/exe", argv.data());
      std::_Exit(1);
    });
  } else {
    call.reply.answer(Answer::message("The shell command " + key + " isn't available in this build of Vask."));
  }
}

// The message box: info, warning or error, one to three labelled buttons; answers the label
// of the button chosen (the last button's when the box is dismissed).
void Shell::show_message(CommandCall call, const Json& body) {
  const std::string kind = body.value("kind", std::string("info"));
  std::vector<std::string> buttons;
  if (auto it = body.find("buttons"); it != body.end() && it->is_array())
    for (const auto& button : *it)
      if (button.is_string() && buttons.size() < 3) buttons.push_back(button.get<std::string>());
  if (buttons.empty()) buttons.push_back("OK");
  const GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  auto parent = windows_.find(call.window);
  GtkWidget* dialog = gtk_message_dialog_new(parent == windows_.end() ? nullptr : GTK_WINDOW(parent->second->window),
                                             GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             body.value("title", std::string()).empty()
                                                 ? body.value("message", std::string()).c_str()
                                                 : body.value("title", std::string()).c_str());
  if (!body.value("title", std::string()).empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.value("message", std::string()).c_str());
  for (std::size_t i = 0; i < buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i));
  struct Pending {
    Reply reply;
    std::vector<std::string> buttons;
  };
  auto* pending = new Pending{call.reply, buttons};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* box, int response, Pending* waiting) {
                     const std::size_t chosen = response >= 0 && static_cast<std::size_t>(response) < waiting->buttons.size()
                                                    ? static_cast<std::size_t>(response)
                                                    : waiting->buttons.size() - 1;
                     waiting->reply.answer(Answer::json(waiting->buttons[chosen]));
                     gtk_widget_destroy(GTK_WIDGET(box));
                     delete waiting;
                   }),
                   pending);
  gtk_widget_show(dialog);
}

// The file and folder pickers on the desktop's native chooser: a path, a list of paths
// (multiple), or null when cancelled.
void Shell::show_file_chooser(CommandCall call, const Json& body, bool save) {
  const bool directory = body.value("directory", false);
  const bool multiple = body.value("multiple", false);
  auto parent = windows_.find(call.window);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      body.value("title", std::string()).c_str(), parent == windows_.end() ? nullptr : GTK_WINDOW(parent->second->window),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (auto start = body.value("defaultPath", std::string()); !start.empty()) {
    std::error_code error;
    if (std::filesystem::is_directory(start, error)) {
      gtk_file_chooser_set_current_folder(files, start.c_str());
    } else {
      const auto path = std::filesystem::path(start);
      if (!path.parent_path().empty()) gtk_file_chooser_set_current_folder(files, path.parent_path().c_str());
      if (save) gtk_file_chooser_set_current_name(files, path.filename().c_str());
    }
  }
  if (auto filters = body.find("filters"); filters != body.end() && filters->is_array()) {
    for (const auto& entry : *filters) {
      if (!entry.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
      if (auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array())
        for (const auto& extension : *extensions)
          if (extension.is_string()) gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(files, filter);
    }
  }
  struct Pending {
    Reply reply;
    bool multiple;
  };
  auto* pending = new Pending{call.reply, multiple && !save};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, Pending* waiting) {
                     Json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       Json paths = Json::array();
                       for (GSList* item = chosen; item; item = item->next) {
                         paths.push_back(static_cast<char*>(item->data));
                         g_free(item->data);
                       }
                       g_slist_free(chosen);
                       if (waiting->multiple) answer = paths;
                       else if (!paths.empty()) answer = paths[0];
                     }
                     waiting->reply.answer(Answer::json(answer));
                     g_object_unref(dialog);
                     delete waiting;
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace vask::app
