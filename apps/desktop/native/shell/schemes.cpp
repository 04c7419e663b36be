// The two custom schemes: vask:// serves the embedded front end, ipc:// carries command calls.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <iostream>

#include "apps/desktop/native/app/capability.hpp"
#include "apps/desktop/native/shell/shell_internal.hpp"

namespace vask::app {
namespace {

// Headers the shell itself sets or the webview adds; commands never see them.
bool is_shell_header(std::string_view name) {
  static constexpr std::string_view kOwn[] = {"x-vask-invoke-key", "content-type", "content-length", "origin",
                                              "referer", "user-agent", "accept", "accept-language",
                                              "accept-encoding"};
  for (auto own : kOwn)
    if (g_ascii_strcasecmp(std::string(name).c_str(), std::string(own).c_str()) == 0) return true;
  return false;
}

// Reads the whole body into memory, blocking until the stream ends. A request without a body gives
// empty Bytes.
Bytes read_body(WebKitURISchemeRequest* request) {
  Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::uint8_t buffer[65536];
  for (;;) {
    gssize read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    // Zero is the end of the stream and a negative count an error; both stop here and keep what
    // has been read.
    if (read <= 0) break;
    body.insert(body.end(), buffer, buffer + read);
  }
  g_object_unref(stream);
  return body;
}

// Answers the request with these bytes. The caller keeps its own reference to bytes and must drop
// it. The response and stream made here are released below, while set_http_headers takes over the
// SoupMessageHeaders, so those are not freed.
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

// The page and the ipc scheme have different origins, so without these headers the page's fetch
// couldn't read an answer. They go on the preflight and on the replies to accepted calls.
const std::vector<std::pair<std::string, std::string>> kCorsHeaders = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Headers", "*"},
    {"Access-Control-Allow-Methods", "POST, OPTIONS"},
};

}  // namespace

// WebKit calls a plain function with the pointer given at registration, here the Shell from
// start().
void Shell::on_asset_request(WebKitURISchemeRequest* request, void* self) {
  static_cast<Shell*>(self)->serve_asset_request(request);
}

void Shell::on_ipc_request(WebKitURISchemeRequest* request, void* self) {
  static_cast<Shell*>(self)->handle_ipc_request(request);
}

void Shell::serve_asset_request(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Without an asset set, each request ends in the error below.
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
  // The webview sends a preflight by itself because of the custom key header, and it can't carry
  // the key, so it is answered before the key is checked.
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
  // Three things must hold: the key header is present, it equals this run's key, and the calling
  // view belongs to a window in windows_, since label_of() gives an empty label otherwise.
  if (key == nullptr || invoke_key_ != key || label.empty()) {
    std::cerr << "vask: refused a command call without this window's invoke key ("
              << (raw_path ? raw_path : "") << ")\n";
    // Finished at once, so a flood of such calls holds nothing; the empty refusal without
    // cross-origin headers tells the caller nothing.
    GBytes* empty = g_bytes_new(nullptr, 0);
    finish(request, 403, "text/plain", empty, {});
    g_bytes_unref(empty);
    return;
  }

  CommandCall call;
  // Undoes the page's encodeURIComponent: /plugin%3Aevent%7Cemit becomes plugin:event|emit. A
  // malformed escape gives null and so an empty name.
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
      // Kept aside because it decides below how the body is read; it doesn't reach the command's
      // headers.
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
      } else if (answer.encoded) {
        // The shared pointer itself moves to the heap, so the encoded text lives as long as the
        // GBytes and isn't copied.
        auto* owned = new std::shared_ptr<const std::string>(std::move(answer.encoded));
        bytes = g_bytes_new_with_free_func((*owned)->data(), (*owned)->size(),
                                           +[](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); },
                                           owned);
      } else {
        // A value that can't be written as JSON becomes a failure whose body is the error message
        // as a JSON string. Status 400 makes response.ok false in the page, so invoke() throws
        // that body.
        auto written = write_json(answer.value);
        if (!written) answer.kind = Answer::Kind::failure;
        const std::string text = written ? std::move(*written) : Json(written.error().message).dump();
        // g_bytes_new copies, which is needed because text ends with this block.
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
    // No body counts as an empty object, the same as the page sends for undefined arguments.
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
    // Built-in commands need both a page of our own and a capability that allows the command for
    // this window's label.
    if (!own_origin || !capability_allows(call.name, label)) {
      call.reply.answer(Answer::message(not_allowed_message(call.name)));
      return;
    }
    // Copied first, because call is moved away in the next statement while the name is still
    // needed.
    const std::string builtin = call.name;
    handle_builtin(builtin, std::move(call));
    return;
  }

  const std::string requested = call.name;
  // A copy of the reply is kept since call is moved into the dispatcher. With no dispatcher, or
  // one that returns false, it answers that the command wasn't found.
  Reply reply = call.reply;
  if (dispatcher_ == nullptr || !dispatcher_->dispatch_command(std::move(call)))
    reply.answer(Answer::message(Dispatcher::not_found_message(requested)));
}

}  // namespace vask::app
