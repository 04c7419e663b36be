/*
 * Checks how the link between a cards folder and a Zotero collection is stored in zotero.json.
 * Decoding and encoding are tested on plain text first, then load_link and write_link on real
 * folders. Reading gives either a complete Link or nothing, so a broken file looks the same as a
 * missing one. Members that a Link has no place for are ignored on reading and are therefore gone
 * after the next write.
 */
#include "core/zotero/link_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace vask::zotero {
namespace {

// The process id keeps test runs at the same time apart, and removing the folder first clears what
// an aborted run may have left under the same name. Within one process each test needs its own
// name.
std::filesystem::path fresh_folder(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() / ("vask-link-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Binary mode avoids newline translation, so the text can be compared byte for byte with what
// write_link reports.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Member order, outer whitespace and unknown members do not matter, and missing groups read as
// empty. A group id given twice takes the last value, so g ends up as B.
TEST(LinkFile, ReadsValidLinks) {
  struct Case {
    std::string text;
    Link expected;
  };
  const std::vector<Case> cases = {
      {R"({"library":{"type":"group","id":5},"collection":"ABCD2345"})",
       {{LibraryRef::Type::Group, 5}, "ABCD2345", {}}},
      {" \n\t{\"collection\":\"C\",\"groups\":{\"g1\":\"K1\"},\"library\":{\"id\":7,\"type\":\"user\",\"x\":1}}\r\n",
       {{LibraryRef::Type::User, 7}, "C", {{"g1", "K1"}}}},
      {R"({"library":{"type":"user","id":1},"collection":"C","note":[1,{"a":2}]})",
       {{LibraryRef::Type::User, 1}, "C", {}}},
      {R"({"library":{"type":"user","id":1},"collection":"C","groups":{"g":"A","g":"B"}})",
       {{LibraryRef::Type::User, 1}, "C", {{"g", "B"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto link = decode_link(c.text);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(*link, c.expected);
  }
}

// A member given twice at the top level refuses the whole file, even an unknown one like note,
// whereas inside groups a repeat is accepted. The type is case-sensitive, the id must be a number
// that is not negative, and nothing but whitespace may follow the object.
TEST(LinkFile, BrokenFilesReadAsNotLinked) {
  const std::vector<std::string> cases = {
      "",
      "null",
      "[]",
      R"({"library":{"type":"User","id":5},"collection":"C"})",
      R"({"library":{"type":"user","id":"5"},"collection":"C"})",
      R"({"library":{"type":"user","id":-1},"collection":"C"})",
      R"({"library":{"id":5},"collection":"C"})",
      R"({"library":{"type":"user","id":5}})",
      R"({"library":{"type":"user","id":5},"collection":"C","collection":"D"})",
      R"({"library":{"type":"user","id":5},"collection":"C","note":1,"note":2})",
      R"({"library":{"type":"user","id":5},"collection":7})",
      R"({"library":{"type":"user","id":5},"collection":"C","groups":{"g":1}})",
      R"({"library":{"type":"user","id":5},"collection":"C","groups":[]})",
      R"({"library":{"type":"user","id":5},"collection":"C"} x)",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decode_link(text).has_value());
  }
}

TEST(LinkFile, WritesPrettyMembersInOrder) {
  EXPECT_EQ(encode_link({{LibraryRef::Type::Group, 5}, "ABCD2345", {}}),
            "{\n  \"library\": {\n    \"type\": \"group\",\n    \"id\": 5\n  },\n  \"collection\": \"ABCD2345\",\n"
            "  \"groups\": {}\n}\n");
  // The groups come out sorted by id, whatever order they were given in, so equal links produce
  // equal files.
  EXPECT_EQ(encode_link({{LibraryRef::Type::User, 9}, "C", {{"b", "K2"}, {"a", "K1"}}}),
            "{\n  \"library\": {\n    \"type\": \"user\",\n    \"id\": 9\n  },\n  \"collection\": \"C\",\n"
            "  \"groups\": {\n    \"a\": \"K1\",\n    \"b\": \"K2\"\n  }\n}\n");
}

TEST(LinkFile, LoadAndWriteThroughTheCardsFolder) {
  const auto folder = fresh_folder("roundtrip");
  EXPECT_FALSE(load_link(folder).has_value());

  {
    // The inner block closes the stream, which flushes the text to disk before load_link reads it.
    std::ofstream out(folder / "zotero.json");
    out << R"({"library":{"type":"group","id":5},"collection":"ABCD2345","note":"hand"})";
  }
  auto link = load_link(folder);
  ASSERT_TRUE(link.has_value());

  std::vector<std::pair<std::filesystem::path, std::string>> reported;
  // The bytes arrive as a view, so they are copied into a string for the comparison after the
  // call.
  auto status = write_link(folder, *link, [&](const std::filesystem::path& p, std::string_view b) {
    reported.emplace_back(p, std::string(b));
  });
  ASSERT_TRUE(status.ok());
  const std::string written = read_all(folder / "zotero.json");
  // The hand-written note is lost because the file is written from the Link alone, and the groups
  // that the input lacked now appear as an empty object.
  EXPECT_EQ(written.find("note"), std::string::npos);
  EXPECT_NE(written.find("\"groups\": {}"), std::string::npos);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].first, folder / "zotero.json");
  EXPECT_EQ(reported[0].second, written);
  EXPECT_EQ(load_link(folder), link);
  std::filesystem::remove_all(folder);
}

TEST(LinkFile, FailedWriteReturnsTheSystemError) {
  const auto folder = fresh_folder("blocked");
  { std::ofstream(folder / "file") << "x"; }
  // A regular file stands where the folder should be, so zotero.json cannot be created beneath it
  // and the write has to fail.
  auto status = write_link(folder / "file", {{LibraryRef::Type::User, 1}, "C", {}}, nullptr);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message.find("os error"), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vask::zotero
