/*
 * Pins down the JSON text that holds the sync state, and how that text is read back and stored on
 * disk. Most tests build a state in memory, encode it and compare the exact bytes, so a change in
 * field order, spacing or escaping fails here. The full encoder also serves as the yardstick for
 * the incremental one, which must give the same text after a run of edits. The decoding tests
 * separate input that is tolerated and normalised from input that is refused outright. The last
 * tests go through real folders under the system's temporary directory.
 */
#include "core/zotero/sync_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace vask::zotero {
namespace {

// Returns a path that does not exist yet: leftovers are removed, but nothing is created. The
// process id keeps parallel test runs apart. A test that needs the folder beforehand has to create
// it.
std::filesystem::path fresh_folder(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() / ("vask-state-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  return folder;
}

// Binary mode keeps line endings untranslated, so the result can be compared byte for byte with
// what was written.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SyncState, EncodesCompactlyInFieldOrder) {
  State fresh;
  fresh.collection = "ABCD2345";
  EXPECT_EQ(encode_sync_state(fresh), R"({"collection":"ABCD2345","version":0,"units":{},"told":[],"quota":{}})");

  State state;
  state.collection = "ABCD2345";
  state.version = 118;
  Unit card;
  card.key = "QW8E4RTY";
  card.version = 117;
  card.local = nlohmann::json{{"title", "A"}, {"abstractNote", "x y"}};
  card.remote = nlohmann::json{{"title", "A"}};
  // The second number does not fit in 32 bits, so this also checks that it survives encoding and
  // decoding at full width.
  card.file = std::make_pair(20480u, 1718000000000u);
  card.md5 = "d41d";
  Unit note;
  note.key = "ZX5C7VBN";
  note.version = 118;
  // Inserted before its card on purpose: output follows key order, and "k7q2m9xa" sorts ahead of
  // "k7q2m9xa/note" because it is a prefix of it. The note also shows how unset members are
  // written: empty snapshots appear as {}, while an absent file and md5 are left out.
  state.units["k7q2m9xa/note"] = note;
  state.units["k7q2m9xa"] = card;
  state.told = {"b", "a"};
  state.quota = {{"z", 5}, {"c\"q", 1}};
  EXPECT_EQ(encode_sync_state(state),
            R"({"collection":"ABCD2345","version":118,"units":{"k7q2m9xa":{"key":"QW8E4RTY","version":117,)"
            R"("local":{"abstractNote":"x y","title":"A"},"remote":{"title":"A"},"file":[20480,1718000000000],)"
            R"("md5":"d41d"},"k7q2m9xa/note":{"key":"ZX5C7VBN","version":118,"local":{},"remote":{}}},)"
            R"("told":["a","b"],"quota":{"c\"q":1,"z":5}})");
  EXPECT_EQ(decode_sync_state(encode_sync_state(state)), state);
}

TEST(SyncState, SnapshotsAreWrittenAsNlohmannsCompactDumpWrites) {
  using nlohmann::json;
  // The control character strings are built with explicit lengths because a plain literal would
  // end at the first NUL.
  const std::vector<std::pair<const char*, json>> values = {
      {"escapes", {{"t", "quote \" backslash \\ slash / tab \t line \n cr \r bs \b ff \f"}}},
      {"other control characters and DEL", {{"t", std::string("\x01\x1f\x7f", 3) + std::string(1, '\0') + "end"}}},
      {"text beyond ASCII", {{"t", "ünïcödé – 漢字 😀"}}},
      {"invalid UTF-8", {{"t", "bad \xC3( and \xFF end"}, {"\xFE key", 1}}},
      {"numbers", {{"i", -5}, {"u", 18446744073709551615ull}, {"z", 0}, {"f", 1.5}, {"e", 1e300}, {"n", -0.0}}},
      {"nesting and empties", {{"a", json::array({json::array(), json::object(), nullptr, true, false})},
                               {"o", {{"in", {{"deep", json::array({1, "x"})}}}}}}},
      {"member names in byte order", {{"b", 1}, {"B", 2}, {"a\"", 3}, {"", 4}}},
  };
  for (const auto& [name, value] : values) {
    State state;
    state.collection = "C";
    // The same value goes into both snapshots, so each of them is checked against the library's
    // output.
    state.units["u"] = Unit{"K", 1, value, value, std::nullopt, std::nullopt};
    // An indent of -1 gives the compact form, and false keeps non-ASCII text as it is. The replace
    // handler is needed because the default one throws on invalid UTF-8, such as the lone \xC3
    // above.
    const std::string dumped = value.dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(encode_sync_state(state), R"({"collection":"C","version":0,"units":{"u":{"key":"K","version":1,"local":)" +
                                            dumped + R"(,"remote":)" + dumped + R"(}},"told":[],"quota":{}})")
        << name;
  }
}

