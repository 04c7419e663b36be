// The one decoding layer for every command argument and every JSON file format: turns JSON
// values into typed records and words each failure the same way everywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"

namespace vask {

using Json = nlohmann::json;

// Thrown only inside this layer and the command wrappers that use it; the public entry points
// (`decode`, `parse_json`) return it as a value.
struct DecodeFailure {
  std::string message;
  // The value the failure was seen at, kept so that a document's reader can name its place: a
  // copy, since a decoder may have been reading a copy of the document's value.
  std::shared_ptr<const Json> at;
};

// How a value that arrived reads in a message: "integer `5`", "string \"x\"", "null" ...
std::string describe_json_value(const Json& value);

// "invalid type: {found}, expected {expected}"
[[noreturn]] void fail_invalid_type(const Json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
[[noreturn]] void fail_invalid_value(const Json& found, std::string_view expected);

// Duplicate keys are kept out of the parsed object under this prefix, so that a record reader
// can report "duplicate field `x`" while maps simply ignore them.
inline constexpr std::string_view kDuplicateKeyPrefix = "\x01duplicate\x01";

// Arrays and objects nest at most this deep in what the program reads or writes: deeper
// values would exhaust the stack of the recursive code that copies and prints them.
inline constexpr std::size_t kJsonDepthLimit = 128;

// Parses JSON text, keeping the first of duplicate keys. Syntax errors read
// "{message} at line {line} column {column}"; nesting past kJsonDepthLimit reads
// "recursion limit exceeded at line {line} column {column}" (the bracket that went too deep).
Result<Json> parse_json(std::string_view text);

// How deep arrays and objects nest in `value` (a scalar is 0); counted without recursion.
std::size_t json_depth(const Json& value);

// The member `name` of `value` when `value` is an object that has it, else null.
const Json* json_member(const Json& value, const std::string& name);

// The compact text of `value` (invalid UTF-8 in strings replaced); "recursion limit exceeded"
// for a value nested deeper than kJsonDepthLimit.
Result<std::string> write_json(const Json& value);

template <class T, class Enable = void>
struct Decode;  // Specialise with `static T from(const Json&)`, throwing DecodeFailure.

template <class T>
T decode_value(const Json& value) {
  return Decode<T>::from(value);
}

// Decodes a value, returning the failure message as an error.
template <class T>
Result<T> decode(const Json& value) {
  try {
    return decode_value<T>(value);
  } catch (const DecodeFailure& failure) {
    return Error{failure.message};
  }
}

// Whether a document's shape errors ("missing field `y`") name their place, as its syntax
// errors always do.
enum class ShapeErrorPlace { omitted, shown };

// " at line {l} column {c}" of the last character of the first value in `text` (which parsed
// into `root`) equal to `at`; empty when there is none.
std::string place_of_value(std::string_view text, const Json& root, const Json* at);

// Parses a JSON document read from a file and decodes it.
template <class T>
Result<T> decode_document(std::string_view text, ShapeErrorPlace place = ShapeErrorPlace::omitted) {
  auto parsed = parse_json(text);
  if (!parsed) return parsed.error();
  try {
    return decode_value<T>(*parsed);
  } catch (const DecodeFailure& failure) {
    if (place == ShapeErrorPlace::omitted) return Error{failure.message};
    return Error{failure.message + place_of_value(text, *parsed, failure.at.get())};
  }
}

// Whether `key` names a file or folder wherever a command or a record takes it. A NUL in such a
// value would cut the name short when it reaches the system, so that "a.zip\0.txt" wrote a.zip.
bool names_path(std::string_view key);
// Whether a value under such a key (a name, a list of names or a map to names) holds a NUL.
bool path_holds_nul(const Json& value);
inline constexpr std::string_view kNulInPathMessage = "file name contained an unexpected NUL byte";

// Reads the fields of one record ("struct {name}") out of a JSON object. A field that names a
// path refuses a NUL (`names_path`), so a path nested in a record argument is checked too.
class RecordReader {
 public:
  RecordReader(const Json& value, std::string_view record_name);
  // Also accepts the positional form: an array holding exactly one value per field, in the
  // order of `fields` ("invalid length {n}, expected struct {name} with {count} elements").
  RecordReader(const Json& value, std::string_view record_name, std::vector<std::string_view> fields);

  template <class T>
  void required(std::string_view key, T& out) const {
    const Json* field = find(key);
    if (field == nullptr) {
      if constexpr (is_optional<T>::value) {
        out.reset();
        return;
      } else {
        throw DecodeFailure{"missing field `" + std::string(key) + "`", std::make_shared<const Json>(value_)};
      }
    }
    out = decode_value<T>(*field);
  }

  // A missing key or null leaves `out` as it is (its default).
  template <class T>
  void optional(std::string_view key, T& out) const {
    const Json* field = find(key);
    if (field == nullptr || field->is_null()) return;
    out = decode_value<T>(*field);
  }

  bool has(std::string_view key) const { return find(key) != nullptr; }

 private:
  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};

  const Json* find(std::string_view key) const;

  const Json& value_;
  std::vector<std::string_view> fields_;  // the positional order; empty for objects only
};

// Matches a string against the allowed variant names; "unknown variant `x`, expected one of
// `a`, `b`" otherwise. Returns the index of the match.
std::size_t decode_variant(const Json& value, const std::vector<std::string_view>& variants);

// ---- built-in decoders ----

template <>
struct Decode<std::string> {
  static std::string from(const Json& value);
};

template <>
struct Decode<std::filesystem::path> {
  static std::filesystem::path from(const Json& value);
};

template <>
struct Decode<bool> {
  static bool from(const Json& value);
};

template <>
struct Decode<Json> {
  static Json from(const Json& value) { return value; }
};

std::string_view integer_type_name(bool is_signed, std::size_t bytes);

template <class T>
struct Decode<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T from(const Json& value) {
    const std::string_view name = integer_type_name(std::is_signed_v<T>, sizeof(T));
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        fail_invalid_value(value, name);
      return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (number < 0) fail_invalid_value(value, name);
        if (static_cast<std::uint64_t>(number) >
            static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          fail_invalid_value(value, name);
      } else {
        if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            number > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          fail_invalid_value(value, name);
      }
      return static_cast<T>(number);
    }
    fail_invalid_type(value, name);
  }
};

template <class T>
struct Decode<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static T from(const Json& value) {
    if (!value.is_number()) fail_invalid_type(value, sizeof(T) == 4 ? "f32" : "f64");
    return value.get<T>();
  }
};

template <class T>
struct Decode<std::optional<T>> {
  static std::optional<T> from(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return decode_value<T>(value);
  }
};

template <class T>
struct Decode<std::vector<T>> {
  static std::vector<T> from(const Json& value) {
    if (!value.is_array()) fail_invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value) out.push_back(decode_value<T>(item));
    return out;
  }
};

template <class T>
struct Decode<std::map<std::string, T>> {
  static std::map<std::string, T> from(const Json& value) {
    if (!value.is_object()) fail_invalid_type(value, "a map");
    std::map<std::string, T> out;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key().starts_with(kDuplicateKeyPrefix)) continue;
      out[it.key()] = decode_value<T>(it.value());
    }
    return out;
  }
};

}  // namespace vask
