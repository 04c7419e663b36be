/*
 * Turns text into a `Json` value, hands that value to typed decoders and writes values back as
 * text. `parse_json` tries the quick reader first; text it refuses goes through nlohmann's SAX
 * parser and StrictDomBuilder, which supply the complaint and its position. The record reader and
 * the decoders report a mismatch by throwing DecodeFailure, which may carry a copy of the
 * offending value. `place_of_value` then finds an equal value in the parsed tree and follows the
 * same path through the text to a line and column. Both parsers must file duplicate keys under the
 * same prefix, because `RecordReader::find` looks for it.
 */
#include "core/json/decode.hpp"

#include <algorithm>

#include "core/json/reader.hpp"

#include <charconv>
#include <cstdio>
#include <deque>
#include <set>

namespace vask {
namespace {

std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// `to_chars` gives the shortest digits that read back as the same double, so 5.0 comes out as 5
// and needs the .0 to differ from an integer. Text with an exponent (1e+30) stays as it is, and so
// do inf and nan, caught by the search for n or i.
std::string float_text(double number) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  std::string text(buffer, end);
  if (text.find_first_of(".eE") == std::string::npos && text.find_first_of("ni") == std::string::npos)
    text += ".0";
  return text;
}

// Builds the document like nlohmann's own DOM parser, but keeps the first of duplicate keys and
// files later ones under kDuplicateKeyPrefix, so records can report them.
class StrictDomBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit StrictDomBuilder(Json& root) : root_(root) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override {
    // With 128 containers open the size equals the limit, so the bracket for level 129 is refused.
    // Returning false stops `sax_parse` without a call to `parse_error`; `too_deep_` is what tells
    // `parse_json` the reason.
    if (stack_.size() >= kJsonDepthLimit) return too_deep();
    Json* made = place(Json::object());
    stack_.push_back(made);
    return true;
  }
  // Runs before the member's value arrives and leaves the key for the next `place` call. In
  // {"a":1,"a":2} the second a is found in the object and becomes the prefix followed by a.
  bool key(string_t& value) override {
    // The object being built holds every key seen so far in it.
    if (stack_.back()->contains(value))
      pending_key_ = std::string(kDuplicateKeyPrefix) + value;
    else
      pending_key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (stack_.size() >= kJsonDepthLimit) return too_deep();
    Json* made = place(Json::array());
    stack_.push_back(made);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    error_position_ = position;
    error_message_ = error.what();
    return false;
  }

  std::size_t error_position_ = 0;
  std::string error_message_;
  bool too_deep_ = false;

 private:
  bool too_deep() {
    too_deep_ = true;
    return false;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A repeated duplicate keeps its first record too; the later value, with anything
    // nested in it, goes aside rather than into that record.
    auto& object = parent.get_ref<Json::object_t&>();
    if (object.contains(pending_key_)) return &dropped_.emplace_back(std::move(value));
    return &object.emplace(std::move(pending_key_), std::move(value)).first->second;
  }

  Json& root_;
  // The open containers, outermost first. The pointers stay good because a container grows only
  // while it is on top, when its earlier children are closed: an array that reallocates moves
  // nothing listed here, and object members sit in map nodes that do not move.
  std::vector<Json*> stack_;
  // Set by `key` and moved away when the value is stored, so it serves one member.
  std::string pending_key_;
  std::deque<Json> dropped_;  // stable addresses while their contents are read
};

std::string syntax_message(const std::string& what) {
  // A number too large for a double ("[json.exception.out_of_range.406] number overflow
  // parsing '1e999'").
  if (what.starts_with("[json.exception.out_of_range.")) return "number out of range";
  // nlohmann words it "[json.exception.parse_error.101] parse error at line 1, column 2:
  // syntax error while parsing value - invalid literal; last read: 'x'"; keep the reason.
  std::string reason = what;
  if (auto colon = what.find(": "); colon != std::string::npos) reason = what.substr(colon + 2);
  if (auto dash = reason.find(" - "); dash != std::string::npos) reason = reason.substr(dash + 3);
  if (auto last = reason.find("; last read"); last != std::string::npos) reason.resize(last);
  return reason;
}

