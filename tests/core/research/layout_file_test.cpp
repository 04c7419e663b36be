/*
 * Covers the board's layout file: decoding it, the fixed text it is written in, the places named
 * in errors, and reading and writing on disk. Unknown members are kept through a rewrite, so data
 * from elsewhere isn't lost. Most cases go through the helpers parse and rewrite on text alone,
 * and a single test at the end touches the file system, step by step on one file.
 */
#include "core/research/layout_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/fifo.hpp"

namespace vask {
namespace {

// ShapeErrorPlace::shown makes the errors carry their line and column, which ErrorsNameTheirPlace
// depends on.
Result<Layout> parse(std::string_view text) { return decode_document<Layout>(text, ShapeErrorPlace::shown); }

std::string rewrite(std::string_view text) {
  auto layout = parse(text);
  EXPECT_TRUE(layout) << layout.error().message;
  // After a failed parse the empty text makes the caller's comparison fail too, instead of reading
  // a layout that isn't there.
  return layout ? layout_file_text(*layout) : std::string();
}

// What an empty object, a missing file and a blank file all turn into. Positions are written with
// a decimal point even when whole.
const std::string kEmptyFile =
    "{\n  \"version\": 1,\n  \"cards\": {},\n  \"groups\": [],\n"
    "  \"view\": {\"mode\": \"canvas\", \"x\": 0.0, \"y\": 0.0, \"zoom\": 1.0}\n}\n";

TEST(LayoutFile, FullExampleIsStable) {
  // Already in fixed form, so a rewrite must change nothing. The x and y of a card are written as
  // 120.0, but the numbers inside graph keep their own form, such as 40 and -12.
  const std::string file =
      "{\n"
      "  \"version\": 1,\n"
      "  \"cards\": {\n"
      "    \"b3k9x2qa\": {\"x\": 120.0, \"y\": 80.0},\n"
      "    \"c7m2p4zt\": {\"x\": 368.0, \"y\": 80.0, \"graph\": {\"x\": 40, \"y\": -12}}\n"
      "  },\n"
      "  \"groups\": [\n"
      "    {\"id\": \"gq3k9x2m1\", \"name\": \"Sources\", \"x\": 100.0, \"y\": 44.0, \"width\": 512.0, \"height\": "
      "300.0, \"cards\": [\"b3k9x2qa\", \"c7m2p4zt\"], \"named\": true, \"arranged\": true}\n"
      "  ],\n"
      "  \"ignoredLinks\": [[\"b3k9x2qa\", \"c7m2p4zt\"]],\n"
      "  \"view\": {\"mode\": \"canvas\", \"x\": -40.5, \"y\": 12.25, \"zoom\": 1.0, \"graph\": {\"x\": 0, \"y\": 0, "
      "\"zoom\": 0.8}}\n"
      "}\n";
  EXPECT_EQ(rewrite(file), file);
  // The front end gets the same members back and may send them unchanged.
  auto layout = parse(file);
  ASSERT_TRUE(layout);
  // Decodes from the JSON value instead of from text, and must still give the same file.
  auto again = decode<Layout>(layout_to_json(*layout));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(layout_file_text(*again), file);
}

TEST(LayoutFile, RewritesToFixedForm) {
  // Card ids are sorted by byte, so B1 comes before a1. A repeated unknown key or card id keeps
  // its last value. A null or missing number in a group is left out, while name, cards, named and
  // arranged get defaults. Small numbers switch to an exponent between 0.00001 and 1.5e-7, and
  // negative zero keeps its sign.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", kEmptyFile},
      {R"({"cards": {"a1": {"y": 80, "x": 120, "note": "a"}, "B1": {"x": 1, "y": 2}}})",
       "{\n  \"version\": 1,\n  \"cards\": {\n    \"B1\": {\"x\": 1.0, \"y\": 2.0},\n"
       "    \"a1\": {\"x\": 120.0, \"y\": 80.0, \"note\": \"a\"}\n  },\n  \"groups\": [],\n"
       "  \"view\": {\"mode\": \"canvas\", \"x\": 0.0, \"y\": 0.0, \"zoom\": 1.0}\n}\n"},
      {R"({"version": 7, "meta": {"zoom": 2, "id": 1, "b": [1, 2]}, "foo": 1, "foo": 2})",
       "{\n  \"version\": 7,\n  \"cards\": {},\n  \"groups\": [],\n  \"foo\": 2,\n"
       "  \"meta\": {\"id\": 1, \"zoom\": 2, \"b\": [1, 2]},\n"
       "  \"view\": {\"mode\": \"canvas\", \"x\": 0.0, \"y\": 0.0, \"zoom\": 1.0}\n}\n"},
      {R"({"groups": [{"id": "g", "x": null, "y": 1e-7, "height": 1e20}]})",
       "{\n  \"version\": 1,\n  \"cards\": {},\n  \"groups\": [\n"
       "    {\"id\": \"g\", \"name\": \"\", \"y\": 1e-7, \"height\": 1e20, \"cards\": [], \"named\": false, "
       "\"arranged\": false}\n  ],\n"
       "  \"view\": {\"mode\": \"canvas\", \"x\": 0.0, \"y\": 0.0, \"zoom\": 1.0}\n}\n"},
      {R"({"view": {"mode": "graph", "x": -0.0, "y": 0.00001, "zoom": 1.5e-7, "t": "a/\u0001\u00e9"}})",
       "{\n  \"version\": 1,\n  \"cards\": {},\n  \"groups\": [],\n"
       "  \"view\": {\"mode\": \"graph\", \"x\": -0.0, \"y\": 0.00001, \"zoom\": 1.5e-7, \"t\": \"a/\\u0001\xC3\xA9\"}\n}\n"},
      {R"({"cards": {"a": {"x": 1, "y": 1}, "a": {"x": 2, "y": 2}}})",
       "{\n  \"version\": 1,\n  \"cards\": {\n    \"a\": {\"x\": 2.0, \"y\": 2.0}\n  },\n  \"groups\": [],\n"
       "  \"view\": {\"mode\": \"canvas\", \"x\": 0.0, \"y\": 0.0, \"zoom\": 1.0}\n}\n"},
  };
  for (const auto& [input, output] : cases) {
    EXPECT_EQ(rewrite(input), output) << input;
    // Feeding the output back in must give the same text, so saving twice doesn't change the file
    // again.
    EXPECT_EQ(rewrite(output), output) << input;
  }
}

// Each says what is wrong and where, in the reader's own words: never the JSON library's.
TEST(LayoutFile, ErrorsNameTheirPlace) {
  // Lines and columns count from 1, and the column is that of the last character of the faulty
  // value. In {"version": -1} the digit is character 14. A missing or repeated field has no value
  // to point at, so the closing brace of its object is named.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"view": {}, "view": {}})", "duplicate field `view` at line 1 column 24"},
      {R"({"groups": [{"name": "x"}]})", "missing field `id` at line 1 column 25"},
      {"{\n  \"cards\": {\n    \"a\": {\"y\": 1}\n  }\n}", "missing field `x` at line 3 column 17"},
      {R"({"cards": {"a": {"x": 1}, "b": {"x": 2}}})", "missing field `y` at line 1 column 24"},
      {R"({"cards": {"a": 3}})", "invalid type: integer `3`, expected struct Position at line 1 column 17"},
      {R"({"version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
      {"[]", "invalid type: sequence, expected struct Layout at line 1 column 2"},
      // Infinity could only be written back as null, which would not read again.
      {R"({"cards": {"a": {"x": 1e999, "y": 0}}})", "number out of range at line 1 column 27"},
      {"{\n  \"view\": {\"zoom\": -1e999}}", "number out of range at line 2 column 25"},
      {"{} x", " at line 1 column 4"},
      {"{\"view\":", "unexpected end of input; expected '[', '{', or a literal at line 1 column 8"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto layout = parse(text);
    ASSERT_FALSE(layout);
    // Compares the end of the message, so a case such as the stray x can give just the place.
    EXPECT_TRUE(layout.error().message.ends_with(error)) << layout.error().message;
  }
}

TEST(LayoutFile, ReadAndWriteOnDisk) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / "layout_file_test";
  // Clears what an earlier, interrupted run may have left, since the folder name is fixed.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto file = folder / "layout.json";

  auto missing = read_layout(folder);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(layout_file_text(*missing), kEmptyFile);
  // Reading a board without a layout must not create the file.
  EXPECT_FALSE(std::filesystem::exists(file));

  // The unnamed stream is destroyed at the end of this statement, which writes the text out and
  // closes the file before the read.
  std::ofstream(file) << " \n\n  ";
  auto blank = read_layout(folder);
  ASSERT_TRUE(blank);
  EXPECT_EQ(layout_file_text(*blank), kEmptyFile);

  // The byte FF can't occur in UTF-8, so the read fails on the encoding although the JSON around
  // it is well formed.
  std::ofstream(file) << "{\"cards\": {\"a\": {\"x\": \"\xFF\"}}}";
  auto invalid = read_layout(folder);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "stream did not contain valid UTF-8");

