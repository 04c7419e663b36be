/*
 * Checks that LSP messages survive framing and a reader that is fed in uneven pieces.
 * frame_lsp_message puts a byte count before each body, and a FrameReader gathers reads until a
 * whole header and body are there, then returns the finished messages in order. Bytes of an
 * unfinished frame stay in the reader and show in pending(), so one stream must go to one reader,
 * in order.
 */
#include "core/lsp/framing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vask::lsp {
namespace {

using Messages = std::vector<std::string>;

TEST(LspFraming, FrameCarriesOnlyTheLengthHeaderInBytes) {
  EXPECT_EQ(frame_lsp_message("{}"), "Content-Length: 2\r\n\r\n{}");
  // The length counts bytes, not characters.
  EXPECT_EQ(frame_lsp_message("\"\xC3\xA9\""), "Content-Length: 4\r\n\r\n\"\xC3\xA9\"");
}

// The two lists run in step: entry i of the second holds just the messages that read i completes,
// and is empty where that read finishes none.
struct StreamCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<Messages> messages_after_each_read;
};

TEST(LspFraming, SplitsTheStreamIntoMessages) {
  const std::string a = frame_lsp_message(R"({"id":1})");
  const std::string b = frame_lsp_message(R"({"id":2})");
  // The three-read case cuts a 29-byte frame: 17 bytes of length line, 4 of line ends, 8 of body.
  // Its second read stops at byte 22, so it brings the separator and one body byte, which must
  // wait for the other seven. In the UTF-8 case the length 5 counts the raw bytes, before each bad
  // one grows to three.
  const std::vector<StreamCase> cases = {
      {"two frames in one read", {a + b}, {{R"({"id":1})", R"({"id":2})"}}},
      {"one frame over three reads",
       {a.substr(0, 5), a.substr(5, 17), a.substr(22)},
       {{}, {}, {R"({"id":1})"}}},
      {"separator split between reads", {"Content-Length: 2\r\n\r", "\n{}"}, {{}, {"{}"}}},
      {"a frame and the start of the next", {a + b.substr(0, 3), b.substr(3)}, {{R"({"id":1})"}, {R"({"id":2})"}}},
      {"mixed case and padding", {"  cOnTeNt-LeNgTh  :  2  \r\n\r\n{}"}, {{"{}"}}},
      {"other headers around the length",
       {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\n\r\n[]"},
       {{"[]"}}},
      {"bad values skipped for a later valid one",
       {"Content-Length: -5\r\nContent-Length:\r\nContent-Length: 12ab\r\nContent-Length: +2\r\n\r\nok"},
       {{"ok"}}},
      {"first valid length wins", {"Content-Length: 2\r\nContent-Length: 3\r\n\r\nab"}, {{"ab"}}},
      {"header without a length is dropped", {"X-Junk: 1\r\n\r\n" + a}, {{R"({"id":1})"}}},
      {"length past 64 bits is no length",
       {"Content-Length: 18446744073709551616\r\n\r\n" + a},
       {{R"({"id":1})"}}},
      {"bare line feeds between header lines", {"Foo\nContent-Length: 1\r\n\r\nx"}, {{"x"}}},
      {"empty body", {"Content-Length: 0\r\n\r\n" + a}, {{"", R"({"id":1})"}}},
      {"invalid UTF-8 replaced", {"Content-Length: 5\r\n\r\na\xFF" "b\xC3("}, {{"a\xEF\xBF\xBD" "b\xEF\xBF\xBD("}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameReader reader;
    ASSERT_EQ(c.reads.size(), c.messages_after_each_read.size());
    for (std::size_t i = 0; i < c.reads.size(); ++i)
      EXPECT_EQ(reader.feed(c.reads[i]), c.messages_after_each_read[i]) << "after read " << i;
    EXPECT_EQ(reader.pending(), 0u);
  }
}

TEST(LspFraming, IncompleteBodyWaitsAndReparsesItsHeader) {
  FrameReader reader;
  EXPECT_TRUE(reader.feed("Content-Length: 10\r\n\r\n12345").empty());
  EXPECT_GT(reader.pending(), 0u);
  // Five bytes complete the ten-byte body; "Con" starts the next header and stays pending.
  EXPECT_EQ(reader.feed("67890Con"), Messages{"1234567890"});
  EXPECT_EQ(reader.pending(), 3u);
}

TEST(LspFraming, ManyFramesKeepTheirOrderAcrossChunkBoundaries) {
  std::string stream;
  Messages expected;
  for (int i = 0; i < 2000; ++i) {
    // Padding of 0 to 96 bytes varies the frame lengths, so the cuts at every 1000 bytes fall at
    // differing places in a frame.
    expected.push_back("{\"id\":" + std::to_string(i) + ",\"pad\":\"" + std::string(i % 97, 'x') + "\"}");
    stream += frame_lsp_message(expected.back());
  }
  FrameReader reader;
  Messages got;
  for (std::size_t at = 0; at < stream.size(); at += 1000) {
    auto part = reader.feed(std::string_view(stream).substr(at, 1000));
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace vask::lsp
