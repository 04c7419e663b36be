/*
 * Runs whole syncs between a folder of card files and a Zotero library held in memory, then checks
 * the files, the library, the saved state and the log of requests. The tests put cards into a
 * Space, add items to its FakeLibrary, sync, change one side or both and sync again. The library's
 * version number drives this: a sync lists what is newer than the version in the saved state, so a
 * held version makes the same changes appear again. Several tests sync once more and expect
 * nothing to happen, which shows that both sides agree. The batch tests break a push off by an
 * exception, a kill or a blocked file and check what the next sync sends.
 */
#include "core/zotero/sync_round.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "core/research/card_file.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::zotero {
namespace {

using json = nlohmann::json;
using vask::testing::TempFolder;
namespace fs = std::filesystem;

// A Zotero library in memory: every write gives the library a new version, items carry their
// data as the web API does, and conflicts, failures and downloads can be scripted.
class FakeLibrary : public ZoteroRemote {
 public:
  // Rises by one with each added, changed or removed item and each new collection. An item keeps
  // the number of its last change, and the listings compare against that.
  std::uint64_t version = 10;
  std::map<std::string, RemoteItem> items;
  std::map<std::string, std::uint64_t> deleted;  // key → version it was deleted at
  std::vector<RemoteCollection> collections{{"SPACE", "Space", std::nullopt, 1}};
  std::map<std::string, std::string> files;  // key → bytes; missing ones answer unexpectedly
  // Keys whose updates are answered with a conflict whatever version is sent. Only write_items
  // looks here; trash_item goes by the versions alone.
  std::set<std::string> conflict_always;
  // Applies to new items only, since write_items looks here after it has dealt with the objects
  // that carry a key.
  std::map<std::string, std::string> refuse;  // text in the sent object → message
  std::vector<std::size_t> write_sizes;
  std::vector<std::string> log;
  // Shared by new items and new collections, so a number is not given out twice.
  int made = 0;
  std::function<void()> before_write;  // called before each write request is answered

  // Writes key and version into the data too, because the JSON and the RemoteItem around it must
  // name the same ones.
  std::string add(std::string key, json data) {
    data["key"] = key;
    data["version"] = ++version;
    // The old default date keeps an item from counting as the later edit unless a test gives it a
    // date of its own.
    if (!data.contains("dateModified")) data["dateModified"] = "2000-01-01T00:00:00Z";
    items[key] = {key, version, data};
    return key;
  }
  // Merges at the top level only: a patch with `collections` replaces the whole list, which is how
  // a test moves an item out of the space.
  void change(const std::string& key, const json& patch) {
    auto& item = items.at(key);
    item.data.update(patch);
    item.version = ++version;
    item.data["version"] = version;
  }
  // Deletes for good: the item is gone and its key shows up in the deletion list. Trashing is
  // different, as it keeps the item and sets `deleted` in its data.
  void remove(const std::string& key) {
    items.erase(key);
    deleted[key] = ++version;
  }

  RemoteResult<ChangedItems> list_changed_items(std::uint64_t since) override {
    log.push_back("changed");
    // Carries the library's version even when no item is listed.
    ChangedItems out{{}, version};
    for (const auto& [key, item] : items)
      if (item.version > since) out.items.push_back(item);
    return out;
  }
  RemoteResult<std::vector<std::string>> list_deleted_items(std::uint64_t since) override {
    log.push_back("deleted");
    std::vector<std::string> out;
    for (const auto& [key, at] : deleted)
      if (at > since) out.push_back(key);
    return out;
  }
  RemoteResult<std::vector<RemoteItem>> fetch_items(const std::vector<std::string>& keys) override {
    log.push_back("fetch");
    std::vector<RemoteItem> out;
    // A key the library doesn't hold is left out of the answer without an error, so the caller has
    // to notice the gap.
    for (const auto& key : keys)
      if (auto found = items.find(key); found != items.end()) out.push_back(found->second);
    return out;
  }
  RemoteResult<std::vector<RemoteCollection>> list_collections() override {
    log.push_back("collections");
    return collections;
  }
  RemoteResult<RemoteCollection> create_collection(const std::string& name,
                                                   const std::optional<std::string>& parent) override {
    log.push_back("create " + name);
    RemoteCollection made_collection{"COL" + std::to_string(++made), name, parent, ++version};
    collections.push_back(made_collection);
    return made_collection;
  }
  // Gives one outcome per object, in the order sent. An object with a key is an update, one
  // without a key is a new item, and a conflict or refusal affects that object alone while the
  // rest of the batch goes on.
  RemoteResult<std::vector<WriteOutcome>> write_items(const std::vector<json>& objects) override {
    if (before_write) before_write();
    log.push_back("write");
    write_sizes.push_back(objects.size());
    std::vector<WriteOutcome> out;
    for (auto object : objects) {
      const std::string text = object.dump();
      if (object.contains("key")) {
        const std::string key = object["key"];
        auto found = items.find(key);
        // An item that is gone conflicts like one that is too new. With the item at version 12, an
        // object sent with 11 conflicts and one sent with 12 is saved.
        if (conflict_always.contains(key) || found == items.end() || found->second.version > object["version"]) {
          out.push_back(WriteOutcome::conflict());
          continue;
        }
        object.erase("version");
        change(key, object);
        out.push_back(WriteOutcome::saved(items.at(key)));
        continue;
      }
      if (auto message = std::find_if(refuse.begin(), refuse.end(),
                                      [&](const auto& entry) { return text.find(entry.first) != std::string::npos; });
          message != refuse.end()) {
        out.push_back(WriteOutcome::failed(message->second));
        continue;
      }
      const std::string key = add("NEW" + std::to_string(++made), object);
      out.push_back(WriteOutcome::saved(items.at(key)));
    }
    return out;
  }
  // An item already gone counts as trashed. One that changed after version `at` conflicts and
  // stays as it is.
  RemoteResult<WriteOutcome> trash_item(const std::string& key, std::uint64_t at) override {
    log.push_back("trash " + key);
    auto found = items.find(key);
    if (found == items.end()) return WriteOutcome::saved({});
    if (found->second.version > at) return WriteOutcome::conflict();
    change(key, {{"deleted", 1}});
    return WriteOutcome::saved(items.at(key));
  }
  RemoteResult<std::string> download_file(const std::string& key) override {
    log.push_back("download " + key);
    if (auto found = files.find(key); found != files.end()) return found->second;
    return RemoteError::unexpected("the server answered 500");
  }
  // The answer to each upload until a test changes it. Uploading only adds a line to the log;
  // neither the item nor the library's version changes.
  UploadOutcome upload_answer = UploadOutcome::Uploaded;
  RemoteResult<UploadOutcome> upload_file(const std::string& key, const std::string& name, const std::string&,
                                          std::uint64_t) override {
    log.push_back("upload " + key + " " + name);
    return upload_answer;
  }
};

// A link card gets an address made from its id, so two cards don't share one by accident.
Card card(std::string id, CardKind kind, std::string title, std::string note = "") {
  Card out;
  out.id = std::move(id);
  out.kind = kind;
  out.title = std::move(title);
  out.note = std::move(note);
  out.created = "2026-01-01T00:00:00Z";
  if (kind == CardKind::link) out.url = "https://example.org/" + out.id;
  return out;
}

// Places the item in `SPACE`, the collection that the constructor of Space links the folder to.
json web_item(std::string title) {
  return {{"itemType", "webpage"}, {"title", std::move(title)}, {"collections", {"SPACE"}}};
}

// One research folder linked to one library. The constructor creates the cards folder and the link
// file but no state folder, so a test can tell whether a sync has written any state. The callback
// holds `this`, so a Space has to stay where it was built.
struct Space {
  TempFolder folder;
  ResearchSpace space{folder.path() / "research", folder.path() / ".vask", false};
  FakeLibrary zotero;
  SyncOptions options;
  std::vector<std::string> written;
  WrittenFileCallback on_written = [this](const fs::path& path, std::string_view) {
    written.push_back(path.filename().string());
  };