TEST(SyncState, AnEncoderWritesWhatTheStateHoldsWhenItsChangesAreNamed) {
  using nlohmann::json;
  const auto unit = [](std::string key) { return Unit{std::move(key), 1, {{"title", "T"}}, json::object(), {}, {}}; };
  // Each step changes the state and names the units it changed in place.
  const std::vector<std::pair<const char*, std::function<void(State&, StateEncoder&)>>> steps = {
      {"first encode", [&](State& s, StateEncoder&) {
         for (const char* id : {"b", "d", "f"}) s.units[id] = unit(std::string("K") + id);
       }},
      {"nothing changed", [](State&, StateEncoder&) {}},
      {"a snapshot and a version changed", [](State& s, StateEncoder& e) {
         s.units["d"].local["title"] = "changed";
         s.units["b"].version = 9;
         // Edits inside an existing unit have to be named before the next encode. They are named
         // here against key order, "d" before "b", which must make no difference.
         e.changed("d");
         e.changed("b");
       }},
      {"file and digest", [](State& s, StateEncoder& e) {
         s.units["f"].file = std::make_pair(1u, 2u);
         s.units["f"].md5 = "m";
         e.changed("f");
       }},
      {"new units before, between and after", [&](State& s, StateEncoder&) {
         // New units need no call to changed(). With b, d and f present, these land before the
         // first, between b and d, and after the last.
         s.units["a"] = unit("KA");
         s.units["c/note"] = unit("KC");
         s.units["g"] = unit("KG");
       }},
      {"units removed", [](State& s, StateEncoder&) {
         // Removals are not named either. From a, b, c/note, d, f, g this takes the first, one in
         // the middle and the last, leaving b, c/note and f.
         s.units.erase("a");
         s.units.erase("d");
         s.units.erase("g");
       }},
      {"everything around the units", [](State& s, StateEncoder&) {
         // Fields outside the units are changed without telling the encoder, so it must pick them
         // up from the state on each call.
         s.version = 42;
         s.told.insert("t");
         s.quota["q"] = 7;
       }},
      {"all gone", [](State& s, StateEncoder&) { s.units.clear(); }},
  };
  State state;
  state.collection = "ABCD2345";
  // One encoder lives through the whole sequence; a new one per step would turn each step into a
  // first encode and test nothing incremental.
  StateEncoder encoder;
  for (const auto& [name, step] : steps) {
    step(state, encoder);
    EXPECT_EQ(encoder.encode(state), encode_sync_state(state)) << name;
  }
}

