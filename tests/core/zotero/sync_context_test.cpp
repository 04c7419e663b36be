/*
 * Checks the shared working data of a sync: the bindings between cards and item keys, the notices,
 * the fetched items, and the saving of cards, layout, link and state. Each test builds a Fixture
 * with its own temporary folder, calls one helper on its SyncContext and then looks at the
 * context, the files on disk and the list of written file names. The remote answers fetches only;
 * every other request fails the test. Several tests depend on order, since the state is written
 * last and a failed write stops what follows.
 */
#include "core/zotero/sync_context.hpp"

#include <gtest/gtest.h>

#include "core/research/card_file.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::zotero {
namespace {

using testing::TempFolder;

// Answers fetches from a fixed library and records the key lists it was asked for; the
// fetch numbered `fail_at` (from 0) fails.
class FetchingRemote : public ZoteroRemote {
 public:
  std::vector<std::vector<std::string>> fetches;
  std::optional<std::size_t> fail_at;

  RemoteResult<std::vector<RemoteItem>> fetch_items(const std::vector<std::string>& keys) override {
    fetches.push_back(keys);
    // The call is recorded before it can fail, so the size less one is this call's number, and a
    // failed fetch still shows in `fetches`.
    if (fail_at && fetches.size() - 1 == *fail_at) return RemoteError::offline("the connection timed out");
    std::vector<RemoteItem> out;
    for (const auto& key : keys)
      if (key != "GONE") out.push_back({key, 3, nlohmann::json{{"key", key}}});
    return out;
  }
  RemoteResult<ChangedItems> list_changed_items(std::uint64_t) override { return unused<ChangedItems>(); }
  RemoteResult<std::vector<std::string>> list_deleted_items(std::uint64_t) override {
    return unused<std::vector<std::string>>();
  }
  RemoteResult<std::vector<RemoteCollection>> list_collections() override {
    return unused<std::vector<RemoteCollection>>();
  }
  RemoteResult<RemoteCollection> create_collection(const std::string&, const std::optional<std::string>&) override {
    return unused<RemoteCollection>();
  }
  RemoteResult<std::vector<WriteOutcome>> write_items(const std::vector<nlohmann::json>&) override {
    return unused<std::vector<WriteOutcome>>();
  }
  RemoteResult<WriteOutcome> trash_item(const std::string&, std::uint64_t) override { return unused<WriteOutcome>(); }
  RemoteResult<std::string> download_file(const std::string&) override { return unused<std::string>(); }
  RemoteResult<UploadOutcome> upload_file(const std::string&, const std::string&, const std::string&,
                                          std::uint64_t) override {
    return unused<UploadOutcome>();
  }

 private:
  template <class T>
  RemoteResult<T> unused() {
    // Marks the test as failed but returns an ordinary error, so the code under test can still run
    // to its end.
    ADD_FAILURE() << "the context asked the remote for something it should not";
    return RemoteError::unexpected("unused");
  }
};

Card card(std::string id, CardKind kind, std::string note = "", std::optional<std::string> fields = std::nullopt) {
  Card out;
  out.id = std::move(id);
  out.kind = kind;
  out.created = "2026-01-01T00:00:00Z";
  out.note = std::move(note);
  out.zotero_fields = std::move(fields);
  return out;
}

// Members are built in the order declared, and `context` is given the folder, remote, options and
// callback, so it has to come after them. The callback holds `this`, so a copied or moved Fixture
// would go on reporting into the first one's `written`.
struct Fixture {
  TempFolder folder;
  FetchingRemote remote;
  SyncOptions options;
  std::vector<std::string> written;  // file names, in the order reported
  WrittenFileCallback on_written = [this](const std::filesystem::path& path, std::string_view) {
    written.push_back(path.filename().string());
  };
  SyncContext context{folder.folder("research"), folder.path() / ".vask", remote, options, on_written};