  Space() {
    fs::create_directories(space.cards_folder);
    EXPECT_TRUE(write_link(space.cards_folder, Link{{LibraryRef::Type::User, 1}, "SPACE", {}}, {}));
  }
  // Putting a card with the same id again overwrites its file, which is how tests edit one. Cards
  // pulled from Zotero may have other file names, so those are rewritten through `view.path`.
  fs::path put(const Card& c, const std::string& name = "") {
    const fs::path path = space.cards_folder / (name.empty() ? "card-" + c.id + ".md" : name);
    std::ofstream(path) << write_card_file(c);
    return path;
  }
  // Cleared first, so `written` holds the files of the latest sync only.
  Result<SyncReport, SyncFailure> sync() {
    written.clear();
    return sync_space(space, zotero, options, on_written);
  }
  // A failed sync fails the test but gives back an empty report, so the checks after it still run.
  SyncReport synced() {
    auto report = sync();
    EXPECT_TRUE(report) << (report ? "" : sync_failure_text(report.error()));
    return report ? *report : SyncReport{};
  }
  // Loads the folder from disk on each call, so the checks see what was really written.
  ResearchBoard board() { return *load_space(space); }
  std::optional<Card> find(const std::string& id) {
    for (auto& view : board().cards)
      if (view.card.id == id) return view.card;
    return std::nullopt;
  }
  std::optional<Card> titled(const std::string& title) {
    for (auto& view : board().cards)
      if (view.card.title == title) return view.card;
    return std::nullopt;
  }
  // Read from disk as well, for the collection `SPACE`.
  State state() { return read_sync_state(space.state_folder, "SPACE"); }
};

// The children stand before their parents here, so one pass down the list would miss D. X and Y
// form a tree of their own and must stay out. The result is sorted because its order is not
// promised.
TEST(SpaceCollections, TakesEveryDescendantWhateverTheListOrder) {
  const std::vector<RemoteCollection> listed{
      {"D", "d", "C", 1}, {"C", "c", "B", 1}, {"B", "b", "A", 1}, {"A", "a", std::nullopt, 1},
      {"Y", "y", "X", 1}, {"X", "x", std::nullopt, 1}};
  auto keys = space_collection_keys("A", listed);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "C", "D"}));
}

// The id is the tail of eight characters after a dash. A counter such as `-2` behind it is
// skipped, and `short` has only five.
TEST(CardIdOfFileName, ReadsTheIdTail) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"research/some-title-a1b2c3d4.md", "a1b2c3d4"},
      {"some-title-a1b2c3d4-2.md", "a1b2c3d4"},
      {"notes.md", ""},
      {"x-short.md", ""},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(card_id_of_file_name(name), id) << name;
}

TEST(SyncSpace, RefusesBeforeWritingAnything) {
  {
    Space s;
    fs::remove(s.space.cards_folder / "zotero.json");
    auto report = s.sync();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind, SyncFailure::Kind::NotLinked);
  }
  {
    Space s;
    s.put(card("a1111111", CardKind::link, "Kept"));
    // The linked collection is no longer listed. The sync must stop before it writes a file or
    // creates the state folder, and the card stays untouched.
    s.zotero.collections = {{"OTHER", "Other", std::nullopt, 1}};
    auto report = s.sync();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind, SyncFailure::Kind::CollectionMissing);
    EXPECT_TRUE(s.written.empty());
    EXPECT_FALSE(fs::exists(s.space.state_folder));
  }
}

