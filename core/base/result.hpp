// Result<T>: a value or the error a user can read. Errors are returned, not thrown, across
// module boundaries; each module may use its own error type (GitError, SyncError ...).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vask {

// A failure with the message the user sees, exactly as the front end shows it.
struct Error {
  std::string message;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}

  static Result failure(std::string message)
    requires std::is_same_v<E, Error>
  {
    return Result(E{std::move(message)});
  }

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(data_); }
  E& error() { return std::get<1>(data_); }

 private:
  std::variant<T, E> data_;
};

// For operations that succeed with no value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace vask