  // Adds a loaded card whose file exists in the cards folder.
  void load(const Card& c) {
    // The file has to exist as well as the loaded card, because save_card_if_changed refuses a
    // card whose file is gone.
    const std::string name = "card-" + c.id + ".md";
    folder.write("research/" + name, write_card_file(c));
    context.cards.push_back({name, c});
  }
};

TEST(SyncContext, BindingsStayInverseOfEachOther) {
  Fixture f;
  auto& c = f.context;
  const auto linked = is_linked_item_key(c);
  bind_card_item(c, "card1", "AAAA");
  bind_card_item(c, "card2", "BBBB");
  // Giving card1 a second key must also take AAAA out of the reverse map, or the old key would
  // still count as linked.
  bind_card_item(c, "card1", "CCCC");
  EXPECT_EQ(c.card_to_item, (std::map<std::string, std::string>{{"card1", "CCCC"}, {"card2", "BBBB"}}));
  EXPECT_EQ(c.item_to_card, (std::map<std::string, std::string>{{"BBBB", "card2"}, {"CCCC", "card1"}}));
  EXPECT_FALSE(linked("AAAA"));
  EXPECT_TRUE(linked("CCCC"));  // the test reads the index as it is now

  bind_card_item(c, "card3", "BBBB");  // a key moving to another card unbinds the first
  EXPECT_EQ(c.card_to_item, (std::map<std::string, std::string>{{"card1", "CCCC"}, {"card3", "BBBB"}}));
  EXPECT_EQ(c.item_to_card, (std::map<std::string, std::string>{{"BBBB", "card3"}, {"CCCC", "card1"}}));
  // Takes BBBB back from card3, which leaves two pairs. Unlinking an id without a binding then
  // changes neither map.
  bind_card_item(c, "card2", "BBBB");

  unlink_card(c, "nobody");
  EXPECT_EQ(c.item_to_card.size(), 2u);
  unlink_card(c, "card2");
  EXPECT_EQ(c.item_to_card, (std::map<std::string, std::string>{{"CCCC", "card1"}}));
  EXPECT_FALSE(c.card_to_item.contains("card2"));
  EXPECT_FALSE(linked("BBBB"));
}

// Notices are compared by their text, and the first one keeps its place in the order.
TEST(SyncContext, NoticesAreNeverRepeated) {
  Fixture f;
  add_notice(f.context, "one");
  add_notice(f.context, "two");
  add_notice(f.context, "one");
  EXPECT_EQ(f.context.notices, (std::vector<std::string>{"one", "two"}));
  f.context.pulled = 2;
  f.context.changed_files = true;
  EXPECT_EQ(sync_report_json(f.context.report()).dump(),
            R"({"pulled":2,"pushed":0,"removed":0,"changedFiles":true,"notices":["one","two"]})");
}

// 120 keys make requests of 50, 50 and 20, sent in the order of the keys.
TEST(SyncContext, FetchesInChunksOfFiftyAndRecordsTheItems) {
  Fixture f;
  std::vector<std::string> keys;
  for (int i = 0; i < 120; ++i) keys.push_back("K" + std::to_string(1000 + i));
  // Falls into the second request. As K1060 is replaced, the item at place 60 of the result is
  // K1061: the gap closes and the order holds.
  keys[60] = "GONE";
  auto got = fetch_items_in_chunks(f.context, keys);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(f.remote.fetches.size(), 3u);
  EXPECT_EQ(f.remote.fetches[0].size(), 50u);
  EXPECT_EQ(f.remote.fetches[1].size(), 50u);
  EXPECT_EQ(f.remote.fetches[2].size(), 20u);
  EXPECT_EQ(f.remote.fetches[0].front(), "K1000");
  EXPECT_EQ(f.remote.fetches[1].front(), "K1050");
  EXPECT_EQ(f.remote.fetches[2].back(), "K1119");
  EXPECT_EQ(got->size(), 119u);  // an unknown key is simply missing
  EXPECT_EQ(got->at(60).key, "K1061");
  EXPECT_EQ(f.context.items.size(), 119u);

  // Without keys no request goes out, not even an empty one.
  Fixture empty;
  EXPECT_TRUE(fetch_items_in_chunks(empty.context, {})->empty());
  EXPECT_TRUE(empty.remote.fetches.empty());

  Fixture failing;
  // Counted from 0, so the second request fails and the third is not sent. The 50 items of the
  // first did arrive, but `items` stays empty: they are recorded only when all requests have
  // succeeded.
  failing.remote.fail_at = 1;
  auto failed = fetch_items_in_chunks(failing.context, keys);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, RemoteError::Kind::Offline);
  EXPECT_EQ(failing.remote.fetches.size(), 2u);
  EXPECT_TRUE(failing.context.items.empty());
}

