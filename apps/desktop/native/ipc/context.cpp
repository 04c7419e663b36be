#include "apps/desktop/native/ipc/context.hpp"

#include <algorithm>
#include <cctype>

namespace vask::app {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the bytes stop being UTF-8: the index and the length of the bad sequence, 0 when
// the text ends inside a sequence; nullopt when all of it is UTF-8.
std::optional<std::pair<std::size_t, std::size_t>> utf8_error(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t width = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (width == 0) return std::pair{i, std::size_t{1}};
    // The second byte's range depends on the lead; later ones are plain continuation bytes.
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= text.size()) return std::pair{i, std::size_t{0}};
      const unsigned char next = byte(i + k);
      const bool fits = k == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
      if (!fits) return std::pair{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> decode_header_value(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return Error{"failed to convert header to a str"};
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%' || i + 2 >= value.size()) {
      bytes += value[i];
      continue;
    }
    // Read like an unsigned number in base 16, which lets a leading "+" through.
    const char first = value[i + 1], second = value[i + 2];
    const int high = first == '+' ? 0 : hex_value(first), low = hex_value(second);
    if (high < 0 || low < 0) return Error{"invalid digit found in string"};
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Headers carry names and paths; a NUL would cut them short when they reach the system.
  if (bytes.find('\0') != std::string::npos) return Error{"the value holds a NUL byte"};
  if (auto bad = utf8_error(bytes)) {
    const auto [index, length] = *bad;
    if (length == 0) return Error{"incomplete utf-8 byte sequence from index " + std::to_string(index)};
    return Error{"invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
                 std::to_string(index)};
  }
  return bytes;
}

void CommandContext::fail_arg(std::string_view key, const std::string& message) const {
  throw CommandFailure{Json("invalid args `" + std::string(key) + "` for command `" + call_.name +
                            "`: " + message)};
}

// In the one place every argument passes, so no command can forget it; paths inside record
// arguments are refused as their fields are read.
void CommandContext::refuse_nul_in_path(std::string_view key, const Json& value) const {
  if (names_path(key) && path_holds_nul(value)) fail_arg(key, std::string(kNulInPathMessage));
}

// The parser keeps the first of repeated keys and files the others apart; arguments refuse
// them as records do.
void CommandContext::refuse_duplicate(const Json& body, std::string_view key) const {
  if (body.contains(std::string(kDuplicateKeyPrefix) + std::string(key)))
    fail_arg(key, "duplicate field `" + std::string(key) + "`");
}

const Json& CommandContext::lookup_required(std::string_view key) const {
  const std::string k(key);
  if (call_.has_raw_body())
    fail_arg(key, "command " + call_.name + " expected a value for key " + k +
                      " but the IPC call used a bytes payload");
  const Json& body = std::get<Json>(call_.body);
  if (body.is_object()) {
    refuse_duplicate(body, key);
    if (auto it = body.find(k); it != body.end()) {
      refuse_nul_in_path(key, *it);
      return *it;
    }
  }
  fail_arg(key, "command " + call_.name + " missing required key " + k);
}

const Json* CommandContext::lookup_optional(std::string_view key) const {
  const std::string k(key);
  if (call_.has_raw_body())
    fail_arg(key, "command " + call_.name + " expected a value for key " + k +
                      " but the IPC call used a bytes payload");
  const Json& body = std::get<Json>(call_.body);
  if (!body.is_object()) return nullptr;
  refuse_duplicate(body, key);
  auto it = body.find(k);
  if (it == body.end() || it->is_null()) return nullptr;
  refuse_nul_in_path(key, *it);
  return &*it;
}

const Bytes& CommandContext::raw_body(std::string_view message_when_json) const {
  if (!call_.has_raw_body()) fail(std::string(message_when_json));
  return std::get<Bytes>(call_.body);
}

std::optional<std::string> CommandContext::header(std::string_view name) const {
  for (const auto& [key, value] : call_.headers) {
    if (key.size() != name.size() ||
        !std::equal(key.begin(), key.end(), name.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      continue;
    auto decoded = decode_header_value(value);
    if (!decoded) fail(decoded.error().message);
    return std::move(*decoded);
  }
  return std::nullopt;
}

}  // namespace vask::app