TEST(SyncSpace, PrunesGroupsWhoseCollectionIsGone) {
  Space s;
  // g1 points to a collection that is listed and g2 to one that isn't, so only g1 may be left in
  // the link file.
  ASSERT_TRUE(write_link(s.space.cards_folder,
                         Link{{LibraryRef::Type::User, 1}, "SPACE", {{"g1", "SUB"}, {"g2", "GONE"}}}, {}));
  s.zotero.collections.push_back({"SUB", "Sub", "SPACE", 1});
  s.synced();
  EXPECT_EQ(load_link(s.space.cards_folder)->groups, (std::map<std::string, std::string>{{"g1", "SUB"}}));
}

// Six items are offered and four become cards: LOCAL points to a file on somebody's disk, and
// ELSEWHERE lies in another collection.
TEST(SyncRound, FirstSyncMakesCardsOfTheSpaceAndASecondSyncChangesNothing) {
  Space s;
  s.zotero.add("WEB", web_item("A page"));
  s.zotero.add("QUOTE", {{"itemType", "note"},
                         {"note", "<h1>Said</h1><blockquote><p>words</p></blockquote>"},
                         {"collections", {"SPACE"}}});
  s.zotero.add("LINKED", {{"itemType", "attachment"}, {"linkMode", "linked_url"}, {"title", "Linked"},
                          {"url", "https://example.org/l"}, {"collections", {"SPACE"}}});
  s.zotero.add("LOCAL", {{"itemType", "attachment"}, {"linkMode", "linked_file"}, {"title", "On disk"},
                         {"collections", {"SPACE"}}});
  s.zotero.add("PDF", {{"itemType", "attachment"}, {"linkMode", "imported_file"}, {"filename", "paper.pdf"},
                       {"md5", "m1"}, {"collections", {"SPACE"}}});
  s.zotero.files["PDF"] = "%PDF-1.4";
  s.zotero.add("ELSEWHERE", {{"itemType", "webpage"}, {"title", "Not ours"}, {"collections", {"OTHER"}}});

  const SyncReport first = s.synced();
  EXPECT_EQ(first.pulled, 4u);
  EXPECT_TRUE(first.changed_files);
  const auto board = s.board();
  ASSERT_EQ(board.cards.size(), 4u);
  EXPECT_EQ(s.titled("A page")->kind, CardKind::link);
  EXPECT_EQ(s.titled("Linked")->kind, CardKind::link);
  std::map<std::string, CardKind> by_key;
  for (const auto& view : board.cards) by_key[*view.card.zotero] = view.card.kind;
  EXPECT_EQ(by_key, (std::map<std::string, CardKind>{{"WEB", CardKind::link},
                                                      {"QUOTE", CardKind::quote},
                                                      {"LINKED", CardKind::link},
                                                      {"PDF", CardKind::pdf}}));
  for (const auto& view : board.cards)
    if (view.card.kind == CardKind::pdf) {
      // The downloaded file is named after the card's id and the item's file name.
      auto path = resolve_attachment_path(s.space.cards_folder, *view.card.file);
      ASSERT_TRUE(path);
      EXPECT_EQ(path->filename().string(), view.card.id + "-paper.pdf");
    }
  // New cards stand in a row, 248 apart: 24, 272, 520, 768. A set is compared because it doesn't
  // matter which card gets which place.
  std::set<std::pair<double, double>> positions;
  for (const auto& [id, position] : board.layout.cards) positions.insert({position.x, position.y});
  EXPECT_EQ(positions, (std::set<std::pair<double, double>>{{24, 24}, {272, 24}, {520, 24}, {768, 24}}));
  // The state must end at the library's own version, or the next sync would list the same items
  // again.
  EXPECT_EQ(s.state().version, s.zotero.version);

  s.zotero.log.clear();
  const SyncReport second = s.synced();
  EXPECT_EQ(second.pulled + second.pushed + second.removed, 0u);
  // A sync without changes asks three questions and no more: nothing is fetched, written or
  // downloaded.
  EXPECT_EQ(s.zotero.log, (std::vector<std::string>{"collections", "changed", "deleted"}));
}

TEST(SyncRound, AnEditAndARemovalOnEachSideEndInAgreement) {
  Space s;
  s.put(card("a1111111", CardKind::link, "Mine", "my note"));
  s.put(card("b2222222", CardKind::link, "Goes here"));
  s.zotero.add("THEIRS", web_item("Theirs"));
  s.zotero.add("DROPPED", web_item("Dropped there"));
  s.synced();
  // The local link card's note went up as a child note in a second pass.
  EXPECT_EQ(s.state().units.size(), 5u);
  // Four cards and the child note of the first make the five units. The note needs the second pass
  // because it hangs on its parent's key, which is known only once the item is saved.
  EXPECT_TRUE(s.find("a1111111")->zotero_note);

  const std::string mine = *s.find("a1111111")->zotero;
  s.zotero.change("THEIRS", {{"title", "Theirs, renamed"}});
  Card edited = *s.find("a1111111");
  edited.title = "Mine, renamed";
  s.put(edited);
  fs::remove(s.space.cards_folder / "card-b2222222.md");
  s.zotero.remove("DROPPED");
  // The card file is already gone, so the key can be found only in the saved state.
  const std::string goes_key = [&] {
    for (const auto& [id, unit] : s.state().units)
      if (id == "b2222222") return unit.key;
    return std::string();
  }();

  const SyncReport report = s.synced();
  // Counts the card that went because its item was deleted in Zotero. The card deleted here shows
  // up as a trashed item instead.
  EXPECT_EQ(report.removed, 1u);
  EXPECT_TRUE(s.titled("Theirs, renamed"));
  EXPECT_FALSE(s.titled("Dropped there"));
  EXPECT_EQ(s.zotero.items.at(mine).data["title"], "Mine, renamed");
  EXPECT_TRUE(is_trashed_item(s.zotero.items.at(goes_key).data));
  EXPECT_TRUE(report.notices.empty());

  const SyncReport after = s.synced();
  // All counts must be zero; otherwise one side would still be answering the other's last change.
  EXPECT_EQ(after.pulled + after.pushed + after.removed, 0u);
}

