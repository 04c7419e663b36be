/*
 * Reads JSON text in one forward pass straight into a `Json` value and gives up, without a reason,
 * at the first thing it does not accept. `value` picks a method by the first byte, and `object`
 * and `array` call it again for what they hold, with `depth_` bounding that recursion. The methods
 * share the cursor `at_`: each starts at its first byte and, on success, leaves the cursor just
 * past its last. A false result ends the whole read, so nothing is restored on failure.
 */
#include "core/json/reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/base/utf8.hpp"

namespace vask {
namespace {

// Bytes a string may hold as they are: printable ASCII other than the quote and the backslash.
constexpr std::array<bool, 256> kPlainStringBytes = [] {
  std::array<bool, 256> plain{};
  // Bytes from 0x80 up stay false, so `string` stops at them and has them checked as UTF-8;
  // control characters stay false so that it refuses them.
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Holds pointers into the caller's text, which must outlive it, and serves for one document. The
// text need not end in a NUL, so `at_` is compared with `end_` before a byte is read.
class Reader {
 public:
  explicit Reader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool document(Json& out) {
    skip_space();
    if (!value(out)) return false;
    skip_space();
    return at_ == end_;
  }

 private:
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  bool value(Json& out) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{': return object(out);
      case '[': return array(out);
      case '"':
        out = Json::string_t();
        return string(out.get_ref<Json::string_t&>());
      case 't': return literal("true", out, Json(true));
      case 'f': return literal("false", out, Json(false));
      case 'n': return literal("null", out, Json(nullptr));
      default: return number(out);
    }
  }

  bool literal(std::string_view word, Json& out, Json made) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
      return false;
    at_ += word.size();
    out = std::move(made);
    return true;
  }

  bool object(Json& out) {
    // Level 129 is refused here, and `parse_json` then gets the message and the place from its
    // slower parser. `depth_` is lowered only on success, as a failure abandons the whole read.
    if (depth_ >= kJsonDepthLimit) return false;
    ++depth_;
    ++at_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_space();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      --depth_;
      return true;
    }
    for (;;) {
      if (at_ == end_ || *at_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      skip_space();
      Json* slot = member_slot(members, std::move(key));
      if (slot == nullptr) {
        // A third or later value of a key is still read in full, to move the cursor past it and to
        // catch bad syntax inside it.
        Json dropped;
        if (!value(dropped)) return false;
      } else if (!value(*slot)) {
        return false;
      }
      skip_space();
      if (at_ == end_) return false;
      if (*at_ == '}') break;
      if (*at_ != ',') return false;
      ++at_;
      skip_space();
    }
    ++at_;
    --depth_;
    return true;
  }

  // Where the value of `key` goes: the first time under the key, the second under the
  // duplicate prefix, later ones nowhere (null).
  static Json* member_slot(Json::object_t& members, std::string key) {
    // Keys often arrive in order (our own files are written sorted): then the new member goes
    // last without a search.
    if (members.empty() || members.rbegin()->first < key)
      return &members.emplace_hint(members.end(), std::move(key), nullptr)->second;
    // A key equal to the largest one fails the test above, so duplicates come this way. In
    // {"a":1,"a":2,"a":3} the first goes under a, the second under the prefix and a, and the third
    // finds both taken and gets null.
    if (members.find(key) != members.end()) {
      key.insert(0, kDuplicateKeyPrefix);
      if (members.find(key) != members.end()) return nullptr;
    }
    return &members.emplace(std::move(key), nullptr).first->second;
  }

  bool array(Json& out) {
    if (depth_ >= kJsonDepthLimit) return false;
    ++depth_;
    ++at_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_space();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      --depth_;
      return true;
    }
    for (;;) {
      // The new element is filled in place. Its reference holds during the call, since nested
      // values grow their own containers and not `items`.
      if (!value(items.emplace_back())) return false;
      skip_space();
      if (at_ == end_) return false;
      if (*at_ == ']') break;
      if (*at_ != ',') return false;
      ++at_;
      skip_space();
    }
    ++at_;
    --depth_;
    return true;
  }