// Offset of the first bracket that opens level kJsonDepthLimit + 1, outside strings.
std::size_t too_deep_offset(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // For 129 opening brackets in a row the depth passes 128 at the last one, and its offset,
      // 128, is returned. The parser stopped at this same bracket, so the text before it is well
      // formed.
      if (++depth > kJsonDepthLimit) return i;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return text.size();
}

std::string location_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// A step from a value to one of its members or elements.
struct PathStep {
  std::string key;  // an object's member, unless `index` is set
  std::optional<std::size_t> index;
};

// The steps from `root` to the first value equal to `target`, members in name order.
bool path_to(const Json& root, const Json& target, std::vector<PathStep>& steps) {
  // Compares by content, not by address, because a failure holds a copy. Among equal values the
  // first one met wins: in {"a":1,"b":1} a search for 1 gives the path a.
  if (root == target) return true;
  if (root.is_object()) {
    for (auto it = root.begin(); it != root.end(); ++it) {
      steps.push_back({it.key(), std::nullopt});
      if (path_to(it.value(), target, steps)) return true;
      steps.pop_back();
    }
  } else if (root.is_array()) {
    for (std::size_t i = 0; i < root.size(); ++i) {
      steps.push_back({"", i});
      if (path_to(root[i], target, steps)) return true;
      steps.pop_back();
    }
  }
  return false;
}

// Walks text that parsed already, to the value a path names.
class ValueLocator {
 public:
  explicit ValueLocator(std::string_view text) : text_(text) {
    // The quick reader refuses a byte order mark but nlohmann's parser skips it, so text that
    // parsed may still begin with these three bytes.
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }

  // The offset of the last character of the value at `steps`.
  std::optional<std::size_t> find(const std::vector<PathStep>& steps, std::size_t depth = 0) {
    blank();
    if (depth == steps.size()) {
      // `skip_value` stops just past the value, hence the step back below. In {"a": [10, 20]} the
      // steps a and 1 stop at offset 13, and 12, the 0 of 20, is returned.
      skip_value();
      return at_ - 1;
    }
    const PathStep& step = steps[depth];
    if (text_[at_] == '{' && !step.index) {
      ++at_;
      for (blank(); text_[at_] != '}'; blank()) {
        const std::size_t key_start = at_;
        skip_string();
        const auto key = Json::parse(std::string(text_.substr(key_start, at_ - key_start)), nullptr, false);
        blank();
        ++at_;  // ':'
        // The first of repeated keys is the one the parsed value kept.
        if (key.is_string() && key.get_ref<const std::string&>() == step.key) return find(steps, depth + 1);
        blank();
        skip_value();
        blank();
        if (text_[at_] == ',') ++at_;
      }
    } else if (text_[at_] == '[' && step.index) {
      ++at_;
      for (std::size_t i = 0;; ++i) {
        blank();
        if (text_[at_] == ']') break;
        if (i == *step.index) return find(steps, depth + 1);
        skip_value();
        blank();
        if (text_[at_] == ',') ++at_;
      }
    }
    return std::nullopt;
  }