TEST(SyncContext, SavesACardOnlyWhenItChanged) {
  Fixture f;
  f.load(card("k7q2m9xa", CardKind::note, "Before"));
  // Saving an equal card calls no callback and leaves the flag down, so a sync without changes
  // doesn't touch the file.
  ASSERT_TRUE(save_card_if_changed(f.context, 0, f.context.cards[0].card).ok());
  EXPECT_TRUE(f.written.empty());
  EXPECT_FALSE(f.context.changed_files);

  Card changed = f.context.cards[0].card;
  changed.note = "After";
  // A real change has to reach three places together: the file, the card in the context and
  // `changed_files`.
  ASSERT_TRUE(save_card_if_changed(f.context, 0, changed).ok());
  EXPECT_EQ(f.written, (std::vector<std::string>{"card-k7q2m9xa.md"}));
  EXPECT_TRUE(f.context.changed_files);
  EXPECT_EQ(f.context.cards[0].card.note, "After");
  EXPECT_EQ(testing::read_file(f.context.cards_folder / "card-k7q2m9xa.md"), write_card_file(changed));

  // Saving replaces an existing file and doesn't create one. Otherwise a card deleted while the
  // sync runs would come back.
  std::filesystem::remove(f.context.cards_folder / "card-k7q2m9xa.md");
  changed.note = "Again";
  auto gone = save_card_if_changed(f.context, 0, changed);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(to_sync_error(gone.error()).message,
            "Vask couldn't save the synced cards: card-k7q2m9xa.md doesn't exist anymore.. Check that the folder is "
            "writable and sync again.");
  EXPECT_FALSE(std::filesystem::exists(f.context.cards_folder / "card-k7q2m9xa.md"));
}

TEST(SyncContext, SaveResultsWritesOnlyWhatIsDirtyThenTheState) {
  Fixture clean;
  clean.context.state.collection = "ABCD2345";
  ASSERT_TRUE(save_sync_results(clean.context).ok());
  // The state is written even when nothing is dirty. It goes to `.vask`, not to the cards folder,
  // and doesn't count as a changed file.
  EXPECT_EQ(clean.written, (std::vector<std::string>{"zotero.json"}));
  EXPECT_EQ(testing::read_file(clean.folder.path() / ".vask/zotero.json"),
            R"({"collection":"ABCD2345","version":0,"units":{},"told":[],"quota":{}})");
  EXPECT_FALSE(std::filesystem::exists(clean.context.cards_folder / "zotero.json"));
  EXPECT_FALSE(clean.context.changed_files);

  Fixture dirty;
  dirty.context.link.collection = "ABCD2345";
  dirty.context.layout_dirty = dirty.context.link_dirty = true;
  ASSERT_TRUE(save_sync_results(dirty.context).ok());
  // The link in the cards folder and the state in `.vask` share the name `zotero.json`, so it
  // appears twice: first the link, then the state.
  EXPECT_EQ(dirty.written, (std::vector<std::string>{"layout.json", "zotero.json", "zotero.json"}));
  EXPECT_TRUE(load_link(dirty.context.cards_folder).has_value());
  EXPECT_FALSE(dirty.context.layout_dirty || dirty.context.link_dirty);
  EXPECT_TRUE(dirty.context.changed_files);
}