TEST(SyncRound, LostStateIsRepairedFromTheCardsKeys) {
  Space s;
  Card known = card("a1111111", CardKind::link, "Known");
  // The card names its item, but no state has been saved. The sync must join the two by this key
  // instead of making a second card for the item.
  known.zotero = s.zotero.add("KNOWN", web_item("Known"));
  Card gone = card("b2222222", CardKind::link, "Gone");
  gone.zotero = "GONE";
  s.put(known);
  s.put(gone);
  s.zotero.version = 50;  // the state starts from 0, so every item is listed anyway
  s.synced();
  EXPECT_EQ(s.board().cards.size(), 2u);
  EXPECT_EQ(s.state().units.at("a1111111").key, "KNOWN");
  // The item named by the card no longer exists: the card went up as a new item.
  const auto unit = s.state().units.at("b2222222");
  EXPECT_NE(unit.key, "GONE");
  // The new key has to replace `GONE` in the card file too, so that file and state name the same
  // item.
  EXPECT_EQ(s.find("b2222222")->zotero, unit.key);
}

// Three ways out of the space: MOVED leaves the collection, BOTH is changed and then deleted,
// EDITED is deleted while its card was edited here. The first two take their cards along; the
// local edit outweighs the deletion.
TEST(SyncRound, RemovalsFromZotero) {
  Space s;
  s.zotero.add("MOVED", web_item("Moved out"));
  s.zotero.add("BOTH", web_item("Changed and deleted"));
  s.zotero.add("EDITED", web_item("Edited here"));
  s.synced();
  ASSERT_EQ(s.board().cards.size(), 3u);
  Card edited = *s.titled("Edited here");
  edited.title = "Edited here, renamed";
  // The sync chose the file's name, so the path comes from the board.
  for (const auto& view : s.board().cards)
    if (view.card.id == edited.id) std::ofstream(s.space.cards_folder / view.path) << write_card_file(edited);
  s.zotero.change("MOVED", {{"collections", {"OTHER"}}});
  s.zotero.change("BOTH", {{"title", "Changed"}});
  s.zotero.remove("BOTH");
  s.zotero.remove("EDITED");

  const SyncReport report = s.synced();
  EXPECT_EQ(report.removed, 2u);
  ASSERT_EQ(s.board().cards.size(), 1u);
  const Card kept = s.board().cards[0].card;
  EXPECT_EQ(kept.title, "Edited here, renamed");
  EXPECT_EQ(report.notices, (std::vector<std::string>{
                                "“Edited here, renamed” was removed from Zotero, but it changed here since the last sync, so "
                                "Vask adds it to Zotero again."}));
  // Added again as a new item by the same round's push.
  ASSERT_TRUE(kept.zotero);
  EXPECT_NE(*kept.zotero, "EDITED");
  // The places of the two removed cards must leave the layout along with them.
  EXPECT_TRUE(s.board().layout.cards.size() == 1u);
}

TEST(SyncRound, EditsOnBothSidesAreDecidedByDateModified) {
  for (const bool zotero_later : {true, false}) {
    Space s;
    s.zotero.add("ITEM", web_item("Start"));
    s.synced();
    Card mine = *s.titled("Start");
    mine.title = "Local";
    for (const auto& view : s.board().cards) std::ofstream(s.space.cards_folder / view.path) << write_card_file(mine);
    // The year 2999 is later than the edit just made here and 2001 is earlier, so Zotero wins once
    // and the card wins once. In both cases the two sides must end with the same title.
    s.zotero.change("ITEM", {{"title", "Remote"},
                             {"dateModified", zotero_later ? "2999-01-01T00:00:00Z" : "2001-01-01T00:00:00Z"}});
    s.synced();
    const std::string expected = zotero_later ? "Remote" : "Local";
    EXPECT_EQ(s.find(mine.id)->title, expected) << zotero_later;
    EXPECT_EQ(s.zotero.items.at("ITEM").data["title"], expected) << zotero_later;
  }
}

TEST(SyncRound, TheFirstOfTwoUnknownChildNotesBecomesTheCardsNote) {
  Space s;
  s.zotero.add("PARENT", web_item("Parent"));
  s.synced();
  // Child notes have no collection of their own and belong to the space through their parent. N2
  // finds the place taken and becomes neither part of the note nor a card.
  s.zotero.add("N1", {{"itemType", "note"}, {"parentItem", "PARENT"}, {"note", "<p>first</p>"}});
  s.zotero.add("N2", {{"itemType", "note"}, {"parentItem", "PARENT"}, {"note", "<p>second</p>"}});
  s.synced();
  const Card parent = *s.titled("Parent");
  EXPECT_EQ(parent.zotero_note, "N1");
  EXPECT_EQ(parent.note, "first");
  EXPECT_EQ(s.board().cards.size(), 1u);
}

// A change in Zotero outweighs a removal here. The card returns under its old id with the new
// title, and the item isn't trashed.
TEST(SyncRound, ARemovedCardWhoseItemChangedComesBack) {
  Space s;
  s.zotero.add("ITEM", web_item("Start"));
  s.synced();
  const Card before = *s.titled("Start");
  for (const auto& view : s.board().cards) fs::remove(s.space.cards_folder / view.path);
  s.zotero.change("ITEM", {{"title", "Changed there"}});
  const SyncReport report = s.synced();
  const auto back = s.find(before.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "Changed there");
  EXPECT_EQ(report.notices, (std::vector<std::string>{
                                "“Changed there” changed in Zotero after you removed it here, so Vask brought it back."}));
  EXPECT_FALSE(is_trashed_item(s.zotero.items.at("ITEM").data));
}

