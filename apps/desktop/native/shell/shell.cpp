#include "apps/desktop/native/shell/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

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
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

Shell::Shell(ShellOptions options) : options_(std::move(options)), invoke_key_(random_key()) {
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
}

Shell::~Shell() {
  for (auto* request : dropped_) g_object_unref(request);
  if (context_) g_object_unref(context_);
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
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, Shell* self) {
                     if (self->ready_reported_ || !self->options_.report_ready) return;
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
  g_object_set_data(G_OBJECT(window->window), "vask-shell", this);
  g_signal_connect(window->window, "destroy", G_CALLBACK(+[](GtkWidget* widget, Window* closed) {
                     auto* self = static_cast<Shell*>(g_object_get_data(G_OBJECT(widget), "vask-shell"));
                     const std::string label = closed->label;
                     self->windows_.erase(label);
                     if (label == "main") self->exit(0);
                   }),
                   raw);
  windows_.emplace(window->label, std::move(window));

  const std::string page = options_.dev_server.empty()
                               ? std::string(kAssetOrigin) + "/" + std::string(config.page)
                               : options_.dev_server + "/" + std::string(config.page);
  webkit_web_view_load_uri(raw->view, page.c_str());
  gtk_widget_show_all(raw->window);
  return true;
}

int Shell::run() {
  gtk_main();
  return exit_code_;
}

void Shell::exit(int code) {
  exit_code_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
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
    shell->run_on_main([request, answer = std::move(answer)] {
      GBytes* bytes = nullptr;
      int status = 200;
      const char* type = "application/json";
      if (answer.kind == Answer::Kind::bytes) {
        bytes = g_bytes_new(answer.bytes.data(), answer.bytes.size());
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
  const Json& body = std::get<Json>(call.body).is_object() ? std::get<Json>(call.body) : Json::object();
  auto text = [&](const char* field) -> std::string {
    auto it = body.find(field);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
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
    if (auto it = windows_.find(call.window); it != windows_.end()) gtk_window_present(GTK_WINDOW(it->second->window));
    call.reply.answer(Answer::json(nullptr));
  } else {
    call.reply.answer(Answer::message("The shell command " + key + " isn't available in this build of Vask."));
  }
}

}  // namespace vask::app