// The order layout, link, state decides what is left after a failure. Flags are cleared one by one
// after each write, so the saved layout is not dirty any more while the link still is. The state
// isn't reached.
TEST(SyncContext, SaveResultsStopsAtTheFailedWriteAndKeepsItsFlag) {
  Fixture f;
  f.context.layout_dirty = f.context.link_dirty = true;
  f.folder.folder("research/zotero.json");  // a folder where the link file goes
  auto saved = save_sync_results(f.context);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(to_sync_error(saved.error()).kind, "other");
  EXPECT_TRUE(saved.error().detail.find("os error") != std::string::npos) << saved.error().detail;
  EXPECT_FALSE(f.context.layout_dirty);
  EXPECT_TRUE(f.context.link_dirty);
  EXPECT_FALSE(std::filesystem::exists(f.folder.path() / ".vask/zotero.json"));

  Fixture state;
  // With a plain file of that name the folder can't be made, so here the state itself is the write
  // that fails.
  state.folder.write(".vask");  // a file where the state folder goes
  auto failed = save_sync_results(state.context);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, SyncFailure::Kind::Save);
}

// A card's unit is stale when the card is gone. A note's unit is stale as well when the card is
// there but carries no child note: its text is blank, it goes up as a note itself, or it is a pdf
// card.
TEST(SyncContext, StaleUnitsAreRemovedCardsAndNotesNoLongerCarried) {
  Fixture f;
  f.load(card("linkcard", CardKind::link, "Kept note"));
  f.load(card("blanknot", CardKind::link, " \n\t "));
  f.load(card("notetype", CardKind::link, "Text", R"({"itemType":"note"})"));
  f.load(card("bookcard", CardKind::link, "Text", R"({"itemType":"book"})"));
  f.load(card("pdfcard1", CardKind::pdf, "Text"));
  // The id is the word `note` without a slash, so it must be read as a card's unit and not as the
  // note of some card.
  f.load(card("note", CardKind::note));
  for (const char* id : {"linkcard", "linkcard/note", "blanknot/note", "notetype/note", "bookcard/note",
                         "pdfcard1", "pdfcard1/note", "removed1", "removed1/note", "note"})
    f.context.state.units[id] = Unit{std::string("K-") + id, 4, {}, {}, {}, {}};

  std::vector<std::string> ids;
  for (const auto& [id, unit] : stale_units(f.context)) {
    ids.push_back(id);
    EXPECT_EQ(unit.key, "K-" + id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"blanknot/note", "notetype/note", "pdfcard1/note", "removed1",
                                           "removed1/note"}));
}

// A unit's id decides what is undone with it: for a card, the binding between card and key; for a
// note, the key stored in the card, while the card's own binding stays.
TEST(SyncContext, ForgettingAUnitDropsItsBindingOrItsNoteKey) {
  Fixture f;
  Card with_note = card("linkcard", CardKind::link, "");
  with_note.zotero_note = "NOTE1234";
  f.load(with_note);
  f.context.state.units["linkcard"] = Unit{"ITEM1234", 1, {}, {}, {}, {}};
  f.context.state.units["linkcard/note"] = Unit{"NOTE1234", 1, {}, {}, {}, {}};
  f.context.state.units["removed1"] = Unit{"GONE1234", 1, {}, {}, {}, {}};
  bind_card_item(f.context, "linkcard", "ITEM1234");
  bind_card_item(f.context, "removed1", "GONE1234");

  // No card with this id is loaded, so there is no file to save.
  ASSERT_TRUE(forget_unit(f.context, "removed1").ok());
  EXPECT_FALSE(f.context.item_to_card.contains("GONE1234"));
  EXPECT_TRUE(f.written.empty());

  ASSERT_TRUE(forget_unit(f.context, "linkcard/note").ok());
  EXPECT_EQ(f.context.state.units.size(), 1u);
  EXPECT_FALSE(f.context.cards[0].card.zotero_note.has_value());
  EXPECT_EQ(f.written, (std::vector<std::string>{"card-linkcard.md"}));
  EXPECT_TRUE(f.context.item_to_card.contains("ITEM1234"));
  // Read from disk again, because the card in memory wouldn't show whether the cleared key reached
  // the file.
  auto reread = parse_card_file(testing::read_file(f.context.cards_folder / "card-linkcard.md"));
  ASSERT_TRUE(reread.ok());
  EXPECT_FALSE(reread->zotero_note.has_value());
}

}  // namespace
}  // namespace vask::zotero
