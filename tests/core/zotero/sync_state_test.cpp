#include "core/zotero/sync_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace vask::zotero {
namespace {

std::filesystem::path fresh_folder(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() / ("vask-state-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  return folder;
}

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
  card.file = std::make_pair(20480u, 1718000000000u);
  card.md5 = "d41d";
  Unit note;
  note.key = "ZX5C7VBN";
  note.version = 118;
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

TEST(SyncState, AnEncoderKeptAcrossSavesWritesWhatTheStateHoldsNow) {
  // Each step changes the state the way a round does between two saves.
  const std::vector<std::pair<const char*, std::function<void(State&)>>> steps = {
      {"first units", [](State& s) {
         for (const char* id : {"b", "d", "f"}) s.units[id] = Unit{std::string("K") + id, 1, {{"title", id}}, nlohmann::json::object(), {}, {}};
       }},
      {"unchanged", [](State&) {}},
      {"snapshot member changed", [](State& s) { s.units["d"].local["title"] = "changed"; }},
      {"version only", [](State& s) { s.units["b"].version = 9; }},
      {"file and digest", [](State& s) {
         s.units["f"].file = std::make_pair(1u, 2u);
         s.units["f"].md5 = "m";
       }},
      {"units before, between and after", [](State& s) {
         s.units["a"] = Unit{"KA", 1, nlohmann::json::object(), nlohmann::json::object(), {}, {}};
         s.units["c/note"] = Unit{"KC", 1, nlohmann::json::object(), {{"note", "<p>x</p>"}}, {}, {}};
         s.units["g"] = Unit{"KG", 1, nlohmann::json::object(), nlohmann::json::object(), {}, {}};
       }},
      {"units removed", [](State& s) {
         s.units.erase("a");
         s.units.erase("d");
         s.units.erase("g");
       }},
      {"removed and added again under the same id", [](State& s) {
         s.units.erase("b");
         s.units["b"] = Unit{"OTHER", 3, nlohmann::json::object(), nlohmann::json::object(), {}, {}};
       }},
      {"everything around the units", [](State& s) {
         s.version = 42;
         s.told.insert("t");
         s.quota["q"] = 7;
       }},
      {"all gone", [](State& s) { s.units.clear(); }},
  };
  State state;
  state.collection = "ABCD2345";
  StateEncoder encoder;
  for (const auto& [name, step] : steps) {
    step(state);
    EXPECT_EQ(encoder.encode(state), encode_sync_state(state)) << name;
  }
}

TEST(SyncState, ReadsLenientForms) {
  struct Case {
    std::string text;
    std::string rewritten;
  };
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
  EXPECT_FALSE(is_note_unit_id("/note"));
  EXPECT_TRUE(is_note_unit_id("k7q2m9xa/note"));
  EXPECT_EQ(unit_card_id("k7q2m9xa/note"), "k7q2m9xa");
  EXPECT_EQ(unit_card_id("note"), "note");
  EXPECT_EQ(note_unit_id("k7q2m9xa"), "k7q2m9xa/note");
}

TEST(SyncState, ReadAndWriteThroughTheStateFolder) {
  const auto folder = fresh_folder("rw");
  State missing = read_sync_state(folder, "C");
  EXPECT_EQ(missing.collection, "C");
  EXPECT_EQ(missing.version, 0u);

  State state;
  state.collection = "OLD";
  state.version = 9;
  state.units["a"] = Unit{"K", 1, nlohmann::json::object(), nlohmann::json::object(), std::nullopt, std::nullopt};
  std::vector<std::string> reported;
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
  EXPECT_EQ(other, (State{"NEW", 0, {}, {}, {}}));

  { std::ofstream(folder / "zotero.json") << "{broken"; }
  EXPECT_EQ(read_sync_state(folder, "OLD"), (State{"OLD", 0, {}, {}, {}}));
  std::filesystem::remove_all(folder);
}

TEST(SyncState, FailedWriteIsASaveFailure) {
  const auto folder = fresh_folder("blocked");
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "file") << "x"; }
  auto status = write_sync_state(folder / "file", State{}, nullptr);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind, SyncFailure::Kind::Save);
  EXPECT_EQ(to_sync_error(status.error()).kind, "other");
  EXPECT_NE(status.error().detail.find("os error"), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vask::zotero
