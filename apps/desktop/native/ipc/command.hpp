// One call of a named command from a page, and the reply that answers it exactly once.
// GTK-free: the shell builds calls and hands replies a poster that reaches the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/decode.hpp"

namespace vask::app {

using Bytes = std::vector<std::uint8_t>;

// What a command answers: JSON, the raw bytes of a file, or a failure value (a message string,
// or a GitError / SyncError object).
struct Answer {
  enum class Kind { json, bytes, failure };
  Kind kind = Kind::json;
  Json value;   // json and failure
  Bytes bytes;  // bytes
  // json: the value already encoded, sent as it stands (a cached answer costs no encoding).
  std::shared_ptr<const std::string> encoded;

  static Answer json(Json value) { return {Kind::json, std::move(value), {}, {}}; }
  static Answer json_text(std::shared_ptr<const std::string> text) { return {Kind::json, nullptr, {}, std::move(text)}; }
  static Answer raw(Bytes bytes) { return {Kind::bytes, nullptr, std::move(bytes), {}}; }
  static Answer failure(Json value) { return {Kind::failure, std::move(value), {}, {}}; }
  static Answer message(std::string text) { return failure(Json(std::move(text))); }
};

// Thrown inside a command body to fail its call with `value`; the command wrapper catches it.
// It never leaves the wrapper.
struct CommandFailure {
  Json value;
};

// Answers the call exactly once, from any thread; later answers and a dropped reply that was
// answered are ignored. A reply dropped unanswered leaves the page's promise pending.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;

  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  // Returns false when the call was already answered.
  bool answer(Answer answer) const {
    if (!state_ || state_->answered.exchange(true)) return false;
    state_->sink(std::move(answer));
    return true;
  }
  bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct CommandCall {
  std::string name;
  std::variant<Json, Bytes> body = Json::object();
  Headers headers;      // minus the shell's own
  std::string window;   // label of the calling window: "main" or "research"
  Reply reply;

  bool has_raw_body() const { return std::holds_alternative<Bytes>(body); }
};

}  // namespace vask::app