  // Neither a link out of the folder nor a named pipe is read as the board's layout.
  std::ofstream(folder / "elsewhere.json") << "{\"version\": 1}";
  // A link can't be created while the name is taken. Its target holds a valid layout, so the
  // failure can come only from the link.
  std::filesystem::remove(file);
  std::filesystem::create_symlink(folder / "elsewhere.json", file);
  auto linked = read_layout(folder);
  ASSERT_FALSE(linked);
  // This is the Linux text and number for ELOOP, so the check is bound to that platform.
  EXPECT_EQ(linked.error().message, "Too many levels of symbolic links (os error 40)");
  std::filesystem::remove(file);
  testing::make_fifo(file);
  // The optional tells a read that never finished, which leaves it empty, from one that returned
  // an error. Opening a named pipe for reading normally waits for a writer.
  std::optional<Result<Layout>> piped;
  EXPECT_TRUE(testing::returns_without_a_writer(file, [&] { piped = read_layout(folder); }));
  ASSERT_TRUE(piped && !*piped);
  std::filesystem::remove(file);

  Layout layout;
  layout.cards["a"] = Position{3.5, 4, {}};
  std::string seen;
  // The callback is handed the final file name along with the bytes; the first byte is enough to
  // show that they are the layout's text.
  auto written = write_layout(folder, layout, [&](const std::filesystem::path& path, std::string_view bytes) {
    seen = path.filename().string() + ":" + std::string(bytes.substr(0, 1));
  });
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(seen, "layout.json:{");
  // No file of this name may be left once the write has succeeded.
  EXPECT_FALSE(std::filesystem::exists(folder / ".layout.json.saving"));
  auto back = read_layout(folder);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->cards.at("a").x, 3.5);
  EXPECT_EQ(layout_file_text(*back), layout_file_text(layout));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vask
