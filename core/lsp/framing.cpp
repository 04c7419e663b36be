/*
 * Writes length-prefixed messages and cuts a growing byte buffer back into message bodies. Each
 * feed appends its bytes, looks for the separator that ends a header block, takes the body length
 * from that block and copies the body out once all of it has arrived. Lengths count bytes, not
 * characters. What can't be finished stays in the buffer for the next feed, so chunks must come in
 * arrival order.
 */
#include "core/lsp/framing.hpp"

#include <cctype>
#include <limits>

#include "core/base/utf8.hpp"

namespace vask::lsp {
namespace {

constexpr std::string_view kSeparator = "\r\n\r\n";

std::string_view trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. For the last
    // digit 5 of 18446744073709551615 the limit is 1844674407370955161, which the value just
    // meets; a last digit 6 lowers the limit by one and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string frame_lsp_message(std::string_view message) {
  std::string frame = "Content-Length: " + std::to_string(message.size());
  frame += kSeparator;
  frame += message;
  return frame;
}

std::optional<std::uint64_t> content_length_of(std::string_view header) {
  while (!header.empty()) {
    const auto newline = header.find('\n');
    std::string_view line = header.substr(0, newline);
    // The last line has no newline, and npos + 1 would wrap to 0 and yield the same header
    // forever.
    header = newline == std::string_view::npos ? std::string_view() : header.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!equals_ignoring_case(trim(line.substr(0, colon)), "content-length")) continue;
    // An unusable value doesn't end the search: a later line of the same name may still give the
    // length.
    if (auto length = parse_decimal(trim(line.substr(colon + 1)))) return length;
  }
  return std::nullopt;
}

std::vector<std::string> FrameReader::feed(const char* data, std::size_t size) {
  buffer_.append(data, size);
  std::vector<std::string> messages;
  while (buffer_.size() - start_ >= 4) {
    // This view points into the buffer, so the loop only moves the start offset and leaves erasing
    // until after it.
    const std::string_view view = std::string_view(buffer_).substr(start_);
    const auto header_end = view.find(kSeparator);
    if (header_end == std::string_view::npos) break;
    const auto body_start = header_end + kSeparator.size();
    const auto length = content_length_of(view.substr(0, header_end));
    if (!length) {
      start_ += body_start;
      continue;
    }
    // Subtracting avoids the wrap that adding a huge length to the body's start could cause. Past
    // this test the length fits size_t, so the casts lose nothing.
    if (*length > view.size() - body_start) break;
    messages.push_back(to_utf8_lossy(view.substr(body_start, static_cast<std::size_t>(*length))));
    start_ += body_start + static_cast<std::size_t>(*length);
  }
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > kReadChunkSize && start_ * 2 > buffer_.size()) {
    // Erasing moves the unread tail to the front. With 50000 bytes held and 30000 consumed it
    // moves 20000, fewer than it drops.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return messages;
}

}  // namespace vask::lsp
