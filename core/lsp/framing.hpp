// Content-Length framing of Language Server Protocol messages, both directions: the frame
// written for one message, and the splitting of a byte stream back into message texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vask::lsp {

// Bytes read in one go from a server's or client's output.
inline constexpr std::size_t kReadChunkSize = 16384;

// "Content-Length: {bytes}\r\n\r\n{message}", no other header.
std::string frame_lsp_message(std::string_view message);

// Collects bytes as they arrive and hands out every complete frame's body. Headers without a
// usable Content-Length are dropped with their separator; an incomplete frame waits for more
// bytes; bodies that are not UTF-8 come out with U+FFFD in place of the bad sequences.
// Not thread-safe; one reader owns it.
class FrameReader {
 public:
  // Appends `size` bytes and answers the messages completed by them, in order.
  std::vector<std::string> feed(const char* data, std::size_t size);
  std::vector<std::string> feed(std::string_view bytes) { return feed(bytes.data(), bytes.size()); }

  // Bytes held back for an incomplete frame.
  std::size_t pending() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;  // consumed prefix, dropped lazily so a big body isn't copied per frame
};

// The first valid Content-Length of a header block (the bytes before "\r\n\r\n"). Header
// names match without regard to ASCII case and may be padded with white space; the value is
// decimal digits with an optional "+", at most 64 bits.
std::optional<std::uint64_t> content_length_of(std::string_view header);

}  // namespace vask::lsp