  // From the opening quote; refuses control characters, bad escapes, lone surrogates and
  // anything that is not UTF-8 as RFC 3629 has it.
  bool string(std::string& out) {
    ++at_;
    // `run` marks the start of bytes not yet copied. They are appended in one piece at an escape
    // or the closing quote, and valid UTF-8 sequences simply stay in the run.
    const char* run = at_;
    for (;;) {
      while (at_ != end_ && kPlainStringBytes[static_cast<unsigned char>(*at_)]) ++at_;
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        out.append(run, at_);
        ++at_;
        return true;
      }
      if (c == '\\') {
        out.append(run, at_);
        if (!escape(out)) return false;
        run = at_;
      } else if (c >= 0x80) {
        if (!utf8_sequence()) return false;
      } else {
        return false;  // a control character
      }
    }
  }

  bool utf8_sequence() {
    std::size_t invalid = 0;
    const std::size_t length = utf8_sequence_length(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), 0, invalid);
    at_ += length;
    return length != 0;
  }

  bool escape(std::string& out) {
    ++at_;
    if (at_ == end_) return false;
    const char c = *at_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    auto code = hex4();
    if (!code) return false;
    char32_t point = *code;
    if (point >= 0xDC00 && point <= 0xDFFF) return false;
    if (point >= 0xD800 && point <= 0xDBFF) {
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
      at_ += 2;
      const auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, point);
    return true;
  }

  std::optional<char32_t> hex4() {
    if (end_ - at_ < 4) return std::nullopt;
    char32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *at_++;
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return std::nullopt;
      code = code * 16 + digit;
    }
    return code;
  }

  bool digits() {
    const char* start = at_;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    return at_ != start;
  }

  // Integers without a fraction or exponent stay integers (negative ones signed) while they
  // fit 64 bits; the rest are doubles.
  bool number(Json& out) {
    const char* start = at_;
    const bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_) return false;
    // A leading zero stands alone: in 01 the 1 is left unread, and the caller refuses it as
    // neither a separator nor the end.
    if (*at_ == '0') {
      ++at_;
    } else if (*at_ >= '1' && *at_ <= '9') {
      digits();
    } else {
      return false;
    }
    const char* integer_end = at_;
    bool is_float = false;
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      if (!digits()) return false;
      is_float = true;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (!digits()) return false;
      is_float = true;
    }
    if (!is_float) {
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (const char* p = negative ? start + 1 : start; p != integer_end; ++p) {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        // Tests before multiplying, since the product could wrap around. After 1844674407370955161
        // a digit 5 still fits and gives UINT64_MAX; a 6 does not, and the number is read as a
        // double below.
        if (magnitude > (UINT64_MAX - digit) / 10) {
          fits = false;
          break;
        }
        magnitude = magnitude * 10 + digit;
      }
      if (fits && !negative) {
        out = Json(static_cast<Json::number_unsigned_t>(magnitude));
        return true;
      }
      if (fits && magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        // Subtracting one before the cast keeps the lowest value in range: a magnitude of 2^63
        // becomes -(2^63 - 1) - 1, which is INT64_MIN. For -0 the same steps give the integer 0.
        out = Json(static_cast<Json::number_integer_t>(-static_cast<std::int64_t>(magnitude - 1) - 1));
        return true;
      }
    }
    double number = 0;
    const auto [end, error] = std::from_chars(start, at_, number);
    // A number too large for a double, such as 1e999, is refused here, and the slower parser then
    // words the error.
    if (error != std::errc() || end != at_ || !std::isfinite(number)) return false;
    out = Json(number);
    return true;
  }

  const char* at_;
  const char* end_;
  std::size_t depth_ = 0;
};

}  // namespace

// On failure the half-built value is dropped, and `parse_json` reads the text again from the
// start.
std::optional<Json> read_well_formed_json(std::string_view text) {
  Json out;
  if (!Reader(text).document(out)) return std::nullopt;
  return out;
}

}  // namespace vask