TEST(SyncState, ReadsLenientForms) {
  struct Case {
    std::string text;
    std::string rewritten;
  };
  // Accepted input is normalised when written again: fields return to their fixed order, a missing
  // version becomes 0, repeated told entries collapse into one, unknown members are dropped, and a
  // null file or md5 counts as absent.
  const std::vector<Case> cases = {
      {R"( {"collection":"C"} )", R"({"collection":"C","version":0,"units":{},"told":[],"quota":{}})"},
      {R"({"quota":{"a":3},"told":["x","x"],"version":4,"collection":"C","extra":{"y":1}})",
       R"({"collection":"C","version":4,"units":{},"told":["x"],"quota":{"a":3}})"},
      {R"({"collection":"C","units":{"a":{"key":"K","version":2,"file":null,"md5":null,"other":1}}})",
       R"({"collection":"C","version":0,"units":{"a":{"key":"K","version":2,"local":{},"remote":{}}},"told":[],"quota":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto state = decode_sync_state(c.text);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(encode_sync_state(*state), c.rewritten);
  }
}

TEST(SyncState, UnreadableFiles) {
  // One bad part voids the whole text; no partial state is returned. A unit needs both key and
  // version, file must be exactly two non-negative numbers, and a repeated member name is refused,
  // unlike a repeated entry in told.
  const std::vector<std::string> cases = {
      "",
      "null",
      "[]",
      R"({"collection":"C"} x)",
      R"({"collection":"C","units":{"a":{"key":"K"}}})",
      R"({"collection":"C","units":{"a":{"version":1}}})",
      R"({"collection":"C","units":{},"units":{}})",
      R"({"collection":"C","units":{"a":{"key":"K","version":1,"key":"L"}}})",
      R"({"collection":"C","units":{"a":{"key":"K","version":1,"file":[1,2,3]}}})",
      R"({"collection":"C","units":{"a":{"key":"K","version":1,"file":[1,-2]}}})",
      R"({"collection":"C","units":{"a":{"key":"K","version":-1}}})",
      R"({"collection":"C","units":{"a":{"key":"K","version":1,"local":[]}}})",
      R"({"collection":"C","told":[1]})",
      R"({"collection":"C","quota":{"a":"1"}})",
      R"({"collection":5})",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decode_sync_state(text).has_value());
  }
}

TEST(SyncState, UnitIds) {
  EXPECT_FALSE(is_note_unit_id("note"));
  // With nothing before the slash there is no card to belong to, so this is not a note id.
  EXPECT_FALSE(is_note_unit_id("/note"));
  EXPECT_TRUE(is_note_unit_id("k7q2m9xa/note"));
  EXPECT_EQ(unit_card_id("k7q2m9xa/note"), "k7q2m9xa");
  // An id that is not a note's comes back unchanged.
  EXPECT_EQ(unit_card_id("note"), "note");
  EXPECT_EQ(note_unit_id("k7q2m9xa"), "k7q2m9xa/note");
}

TEST(SyncState, ReadAndWriteThroughTheStateFolder) {
  const auto folder = fresh_folder("rw");
  // The folder does not exist at this point; reading yields an empty state for the requested
  // collection rather than an error.
  State missing = read_sync_state(folder, "C");
  EXPECT_EQ(missing.collection, "C");
  EXPECT_EQ(missing.version, 0u);

  State state;
  state.collection = "OLD";
  state.version = 9;
  state.units["a"] = Unit{"K", 1, nlohmann::json::object(), nlohmann::json::object(), std::nullopt, std::nullopt};
  std::vector<std::string> reported;
  // The callback receives the target path and the bytes, which are compared with the file below.
  // The write also has to create the folder, since nothing before it did.
  auto status = write_sync_state(folder, state, [&](const std::filesystem::path& p, std::string_view b) {
    EXPECT_EQ(p, folder / "zotero.json");
    reported.emplace_back(b);
  });
  ASSERT_TRUE(status.ok());
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(read_all(folder / "zotero.json"), reported[0]);
  EXPECT_EQ(read_sync_state(folder, "OLD"), state);

  // Linked to another collection: the old state is void.
  State other = read_sync_state(folder, "NEW");
  // The extra parentheses are required: the preprocessor would otherwise split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ(other, (State{"NEW", 0, {}, {}, {}}));

  { std::ofstream(folder / "zotero.json") << "{broken"; }
  // The temporary stream above is closed at the end of its statement, so the broken text is on
  // disk before this read. Unparsable content gives the same result as a missing file.
  EXPECT_EQ(read_sync_state(folder, "OLD"), (State{"OLD", 0, {}, {}, {}}));
  std::filesystem::remove_all(folder);
}

TEST(SyncState, FailedWriteIsASaveFailure) {
  const auto folder = fresh_folder("blocked");
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "file") << "x"; }
  // A regular file stands where the folder should be, so nothing can be created beneath it,
  // whatever permissions the test runs with.
  auto status = write_sync_state(folder / "file", State{}, nullptr);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind, SyncFailure::Kind::Save);
  EXPECT_EQ(to_sync_error(status.error()).kind, "other");
  EXPECT_NE(status.error().detail.find("os error"), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vask::zotero