TEST(SyncRound, AnUnreadableCardIsNotARemovedCard) {
  Space s;
  s.zotero.add("ITEM", web_item("Fragile"));
  s.synced();
  const auto view = s.board().cards.at(0);
  const fs::path path = s.space.cards_folder / view.path;
  // The file is still there but can't be parsed, so the board lists a problem and no card. To take
  // that for a removal would trash the item in Zotero.
  std::ofstream(path) << "---\nkind: [not a kind\n---\n";
  ASSERT_EQ(s.board().problems.size(), 1u);
  s.zotero.change("ITEM", {{"title", "Changed meanwhile"}});
  const std::uint64_t held_at = s.state().version;

  s.synced();
  EXPECT_FALSE(is_trashed_item(s.zotero.items.at("ITEM").data));
  EXPECT_EQ(s.board().cards.size(), 0u);  // no second card over the unreadable one
  // The version is held back so that the change to ITEM is listed again once the card can be read.
  // Had it moved on, the new title would not arrive below.
  EXPECT_EQ(s.state().version, held_at);

  std::ofstream(path) << write_card_file(view.card);
  s.synced();
  ASSERT_EQ(s.board().cards.size(), 1u);
  EXPECT_EQ(s.board().cards[0].card.title, "Changed meanwhile");
}

TEST(SyncRound, AChangedAttachmentFileIsDownloadedOnlyWhenUnchangedHere) {
  Space s;
  s.zotero.add("PDF", {{"itemType", "attachment"}, {"linkMode", "imported_file"}, {"filename", "paper.pdf"},
                       {"md5", "m1"}, {"collections", {"SPACE"}}});
  s.zotero.files["PDF"] = "old";
  s.synced();
  // Taken after the first sync, when the file holds `old` and the unit stands at `m1`.
  const Card pdf = s.board().cards.at(0).card;
  const fs::path file = *resolve_attachment_path(s.space.cards_folder, *pdf.file);

  // An unexpected answer: a notice, the version held, the same change listed next time.
  s.zotero.files.erase("PDF");
  s.zotero.change("PDF", {{"md5", "m2"}});
  const std::uint64_t before = s.state().version;
  auto report = s.synced();
  EXPECT_EQ(report.notices.size(), 1u);
  // Had the version moved on, the next listing would leave the item out and the new file would not
  // be fetched.
  EXPECT_EQ(s.state().version, before);

  s.zotero.files["PDF"] = "new";
  report = s.synced();
  EXPECT_TRUE(report.notices.empty());
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  // The new md5 is recorded together with the downloaded file, which marks that content as the one
  // both sides agree on.
  EXPECT_EQ(s.state().units.at(pdf.id).md5, "m2");

  // Changed here too: the local file stays.
  std::ofstream(file) << "mine, longer";
  // Now both sides differ from the content last agreed on, and the local text wins over the
  // download.
  s.zotero.files["PDF"] = "third";
  s.zotero.change("PDF", {{"md5", "m3"}});
  s.synced();
  std::ifstream again(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "mine, longer");
}

TEST(WriteItemBatches, SendsFiftyAtATimeAndSavesAfterEach) {
  Space s;
  for (int i = 0; i < 120; ++i) {
    char id[9];
    // Seven digits behind the `c` make an id of eight characters, such as `c0000007`, and with the
    // closing zero the nine bytes are full.
    std::snprintf(id, sizeof id, "c%07d", i);
    s.put(card(id, CardKind::note, "Card " + std::to_string(i)));
  }
  // The angle brackets of the surrounding tags are part of the match, so it hits Card 7 but not
  // Card 70 to 79.
  s.zotero.refuse[">Card 7<"] = "too long";
  const SyncReport report = s.synced();
  // The refused one is sent again by each later pass.
  EXPECT_EQ(s.zotero.write_sizes, (std::vector<std::size_t>{50, 50, 20, 1, 1, 1}));
  // Each batch is saved before the next is sent: the first with the whole state, the others
  // into the journal, which the whole state takes in after the last; the round saves twice more.
  EXPECT_EQ(std::count(s.written.begin(), s.written.end(), "zotero.journal"), 2);
  EXPECT_GE(std::count(s.written.begin(), s.written.end(), "zotero.json"), 2 + 2);
  // The whole state has taken the journal in, so the file must be gone at the end.
  EXPECT_FALSE(fs::exists(s.space.state_folder / kJournalFileName));
  EXPECT_EQ(report.pushed, 119u);
  // The card is refused four times in this sync but reported once, since equal notices aren't
  // repeated.
  EXPECT_EQ(report.notices, (std::vector<std::string>{"Zotero didn't accept “Card 7”: too long"}));
}

// Stands for the program dying just before it writes its n-th file.
struct Interrupted {};

