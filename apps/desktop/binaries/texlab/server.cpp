/*
 * Turns one JSON-RPC message into its replies. `handle` tells requests from notifications by the
 * "id" field, checks the server's state and passes the params to a handler. Handlers report
 * trouble by throwing, and `handle` alone turns that into an error reply. `project_` is empty
 * until `initialize` fills it, so every path that uses it is guarded by that check. Completion and
 * definition both find the line first, then refresh the project, then compute the answer.
 */
#include "apps/desktop/binaries/texlab/server.hpp"

#include <unistd.h>

#include "apps/desktop/binaries/texlab/completion.hpp"
#include "apps/desktop/binaries/texlab/definition.hpp"
#include "apps/desktop/binaries/texlab/source_text.hpp"

namespace vask::texlab {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// JSON-RPC and protocol error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;

// Thrown by the helpers and handlers and caught in `handle`, which adds the request's id.
struct RpcError {
  int code;
  std::string message;
};

// Names and details come from project files that may not be valid UTF-8. By default dump() throws
// on such bytes; the replace handler writes U+FFFD in their place.
std::string result_message(const json& id, json result) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}.dump(-1, ' ', false,
                                                                                  json::error_handler_t::replace);
}

std::string error_message(const json& id, const RpcError& error) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error.code}, {"message", error.message}}}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

// A missing or mistyped field throws json::exception, which `handle` answers as invalid params. A
// URI that names no file, such as an unsaved buffer's, throws RpcError.
fs::path document_path(const json& params) {
  const auto& uri = params.at("textDocument").at("uri").get_ref<const std::string&>();
  auto path = uri_to_path(uri);
  if (!path) throw RpcError{kInvalidParams, "Not a file URI: " + uri};
  return *path;
}

// Tries rootUri, then the first workspace folder, then rootPath. A null or unusable value falls
// through to the next one.
std::optional<fs::path> root_of(const json& params) {
  if (auto uri = params.find("rootUri"); uri != params.end() && uri->is_string())
    if (auto path = uri_to_path(uri->get<std::string>())) return path;
  if (auto folders = params.find("workspaceFolders"); folders != params.end() && folders->is_array() && !folders->empty())
    if (auto uri = (*folders)[0].find("uri"); uri != (*folders)[0].end() && uri->is_string())
      if (auto path = uri_to_path(uri->get<std::string>())) return path;
  if (auto path = params.find("rootPath"); path != params.end() && path->is_string())
    return fs::path(path->get<std::string>()).lexically_normal();
  return std::nullopt;
}

}  // namespace

std::vector<std::string> Server::handle(std::string_view text) {
  // With exceptions off, broken JSON comes back as a discarded value.
  const json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    const bool parsed = !message.is_discarded();
    // The id is null because none could be read from such a message.
    return {error_message(nullptr, {parsed ? kInvalidRequest : kParseError, parsed ? "Invalid request" : "Parse error"})};
  }
  const auto method_field = message.find("method");
  const auto id_field = message.find("id");
  if (method_field == message.end() || !method_field->is_string()) return {};  // an answer to us; we ask nothing
  const std::string& method = method_field->get_ref<const std::string&>();
  const bool is_request = id_field != message.end();
  const json id = is_request ? *id_field : json();
  static const json kNoParams = json::object();
  const auto params_field = message.find("params");
  // Missing or non-object params become an empty object, so a handler that needs a field fails
  // with invalid params rather than on the container itself.
  const json& params = params_field != message.end() && params_field->is_object() ? *params_field : kNoParams;

  try {
    if (!is_request) {
      // Tested without regard to state, so "exit" works even before `initialize`. Document
      // notifications need a project and are dropped without one.
      if (method == "exit") exited_ = true;
      else if (project_ && !shut_down_ && method == "textDocument/didOpen") open_or_change(params, true);
      else if (project_ && !shut_down_ && method == "textDocument/didChange") open_or_change(params, false);
      return {};  // other notifications ("initialized", "$/cancelRequest" ...) need nothing
    }
    // Comes before "initialize", so a server that was shut down can't be started again.
    if (shut_down_) throw RpcError{kInvalidRequest, "The server is shut down."};
    if (method == "initialize") return {result_message(id, initialize(params))};
    // "initialize" has to be handled above this test, since it is what creates the project.
    if (!project_) throw RpcError{kServerNotInitialized, "The server is not initialized."};
    if (method == "shutdown") {
      shut_down_ = true;
      return {result_message(id, nullptr)};
    }
    if (method == "textDocument/completion") return {result_message(id, completion(params))};
    if (method == "textDocument/definition") return {result_message(id, definition(params))};
    throw RpcError{kMethodNotFound, "Unhandled method " + method};
  } catch (const RpcError& error) {
    // JSON-RPC allows no reply to a notification, not even an error, so the failure is dropped.
    if (!is_request) return {};
    return {error_message(id, error)};
  } catch (const json::exception& error) {
    if (!is_request) return {};
    return {error_message(id, {kInvalidParams, error.what()})};
  }
}

