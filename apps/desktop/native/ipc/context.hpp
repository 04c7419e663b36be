// What a command body sees of its call: typed arguments decoded with the shared wording,
// raw bodies and headers, the shared states and the application.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/native/app/app_handle.hpp"
#include "apps/desktop/native/ipc/command.hpp"
#include "apps/desktop/native/app/states.hpp"

namespace vask::app {

class CommandContext {
 public:
  CommandContext(CommandCall& call, AppHandle& app, SharedStates& states)
      : call_(call), app_(app), states_(states) {}

  const std::string& name() const { return call_.name; }
  const std::string& window() const { return call_.window; }
  AppHandle& app() { return app_; }
  SharedStates& states() { return states_; }

  // A required argument. Fails the call with
  // "invalid args `{key}` for command `{name}`: {message}".
  template <class T>
  T arg(std::string_view key) const {
    const Json& value = lookup_required(key);
    try {
      return decode_value<T>(value);
    } catch (const DecodeFailure& failure) {
      fail_arg(key, failure.message);
    }
  }

  // An optional argument: a missing key, null or a body that is no object give nullopt.
  template <class T>
  std::optional<T> optional_arg(std::string_view key) const {
    const Json* value = lookup_optional(key);
    if (value == nullptr) return std::nullopt;
    try {
      return decode_value<T>(*value);
    } catch (const DecodeFailure& failure) {
      fail_arg(key, failure.message);
    }
  }

  // The raw body of a raw-body command; fails with `message_when_json` when JSON came instead.
  const Bytes& raw_body(std::string_view message_when_json) const;

  // A header's value, decoded by decode_header_value; nullopt when absent. Fails the call
  // with the decoder's message.
  std::optional<std::string> header(std::string_view name) const;
  // The request headers as sent, for commands that decode them by rules of their own.
  const Headers& headers() const { return call_.headers; }

  [[noreturn]] void fail_arg(std::string_view key, const std::string& message) const;
  void refuse_duplicate(const Json& body, std::string_view key) const;

 private:
  const Json& lookup_required(std::string_view key) const;
  const Json* lookup_optional(std::string_view key) const;
  void refuse_nul_in_path(std::string_view key, const Json& value) const;

  CommandCall& call_;
  AppHandle& app_;
  SharedStates& states_;
};

// Fails the running command with a message string.
[[noreturn]] inline void fail(std::string message) { throw CommandFailure{Json(std::move(message))}; }

// A header value as raw-body commands send their text arguments (URI-component encoding):
// only tabs and visible ASCII ("failed to convert header to a str"); "%" and two hexadecimal
// digits give a byte ("invalid digit found in string" otherwise), a "%" among the last two
// characters stays; the bytes must be UTF-8 ("invalid utf-8 sequence of {n} bytes from index
// {i}", "incomplete utf-8 byte sequence from index {i}").
Result<std::string> decode_header_value(std::string_view value);

}  // namespace vask::app