// Replays the same push again and again, each time stopped before another file, and lets a second
// sync finish it.
TEST(WriteItemBatches, APushInterruptedAnywhereLosesNoCardAndResendsNoRecordedItem) {
  constexpr int kCards = 60;  // two batches
  const auto fill = [](Space& s) {
    for (int i = 0; i < kCards; ++i) {
      char id[9];
      std::snprintf(id, sizeof id, "c%07d", i);
      s.put(card(id, CardKind::note, "Card " + std::to_string(i)));
    }
  };
  std::vector<std::string> order;
  {
    // An undisturbed run comes first, to record which files are written in which order. The
    // stopping points are taken from it.
    Space whole;
    fill(whole);
    whole.synced();
    order = whole.written;
  }
  // At least one file per card plus the state is expected; with fewer, the points chosen below
  // would miss whole stages of the push.
  ASSERT_GT(order.size(), static_cast<std::size_t>(kCards));
  // Every point where the kind of file written changes, and one inside each run of card files.
  std::set<std::size_t> stops{0, order.size() - 1};
  // Takes the place on either side of each change. If place 50 is a card file and 51 is
  // `zotero.json`, both become stopping points.
  for (std::size_t at = 1; at < order.size(); ++at)
    if ((order[at] == "zotero.json") != (order[at - 1] == "zotero.json")) stops.insert({at - 1, at});
  // Walks the runs between two `zotero.json` entries and takes the middle of each with more than
  // two files. A run from 1 up to 61 gives 1 + 60 / 2 = 31. The loop goes one step past the end to
  // close the last run.
  for (std::size_t at = 0, run = 0; at <= order.size(); ++at) {
    if (at < order.size() && order[at] != "zotero.json") continue;
    if (at - run > 2) stops.insert(run + (at - run) / 2);
    run = at + 1;
  }
  for (const std::size_t stop : stops) {
    SCOPED_TRACE("interrupted before file " + std::to_string(stop) + ", " + order[stop]);
    Space s;
    fill(s);
    std::size_t count = 0;
    const WrittenFileCallback dying = [&](const fs::path&, std::string_view) {
      // Counts from 0, so a stop of 0 throws at the first file. The exception has to travel out
      // through sync_space, which the check below relies on.
      if (count++ == stop) throw Interrupted{};
    };
    EXPECT_THROW((void)sync_space(s.space, s.zotero, s.options, dying), Interrupted);
    // Stopped between Zotero's answer and the save of its batch, nothing here knows the new
    // items yet: the next sync meets them as new, and only no card may be lost.
    const bool unrecorded = s.zotero.items.size() > s.state().units.size();
    s.synced();
    const auto cards = s.board().cards;
    std::set<std::string> ids, keys;
    for (const auto& view : cards) {
      ids.insert(view.card.id);
      if (view.card.zotero) keys.insert(*view.card.zotero);
    }
    // Holds for each stopping point: whatever the interruption hit, all 60 cards are still there
    // after the next sync.
    for (int i = 0; i < kCards; ++i) {
      char id[9];
      std::snprintf(id, sizeof id, "c%07d", i);
      EXPECT_TRUE(ids.contains(id)) << id;
    }
    // Items that no file here knew about come back as cards of their own, so exact counts can be
    // asked only when each saved item was recorded.
    if (unrecorded) continue;
    EXPECT_EQ(cards.size(), static_cast<std::size_t>(kCards));
    EXPECT_EQ(keys.size(), cards.size());
    EXPECT_EQ(s.zotero.items.size(), cards.size());
  }
}

// The program killed between two batches (SIGKILL in a child process, so nothing unwinds), as
// the fourth request goes out while the third batch's record may still be flushing: what
// Zotero saved is in the whole state (first batch) or the journal (later ones), and the next
// sync sends only the rest. A journal whose last record was cut short by the kill keeps
// its whole records.
TEST(WriteItemBatches, AKillBetweenBatchesLosesNoBatchAndSendsNoneTwice) {
  constexpr int kCards = 200;  // four batches
  for (const bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "a torn last record" : "whole records");
    Space s;
    for (int i = 0; i < kCards; ++i) {
      char id[9];
      std::snprintf(id, sizeof id, "c%07d", i);
      s.put(card(id, CardKind::note, "Card " + std::to_string(i)));
    }
    // The child keeps the library it wrote to in a file, for the parent to go on with.
    const fs::path sent = s.folder.path() / "sent.json";
    // The child works on its own copy of memory, so what it does to `s.zotero` doesn't reach the
    // parent. Only the files in the folder are shared.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int requests = 0;
      s.zotero.before_write = [&] {
        // Three requests pass. The hook runs before the fourth is answered, so the library holds 3
        // × 50 = 150 items at the kill.
        if (++requests < 4) return;
        json items = json::array();
        for (const auto& [key, item] : s.zotero.items) items.push_back({key, item.version, item.data});
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the kill.
        std::ofstream(sent) << json{{"made", s.zotero.made}, {"items", items}}.dump();
        ::kill(::getpid(), SIGKILL);
      };
      (void)sync_space(s.space, s.zotero, s.options, {});
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have died by the signal. A normal exit with 1 would mean that the sync ended
    // before a fourth request.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::ifstream in(sent);
    const json library = json::parse(in);
    // Carries on the numbering; from 0 again, new items would overwrite the ones just read.
    s.zotero.made = library["made"];
    for (const auto& entry : library["items"]) {
      const std::string key = entry[0];
      s.zotero.items[key] = {key, entry[1], entry[2]};
      // Raised to the newest item's version, because items written from now on must be newer than
      // those already there.
      s.zotero.version = std::max<std::uint64_t>(s.zotero.version, entry[1]);
    }
    ASSERT_EQ(s.zotero.items.size(), 150u);
    const fs::path journal = s.space.state_folder / kJournalFileName;
    ASSERT_TRUE(fs::exists(journal));
    // The first 50 are in the whole state, the other 100 in the journal.
    std::size_t recorded = 150;
    if (torn) {
      // The last record (the third batch's) loses its end, as a kill inside the append leaves it.
      std::ifstream bytes(journal, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(bytes)), {});
      // `rfind` plus one is the end of the last whole line. Forty bytes less cuts into that
      // record, so the third batch is lost and 50 + 50 stay recorded.
      fs::resize_file(journal, text.rfind('\n') + 1 - 40);
      recorded = 100;
    }
    // Reading the state takes the journal in as well, so this counts the whole records of both
    // files.
    EXPECT_EQ(s.state().units.size(), recorded);

    s.synced();
    EXPECT_FALSE(fs::exists(journal));
    // Only what no record holds is sent again: the fourth batch, and a torn record's batch,
    // which Zotero then holds twice; its first copies come back as cards of their own.
    const std::size_t twice = 150 - recorded;
    // With whole records this is 200. With the torn one it is 250, as the third batch is there
    // twice.
    EXPECT_EQ(s.zotero.items.size(), kCards + twice);
    std::size_t written = 0;
    for (const std::size_t size : s.zotero.write_sizes) written += size;
    // Counts only what the parent sent, since the child's list went with it: 50 objects with whole
    // records, 100 with the torn one.
    EXPECT_EQ(written, kCards - recorded);
    std::set<std::string> keys;
    const auto cards = s.board().cards;
    for (const auto& view : cards) {
      ASSERT_TRUE(view.card.zotero) << view.card.id;
      keys.insert(*view.card.zotero);
    }
    EXPECT_EQ(cards.size(), kCards + twice);
    EXPECT_EQ(keys.size(), cards.size());
    EXPECT_EQ(s.state().units.size(), cards.size());
  }
}

