// Whole sync rounds through the web library against the stand-in web API.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/desktop/native/zotero_sync/web_library.hpp"
#include "core/research/card_file.hpp"
#include "core/zotero/sync_round.hpp"
#include "tests/support/zotero_api.hpp"

namespace vask::zotero {
namespace {

using nlohmann::json;

// Three rounds share one folder and one server: the first fills the folder, the second carries one
// edit each way, and the third meets a library without the linked collection.
TEST(SyncRoundOverTheWeb, FirstSyncThenAnEditOnEachSideAgree) {
  testing::ZoteroApiServer server;
  testing::TempFolder folder;
  const ResearchSpace space{folder.path() / "research", folder.path() / ".vask", false};
  std::filesystem::create_directories(space.cards_folder);
  ASSERT_TRUE(write_link(space.cards_folder, Link{{LibraryRef::Type::User, 1234}, "SPACE", {}}, {}));
  // The key and version stand both on the entry and inside its data, and "collections" puts the
  // item into the linked collection.
  auto item = [](std::string key, std::uint64_t version, std::string title) {
    json data{{"key", key}, {"version", version}, {"itemType", "webpage"}, {"title", title},
              {"collections", {"SPACE"}}, {"dateModified", "2000-01-01T00:00:00Z"}};
    return json{{"key", key}, {"version", version}, {"data", data}};
  };
  server.library({{"version", 5},
                  {"items", {item("AAAA1111", 3, "One"), item("BBBB2222", 4, "Two")}},
                  {"collections", {{{"key", "SPACE"}, {"version", 1}, {"data", {{"key", "SPACE"}, {"name", "Space"}}}}}}});
  ZoteroApiSettings settings;
  settings.base = server.base();
  settings.extra_ca_file = server.ca_file();
  ZoteroWebLibrary remote(new_web_client("test-key", settings), {LibraryRef::Type::User, 1234});
  SyncOptions options;
  const WrittenFileCallback quiet;

  auto first = sync_space(space, remote, options, quiet);
  ASSERT_TRUE(first) << sync_failure_text(first.error());
  EXPECT_EQ(first->pulled, 2u);
  // Read back from disk, so the check covers the card files the round wrote and not only its
  // counts.
  auto board = *load_space(space);
  ASSERT_EQ(board.cards.size(), 2u);

  // Here: "One" renamed. There: "Two" renamed.
  for (const auto& view : board.cards)
    if (view.card.title == "One") {
      // Written to the same path, so the next round sees a changed card and not a new one beside
      // the old.
      Card edited = view.card;
      edited.title = "One, here";
      std::ofstream(space.cards_folder / view.path) << write_card_file(edited);
    }
  // Fetched anew so that the write carries the item's present key and version along with the
  // changed title.
  auto two = remote.fetch_items({"BBBB2222"});
  ASSERT_TRUE(two);
  // The stand-in replaces an item's data with what is written, so the whole data goes.
  json patch = (*two)[0].data;
  patch["title"] = "Two, there";
  patch["dateModified"] = "2000-01-02T00:00:00Z";
  ASSERT_TRUE(remote.write_items({patch}));

  auto second = sync_space(space, remote, options, quiet);
  ASSERT_TRUE(second) << sync_failure_text(second.error());
  // One each way: "Two, there" comes in and "One, here" goes out. A count of 2 would mean an
  // unchanged or just written item was carried again.
  EXPECT_EQ(second->pulled, 1u);
  EXPECT_EQ(second->pushed, 1u);
  std::set<std::string> titles;
  for (const auto& view : load_space(space)->cards) titles.insert(*view.card.title);
  EXPECT_EQ(titles, (std::set<std::string>{"One, here", "Two, there"}));
  auto one = remote.fetch_items({"AAAA1111"});
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)[0].data["title"], "One, here");

  // The link on disk still names SPACE, but the library now lists no collections. The round has to
  // fail with its own kind and not take the empty listing for deleted items.
  server.reset();
  server.library({{"version", 0}, {"items", json::array()}, {"collections", json::array()}});
  auto gone = sync_space(space, remote, options, quiet);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, SyncFailure::Kind::CollectionMissing);
}

}  // namespace
}  // namespace vask::zotero