 private:
  void blank() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  void skip_string() {
    for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_)
      if (text_[at_] == '\\') ++at_;
    ++at_;
  }
  void skip_value() {
    if (at_ >= text_.size()) return;
    if (text_[at_] == '"') return skip_string();
    if (text_[at_] == '{' || text_[at_] == '[') {
      std::size_t depth = 0;
      for (; at_ < text_.size(); ++at_) {
        const char c = text_[at_];
        if (c == '"') {
          skip_string();
          // `skip_string` ends past the closing quote and the loop adds one more; without this
          // step back a bracket right after the string would be missed.
          --at_;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          ++at_;
          return;
        }
      }
      return;
    }
    while (at_ < text_.size() && std::string_view(",]} \t\n\r").find(text_[at_]) == std::string_view::npos) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// Callers can append the result to a message as it is: an empty string stands for a place that is
// not known.
std::string place_of_value(std::string_view text, const Json& root, const Json* at) {
  if (at == nullptr) return "";
  std::vector<PathStep> steps;
  if (!path_to(root, *at, steps)) return "";
  // A repeated key's later value is kept aside under a prefix; it has no place of its own here.
  for (const auto& step : steps)
    if (step.key.starts_with(kDuplicateKeyPrefix)) return "";
  const auto end = ValueLocator(text).find(steps);
  if (!end) return "";
  return location_text(text, *end);
}

std::size_t json_depth(const Json& value) {
  std::size_t deepest = 0;
  // A list of pending values replaces recursion, so a deep value cannot exhaust the call stack. In
  // [[1]] the outer array gives 1, the inner one 2 and the number adds nothing; an empty array
  // gives 1.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_array() && !item->is_object()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *item) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

const Json* json_member(const Json& value, const std::string& name) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

Result<std::string> write_json(const Json& value) {
  if (json_depth(value) > kJsonDepthLimit) return Error{"recursion limit exceeded"};
  // Indent -1 keeps the text on one line. The replace handler writes U+FFFD for invalid UTF-8,
  // where the default handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "null";
  }
  return "null";
}

// The copy keeps the value readable after the decoder's own is gone. A 5 where a string is due
// reads: invalid type: integer `5`, expected a string.
void fail_invalid_type(const Json& found, std::string_view expected) {
  throw DecodeFailure{"invalid type: " + describe_json_value(found) + ", expected " + std::string(expected),
                      std::make_shared<const Json>(found)};
}

void fail_invalid_value(const Json& found, std::string_view expected) {
  throw DecodeFailure{"invalid value: " + describe_json_value(found) + ", expected " + std::string(expected),
                      std::make_shared<const Json>(found)};
}

Result<Json> parse_json(std::string_view text) {
  if (auto quick = read_well_formed_json(text)) return std::move(*quick);
  // Refused text (or a rare form) goes through nlohmann's parser for the exact complaint.
  Json root;
  StrictDomBuilder builder(root);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  if (parsed) return root;
  // Tested before the syntax message, since a stop on depth leaves `error_message_` empty.
  if (builder.too_deep_) return Error{"recursion limit exceeded" + location_text(text, too_deep_offset(text))};
  // Line and (1-based) column of the last byte read when the error was seen.
  std::size_t line = 1, column = 0;
  // The position counts bytes read, so the last one sits at that count minus one, and a count past
  // the end is held to the text's size. For [1,x] and a count of 4, `end` is 3, the loop counts
  // three columns and the x makes column 4.
  const std::size_t end = std::min(builder.error_position_ == 0 ? 0 : builder.error_position_ - 1, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  if (builder.error_position_ > 0 && end < text.size() && text[end] != '\n') ++column;
  return Error{syntax_message(builder.error_message_) + " at line " + std::to_string(line) +
               " column " + std::to_string(column)};
}

// Keeps a reference, so `value` must outlive the reader. An array fails here, because without a
// field list it has no positions to read by.
RecordReader::RecordReader(const Json& value, std::string_view record_name) : value_(value) {
  if (!value.is_object()) fail_invalid_type(value, "struct " + std::string(record_name));
}

RecordReader::RecordReader(const Json& value, std::string_view record_name, std::vector<std::string_view> fields)
    : value_(value), fields_(std::move(fields)) {
  if (value.is_array()) {
    // The length must match exactly, so the positional form cannot leave out even an optional
    // field. This failure carries no value, and `decode_document` therefore adds no place to it.
    if (value.size() != fields_.size())
      throw DecodeFailure{"invalid length " + std::to_string(value.size()) + ", expected struct " +
                          std::string(record_name) + " with " + std::to_string(fields_.size()) + " elements"};
    return;
  }
  if (!value.is_object()) fail_invalid_type(value, "struct " + std::string(record_name));
}

// Returns null for an absent field and leaves its meaning to `required` and `optional`. `has`
// comes through here too, so it also throws on a duplicate or a NUL in a path.
const Json* RecordReader::find(std::string_view key) const {
  const Json* field = nullptr;
  if (value_.is_array()) {
    for (std::size_t i = 0; i < fields_.size() && field == nullptr; ++i)
      if (fields_[i] == key) field = &value_[i];
  } else {
    // Looked for before the plain key, which holds the first value and would be returned as though
    // it were the one given. A repeated key that no call asks for goes unreported.
    const std::string duplicate = std::string(kDuplicateKeyPrefix) + std::string(key);
    if (value_.contains(duplicate))
      throw DecodeFailure{"duplicate field `" + std::string(key) + "`", std::make_shared<const Json>(value_)};
    if (auto it = value_.find(std::string(key)); it != value_.end()) field = &*it;
  }
  if (field != nullptr && names_path(key) && path_holds_nul(*field))
    throw DecodeFailure{std::string(kNulInPathMessage), std::make_shared<const Json>(*field)};
  return field;
}

namespace {

// Compared whole and with case; their order does not matter. A path field under a key not listed
// here is checked for NUL only if it decodes to `std::filesystem::path`, whose decoder looks for
// itself.
constexpr std::string_view kPathKeys[] = {
    "archive", "file",   "files",  "from",        "input",   "name",    "oldPath", "output", "parent",
    "path",    "paths",  "project", "rasters",    "referenceDoc", "root", "source", "staging", "target",
    "to"};

}  // namespace

bool names_path(std::string_view key) {
  return std::find(std::begin(kPathKeys), std::end(kPathKeys), key) != std::end(kPathKeys);
}

namespace {

bool name_holds_nul(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().find('\0') != std::string::npos;
  // Records in a list (a file's path and contents) check their own fields as they are read.
  if (value.is_array()) return std::any_of(value.begin(), value.end(), name_holds_nul);
  return false;
}

}  // namespace

bool path_holds_nul(const Json& value) {
  if (value.is_object()) return std::any_of(value.begin(), value.end(), name_holds_nul);
  return name_holds_nul(value);
}

// Returns the position in `variants`, so a caller that turns the index into an enum value depends
// on the order of that list. Case counts.
std::size_t decode_variant(const Json& value, const std::vector<std::string_view>& variants) {
  if (!value.is_string()) fail_invalid_type(value, "string or map");
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == text) return i;
  // The wording follows the number of names: for a, b and c the text x reads unknown variant `x`,
  // expected one of `a`, `b`, `c`.
  std::string expected;
  if (variants.empty()) {
    expected = "there are no variants";
  } else if (variants.size() == 1) {
    expected = "`" + std::string(variants[0]) + "`";
  } else if (variants.size() == 2) {
    expected = "`" + std::string(variants[0]) + "` or `" + std::string(variants[1]) + "`";
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i) expected += ", ";
      expected += "`" + std::string(variants[i]) + "`";
    }
  }
  throw DecodeFailure{"unknown variant `" + text + "`, expected " + expected};
}

std::string Decode<std::string>::from(const Json& value) {
  if (!value.is_string()) fail_invalid_type(value, "a string");
  return value.get<std::string>();
}

// Checks for NUL itself, since a path decoded directly with `decode` does not pass through
// `RecordReader::find`.
std::filesystem::path Decode<std::filesystem::path>::from(const Json& value) {
  if (!value.is_string()) fail_invalid_type(value, "path string");
  const auto& text = value.get_ref<const std::string&>();
  if (text.find('\0') != std::string::npos) throw DecodeFailure{"file name contained an unexpected NUL byte"};
  return std::filesystem::path(text);
}

bool Decode<bool>::from(const Json& value) {
  if (!value.is_boolean()) fail_invalid_type(value, "a boolean");
  return value.get<bool>();
}

// `bytes` is the size of the integer type: 2 with a sign gives i16. Sizes other than 1, 2 and 4
// take the 64-bit names.
std::string_view integer_type_name(bool is_signed, std::size_t bytes) {
  switch (bytes) {
    case 1: return is_signed ? "i8" : "u8";
    case 2: return is_signed ? "i16" : "u16";
    case 4: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
  }
}

}  // namespace vask