// The card files of a push are written behind its batches; when they can't be (here a folder
// stands at one card's temporary, from the second batch on), the sync fails with that, but
// every item Zotero saved is in the state or its journal: the next sync sends none again and
// puts every key into its card.
TEST(WriteItemBatches, CardFilesThatFailBehindTheBatchesTakeTheirKeysAtTheNextSync) {
  constexpr int kCards = 150;  // three batches
  Space s;
  for (int i = 0; i < kCards; ++i) {
    char id[9];
    std::snprintf(id, sizeof id, "c%07d", i);
    s.put(card(id, CardKind::note, "Card " + std::to_string(i)));
  }
  // Ids count from 0, so c0000070 belongs to the second batch, which holds 50 to 99.
  const fs::path blocker = s.space.cards_folder / ".card-c0000070.md.saving";
  fs::create_directories(blocker);
  const auto failed = s.sync();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SyncFailure::Kind::Save);
  EXPECT_EQ(s.zotero.items.size(), static_cast<std::size_t>(kCards));
  EXPECT_EQ(s.state().units.size(), static_cast<std::size_t>(kCards));
  // The last card's file has no key although its unit is in the state: writing card files stopped,
  // while the batches went on.
  EXPECT_FALSE(s.find("c0000149")->zotero);

  fs::remove(blocker);
  s.zotero.write_sizes.clear();
  s.synced();
  // The keys come from the saved state, so the cards are completed without a single write request.
  EXPECT_TRUE(s.zotero.write_sizes.empty());
  EXPECT_EQ(s.zotero.items.size(), static_cast<std::size_t>(kCards));
  std::set<std::string> keys;
  for (const auto& view : s.board().cards) {
    ASSERT_TRUE(view.card.zotero) << view.card.id;
    // Each key must name an item that exists, and the set below shows that no two cards got the
    // same one.
    EXPECT_TRUE(s.zotero.items.contains(*view.card.zotero)) << view.card.id;
    keys.insert(*view.card.zotero);
  }
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kCards));
  EXPECT_FALSE(fs::exists(s.space.state_folder / kJournalFileName));
}

TEST(WriteItemBatches, AConflictIsTakenInOnceThenReported) {
  Space s;
  s.zotero.add("ONE", web_item("One"));
  s.zotero.add("TWO", web_item("Two"));
  s.synced();
  for (const auto& view : s.board().cards) {
    Card edited = view.card;
    edited.title = *edited.title + " edited";
    std::ofstream(s.space.cards_folder / view.path) << write_card_file(edited);
  }
  // ONE conflicts again after it has been taken in, so the sync gives up on it with a notice
  // instead of trying forever. TWO is written all the same.
  s.zotero.conflict_always = {"ONE"};
  const SyncReport report = s.synced();
  EXPECT_EQ(report.notices, (std::vector<std::string>{
                                "“One edited” changed in Zotero while Vask was syncing. Vask syncs it again next time."}));
  EXPECT_EQ(s.zotero.items.at("TWO").data["title"], "Two edited");
  EXPECT_EQ(s.zotero.items.at("ONE").data["title"], "One");
}

// Upper and lower case make no difference, and only the part after the last dot counts:
// `archive.tar.gz` goes by `gz`. An unknown or missing extension gives the general type.
TEST(ContentType, ByTheLastExtension) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"scan.PDF", "application/pdf"}, {"notes.md", "text/plain"}, {"photo.JpEg", "image/jpeg"},
      {"archive.tar.gz", "application/octet-stream"}, {"README", "application/octet-stream"}};
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for_name(name), type) << name;
}

// Adds a pdf card with a file on disk and a clock that the tests move. The base class is built
// first, so its folder is there when `file` takes its path from it. The card isn't put into the
// folder yet, which lets a test change it before the first sync.
struct AttachmentSpace : Space {
  Card pdf = card("p1111111", CardKind::pdf, "Paper");
  fs::path file = space.cards_folder / "files" / "p1111111-paper.pdf";
  std::uint64_t now = 1'000'000;
  AttachmentSpace() {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "%PDF";
    pdf.file = "files/p1111111-paper.pdf";
    // Reads `now` at each call, so a test can let time pass by changing the number.
    options.now_seconds = [this] { return now; };
  }
  // Matches the beginning of the log lines: `upload` counts all uploads, while a longer prefix
  // picks out one item and file name.
  std::size_t count(const std::string& prefix) {
    return std::count_if(zotero.log.begin(), zotero.log.end(), [&](const auto& l) { return l.starts_with(prefix); });
  }
};

TEST(Attachments, HeldBackWithoutUploadsOrWebAddressThenLinked) {
  AttachmentSpace s;
  s.put(s.pdf);
  const std::string notice =
      "“Paper” isn't in Zotero yet because file uploads are off and it has no web address. Turn on file uploads in "
      "Settings to add it.";
  EXPECT_EQ(s.synced().notices, std::vector<std::string>{notice});
  // The card is still held back, but the state remembers that the notice was given.
  EXPECT_TRUE(s.synced().notices.empty());
  EXPECT_EQ(s.count("write"), 0u);
  Card with_url = s.pdf;
  with_url.url = "https://example.org/paper.pdf";
  s.put(with_url);
  s.synced();
  // The entry is cleared once the card has gone up, so the notice could be given again if the card
  // were ever held back later.
  EXPECT_FALSE(s.state().told.contains(s.pdf.id));
  const auto key = s.state().units.at(s.pdf.id).key;
  EXPECT_EQ(s.zotero.items.at(key).data["linkMode"], "linked_url");
  EXPECT_EQ(s.count("upload"), 0u);
}