json Server::initialize(const json& params) {
  fs::path root;
  if (auto given = root_of(params)) {
    root = *given;
  } else {
    // Without a root from the client the working folder serves; if that fails too, the root is an
    // empty path.
    std::error_code error;
    root = fs::current_path(error);
  }
  // A repeated "initialize" discards the earlier project together with its open documents.
  project_.emplace(root);
  const auto definition = params.value("/capabilities/textDocument/definition"_json_pointer, json::object());
  link_support_ = definition.is_object() && definition.value("linkSupport", false);
  // Sync kind 1 asks the client for the whole text on each change, which `open_or_change` depends
  // on. The trigger characters start a command, an argument, the next item of a list and the next
  // part of a path.
  return {{"capabilities",
           {{"textDocumentSync", {{"openClose", true}, {"change", 1}}},
            {"completionProvider", {{"triggerCharacters", {"\\", "{", ",", "/"}}}},
            {"definitionProvider", true}}},
          {"serverInfo", {{"name", "texlab"}}}};
}

void Server::open_or_change(const json& params, bool open) {
  const fs::path path = document_path(params);
  if (open) {
    project_->set_document(path, params.at("textDocument").at("text").get<std::string>());
    return;
  }
  // Whole-text synchronisation: the last change holds the full text.
  const auto& changes = params.at("contentChanges");
  // Nothing to apply, so the stored text stays as it was.
  if (!changes.is_array() || changes.empty()) return;
  project_->set_document(path, changes.back().at("text").get<std::string>());
}

// Gives nothing when the text can't be had or the line is out of range. The character isn't
// checked here, because `byte_offset` clamps it.
std::optional<Server::Place> Server::place_of(const json& params) {
  Place place;
  place.path = document_path(params);
  place.position = {params.at("position").at("line").get<int>(), params.at("position").at("character").get<int>()};
  auto text = project_->text_of(place.path);
  if (!text) return std::nullopt;
  const auto lines = split_lines(*text);
  if (place.position.line < 0 || static_cast<std::size_t>(place.position.line) >= lines.size()) return std::nullopt;
  // Copied, because `lines` holds views into `text`, which ends with this function.
  place.line = std::string(lines[static_cast<std::size_t>(place.position.line)]);
  return place;
}

json Server::completion(const json& params) {
  // Done before the refresh, so a position that can't be resolved doesn't cost a walk over the
  // project.
  auto place = place_of(params);
  if (!place) return {{"isIncomplete", false}, {"items", json::array()}};
  project_->refresh();
  return complete(*project_, place->line, place->position);
}

json Server::definition(const json& params) {
  auto place = place_of(params);
  if (!place) return nullptr;
  // Both the symbol lookup and its ranges depend on scanned documents, so edits since the last
  // request must be taken in first.
  project_->refresh();
  return find_definition(*project_, place->path, place->line, place->position, link_support_);
}

}  // namespace vask::texlab