TEST(Attachments, UploadedOnceAndRenewedWhenTheFileChanges) {
  AttachmentSpace s;
  s.options.upload_files = true;
  s.put(s.pdf);
  s.synced();
  const auto key = s.state().units.at(s.pdf.id).key;
  EXPECT_EQ(s.zotero.items.at(key).data["contentType"], "application/pdf");
  // The id in front of the local name `p1111111-paper.pdf` is not sent along.
  EXPECT_EQ(s.zotero.items.at(key).data["filename"], "paper.pdf");
  EXPECT_EQ(s.count("upload " + key + " paper.pdf"), 1u);
  s.synced();
  EXPECT_EQ(s.count("upload"), 1u);
  // The new content also has another length, and that must lead to a second upload for the same
  // card.
  std::ofstream(s.file) << "%PDF, longer now";
  s.synced();
  EXPECT_EQ(s.count("upload"), 2u);
}

TEST(Attachments, StorageFull) {
  {  // No web address: not offered again for a day.
    AttachmentSpace s;
    s.options.upload_files = true;
    s.zotero.upload_answer = UploadOutcome::StorageFull;
    s.put(s.pdf);
    EXPECT_EQ(s.synced().notices,
              std::vector<std::string>{"Your Zotero storage is full, so the file for “Paper” wasn't uploaded. Free up "
                                       "space in Zotero, or turn off file uploads in Settings."});
    // One second short of a day, which has 86400 seconds: the file isn't offered yet. The single
    // second added below makes the day full.
    s.now += 86399;
    s.synced();
    EXPECT_EQ(s.count("upload"), 1u);
    s.now += 1;
    s.zotero.upload_answer = UploadOutcome::Uploaded;
    s.synced();
    EXPECT_EQ(s.count("upload"), 2u);
    // After the upload succeeds, the mark that held the file back must be gone from the state.
    EXPECT_TRUE(s.state().quota.empty());
  }
  {  // With one: the imported item goes to the trash and the card goes up as a link.
    AttachmentSpace s;
    s.options.upload_files = true;
    s.zotero.upload_answer = UploadOutcome::StorageFull;
    s.pdf.url = "https://example.org/paper.pdf";
    s.put(s.pdf);
    const SyncReport report = s.synced();
    EXPECT_EQ(report.notices,
              std::vector<std::string>{"Your Zotero storage is full, so “Paper” links to its web address in Zotero "
                                       "instead of keeping a copy of the file."});
    // The unit now holds the key of the link item, and the card file must name the same one, not
    // the trashed import.
    const auto key = s.state().units.at(s.pdf.id).key;
    EXPECT_EQ(s.zotero.items.at(key).data["linkMode"], "linked_url");
    EXPECT_EQ(s.find(s.pdf.id)->zotero, key);
    EXPECT_EQ(s.count("trash"), 1u);
  }
}

TEST(SyncRound, ADoiLinkCardGoesUpAsAnArticle) {
  Space s;
  Card doi = card("d1111111", CardKind::link, "");
  // The title must be missing for the lookup to fill it, since a title already on the card is
  // kept.
  doi.title.reset();
  doi.url = "https://doi.org/10.1/a";
  s.put(doi);
  s.options.lookup = [](const std::string&) -> std::optional<std::string> {
    return "@article{k, title={Found}, journal={J}, year={2021}}";
  };
  s.synced();
  const auto key = s.state().units.at(doi.id).key;
  EXPECT_EQ(s.zotero.items.at(key).data["itemType"], "journalArticle");
  EXPECT_EQ(s.find(doi.id)->title, "Found");
  // The looked-up title and fields are stored in the card, so card and item agree and the next
  // sync has nothing to send.
  EXPECT_EQ(s.synced().pushed, 0u);
}

TEST(TrashRemovedCards, TrashesItemAndNoteAndForgetsWhatZoteroTrashedMeanwhile) {
  Space s;
  s.put(card("a1111111", CardKind::link, "With note", "a note"));
  s.put(card("b2222222", CardKind::link, "Trashed there too"));
  s.synced();
  // Copied now, because the keys are needed after the sync has emptied the state.
  const auto units = s.state().units;
  ASSERT_EQ(units.size(), 3u);
  fs::remove(s.space.cards_folder / "card-a1111111.md");
  fs::remove(s.space.cards_folder / "card-b2222222.md");
  // Trashed in Zotero after this sync's listing: the trash request conflicts.
  s.zotero.conflict_always.clear();
  const std::string other = units.at("b2222222").key;
  s.zotero.change(other, {{"deleted", 1}});
  s.zotero.items.at(other).version = 1000;  // newer than what the listing said
  // The library's version must not be lower than that of its newest item, which was just set by
  // hand.
  s.zotero.version = 1000;
  const SyncReport report = s.synced();
  EXPECT_EQ(report.pushed, 2u);
  EXPECT_TRUE(s.board().cards.empty());
  // All three units have to go, or later syncs would try to trash the same items again.
  EXPECT_TRUE(s.state().units.empty());
  EXPECT_TRUE(is_trashed_item(s.zotero.items.at(units.at("a1111111").key).data));
  EXPECT_TRUE(is_trashed_item(s.zotero.items.at(units.at("a1111111/note").key).data));
}

}  // namespace
}  // namespace vask::zotero
