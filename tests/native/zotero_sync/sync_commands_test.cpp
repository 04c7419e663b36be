// The link, sync and unlink commands against the stand-in web API, with a private keyring.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "apps/desktop/native/app/state_types.hpp"
#include "apps/desktop/native/research/space.hpp"
#include "apps/desktop/native/zotero_sync/keyring.hpp"
#include "apps/desktop/native/zotero_sync/sync_commands.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/keyring_session.hpp"
#include "tests/support/zotero_api.hpp"

namespace vask::app {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Doubled slashes, "." and a trailing slash don't change a key, but ".." stays a component of its
// own, so "/a/b/x/../research" and "/a/b/research" count as two folders.
TEST(ZoteroSyncBusySet, FoldersCompareComponentByComponent) {
  EXPECT_EQ(busy_key("/a/b/research"), busy_key("/a//b/./research/"));
  EXPECT_NE(busy_key("/a/b/research"), busy_key("/a/c/research"));
  EXPECT_NE(busy_key("/a/b/research"), busy_key("/a/b/x/../research"));
  ZoteroSyncStateRecord state;
  auto first = mark_sync_busy(state, "/p/research");
  ASSERT_TRUE(first);
  EXPECT_FALSE(mark_sync_busy(state, "/p/research/"));
  EXPECT_TRUE(mark_sync_busy(state, "/q/research"));
  // A mark holds its folder for as long as the object lives, so this one has to go before the same
  // folder can be marked again.
  first.reset();
  EXPECT_TRUE(mark_sync_busy(state, "/p/research/"));
}

TEST(ZoteroSyncBusySet, WaitingMarkStartsWhenTheHolderLetsGo) {
  ZoteroSyncStateRecord state;
  // On the heap, so that reset() can end the mark at a chosen moment while the other thread waits.
  auto held = std::make_unique<SyncBusyMark>(*mark_sync_busy(state, "/p/research"));
  auto waiting = std::async(std::launch::async, [&] { return wait_and_mark(state, "/p/research/"); });
  EXPECT_EQ(waiting.wait_for(150ms), std::future_status::timeout);
  held.reset();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  // Kept in a variable, since dropping the mark would free the folder before the next line finds
  // it taken.
  auto mark = waiting.get();
  EXPECT_FALSE(mark_sync_busy(state, "/p/research"));
}

// A typed name wins once its outer whitespace is trimmed. If nothing is left, the flag gives
// "Library"; without the flag the folder's last component is used, and "/", which has none, falls
// back to "Research".
TEST(ZoteroSubCollectionName, ChosenInOrder) {
  EXPECT_EQ(sub_collection_name("  Thesis \n", false, "/p/research"), "Thesis");
  EXPECT_EQ(sub_collection_name(" \t", true, "/home/Vask Library"), "Library");
  EXPECT_EQ(sub_collection_name("", false, "/p/research"), "research");
  EXPECT_EQ(sub_collection_name("", false, "/p/research/"), "research");
  EXPECT_EQ(sub_collection_name("", false, "/"), "Research");
}

// One session lasts for the whole process, so a key deleted by one test would be missing in the
// next if SetUp didn't store it anew.
testing::KeyringSession& keyring() {
  static testing::KeyringSession session;
  return session;
}

// Zotero marks a top-level collection with parentCollection false, not null; a nested one has its
// parent's key there.
json collection(const std::string& key, const std::string& name, json parent = false) {
  return {{"key", key}, {"version", 1}, {"data", {{"key", key}, {"name", name}, {"parentCollection", parent}}}};
}

class SyncCommands : public ::testing::Test {
 protected:
  SyncCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {}
  void SetUp() override {
    // A skip returns from SetUp at once and GoogleTest then leaves out the test body, so nothing
    // runs on a half-built fixture.
    if (!keyring().available()) GTEST_SKIP() << "no Secret Service here: " << keyring().why();
    settings_.base = server_.base();
    settings_.extra_ca_file = server_.ca_file();
    // Short, so that a request the server leaves hanging fails after 1.5 seconds. The busy and
    // disable tests fit their waits inside this time.
    settings_.whole_request = 1500ms;
    register_zotero_sync_commands(table_, settings_, ReferenceServices{});
    project_ = temp_.path() / "Paper";
    fs::create_directories(project_ / "research");
    cards_ = project_ / "research";
    store_key(true);
  }
  void store_key(bool present) {
    auto entry = zotero::zotero_key_entry();
    ASSERT_TRUE(entry);
    if (present)
      ASSERT_TRUE(entry->set_secret("test-key"));
    else
      (void)entry->delete_credential();
  }
  Answer call(std::string_view name, json args) {
    return testing::call_command(table_, app_, states_, name, std::move(args));
  }
  Answer sync(const std::string& root) { return call("zotero_sync", {{"root", root}, {"uploadFiles", false}}); }
  Answer enable(json library, std::string name = "") {
    return call("zotero_enable", {{"root", project_.string()}, {"library", library}, {"name", name}});
  }
  std::vector<json> posts() {
    std::vector<json> out;
    for (const auto& request : server_.log())
      if (request["method"] == "POST") out.push_back(json::parse(request["body"].get<std::string>()));
    return out;
  }
  void link_to(const std::string& collection, std::map<std::string, std::string> groups = {}) {
    ASSERT_TRUE(zotero::write_link(cards_, {{zotero::LibraryRef::Type::User, 1234}, collection, std::move(groups)}, {}));
  }

  testing::ZoteroApiServer server_;
  // Has to stand before app_, which is built from its path: members are initialised in the order
  // they are declared.
  testing::TempFolder temp_;
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
  zotero::ZoteroApiSettings settings_;
  fs::path project_, cards_;
};

const json kUser = {{"type", "user"}, {"id", 1234}};

TEST_F(SyncCommands, UnlinkedOrDamagedSpacesAreNotLinked) {
  EXPECT_EQ(call("zotero_space", {{"root", project_.string()}}).value, nullptr);
  EXPECT_EQ(sync(project_.string()).value["kind"], "notLinked");
  // A link file that doesn't parse counts as no link, not as a failure.
  std::ofstream(cards_ / "zotero.json") << "{ broken";
  EXPECT_EQ(call("zotero_space", {{"root", project_.string()}}).value, nullptr);
  EXPECT_EQ(sync(project_.string()).value["kind"], "notLinked");
}

TEST_F(SyncCommands, SyncWithoutAKeyAsksToConnect) {
  link_to("SPACE");
  store_key(false);
  EXPECT_EQ(sync(project_.string()).value,
            (json{{"kind", "auth"}, {"message", "Connect your Zotero account in Settings to sync."}, {"retryAfter", nullptr}}));
}

TEST_F(SyncCommands, ALinkedSpaceSyncsAndReportsDone) {
  // The collection named in the link has to be listed, or the round would end as missing. With no
  // items and no cards, the counts in the result stay 0.
  server_.library({{"version", 3}, {"collections", {collection("SPACE", "research")}}, {"items", json::array()}});
  link_to("SPACE");
  auto answer = sync(project_.string());
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  EXPECT_EQ(answer.value, (json{{"status", "done"},
                                {"result", {{"pulled", 0}, {"pushed", 0}, {"removed", 0}, {"changedFiles", false}, {"notices", json::array()}}}}));
  EXPECT_EQ(call("zotero_space", {{"root", project_.string()}}).value,
            (json{{"library", kUser}, {"collection", "SPACE"}, {"groups", json::object()}}));
}

TEST_F(SyncCommands, ASecondSyncOfTheSameLibraryWithATrailingSlashIsBusy) {
  const fs::path library = temp_.path() / "Vask Library";
  fs::create_directories(library);
  remember_library_folder(library);
  // For a library folder the link lies in the folder itself, not in a "research" folder below it
  // as in a project.
  ASSERT_TRUE(zotero::write_link(library, {{zotero::LibraryRef::Type::User, 1234}, "SPACE", {}}, {}));
  server_.script({{{"method", "GET"}, {"path", "/collections"}, {"hang", true}}});
  auto first = std::async(std::launch::async, [&] { return sync(library.string()); });
  // Gives the first sync time to take its mark and read the key, which is deleted next. Its
  // request then hangs, so it still holds the folder when the second sync asks.
  std::this_thread::sleep_for(300ms);
  store_key(false);  // busy comes before the key is read
  EXPECT_EQ(sync(library.string() + "/").value, (json{{"status", "busy"}}));
  // The first sync already had the key, so it ends at the time limit as offline. That frees the
  // folder, and the last call gets as far as the missing key.
  EXPECT_EQ(first.get().value["kind"], "offline");
  EXPECT_EQ(sync(library.string() + "/").value["kind"], "auth");
}

TEST_F(SyncCommands, EnableMakesVaskAndTheSubCollectionAndWritesALinkWithoutGroups) {
  // Two near misses: "vask" differs from "Vask" in case, and this "Thesis" has another parent.
  // Neither is taken, so both collections are posted, the parent first.
  server_.library({{"collections", {collection("L1", "vask"), collection("S0", "Thesis", "OTHER")}}});
  auto answer = enable(kUser, "  Thesis ");
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  const auto made = posts();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0], json::parse(R"([{"name":"Vask","parentCollection":false}])"));
  EXPECT_EQ(made[1][0]["name"], "Thesis");
  EXPECT_NE(made[1][0]["parentCollection"], "OTHER");
  EXPECT_EQ(answer.value["status"], "done");
  EXPECT_EQ(answer.value["result"]["groups"], json::object());
  EXPECT_EQ(zotero::load_link(cards_)->collection, answer.value["result"]["collection"]);
}

TEST_F(SyncCommands, EnableReusesALiveLinkAndReplacesOneToAnotherLibrary) {
  server_.library({{"collections", {collection("V1", "Vask"), collection("V2", "Vask"), collection("S1", "research", "V1")}}});
  link_to("S1", {{"g1", "G1"}});
  // S1 is still listed, so the link comes back as it was. The groups show it: a newly made link
  // would have none.
  auto same = enable(kUser);
  EXPECT_EQ(same.value["result"], (json{{"library", kUser}, {"collection", "S1"}, {"groups", {{"g1", "G1"}}}}));
  EXPECT_TRUE(posts().empty());
  // In another library the same listing answers; the first "Vask" and its "research" are found.
  auto other = enable({{"id", 77}, {"type", "group"}, {"extra", true}});
  ASSERT_EQ(other.kind, Answer::Kind::json) << other.value.dump();
  // Only type and id are kept of the library asked for, so "extra" is gone, and the groups of the
  // old library don't carry over.
  EXPECT_EQ(other.value["result"], (json{{"library", {{"type", "group"}, {"id", 77}}}, {"collection", "S1"}, {"groups", json::object()}}));
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(zotero::load_link(cards_)->library.id, 77u);
}

TEST_F(SyncCommands, EnableRefusesABadLibraryBeforeAnyWork) {
  for (const json library : {json{{"type", "team"}, {"id", 1}}, json{{"type", "user"}}, json("user")}) {
    auto answer = enable(library);
    ASSERT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_TRUE(answer.value.is_string()) << answer.value.dump();
  }
  EXPECT_TRUE(server_.log().empty());
}

TEST_F(SyncCommands, DisableWaitsForARunningSyncThenRemovesLinkAndState) {
  link_to("SPACE");
  fs::create_directories(project_ / ".vask");
  std::ofstream(project_ / ".vask" / "zotero.json") << "{}";
  server_.script({{{"method", "GET"}, {"path", "/collections"}, {"hang", true}}});
  auto running = std::async(std::launch::async, [&] { return sync(project_.string()); });
  std::this_thread::sleep_for(300ms);
  auto disabled = std::async(std::launch::async, [&] { return call("zotero_disable", {{"root", project_.string()}}); });
  // The sync began about 300 ms ago and may hang for 1500 ms, so it is still running when this 500
  // ms wait ends.
  EXPECT_EQ(disabled.wait_for(500ms), std::future_status::timeout);
  EXPECT_TRUE(fs::exists(cards_ / "zotero.json"));
  running.get();
  EXPECT_EQ(disabled.get().value, nullptr);
  EXPECT_FALSE(fs::exists(cards_ / "zotero.json"));
  EXPECT_FALSE(fs::exists(project_ / ".vask" / "zotero.json"));
  // Turning sync off twice is no error: with both files gone the answer is null again.
  EXPECT_EQ(call("zotero_disable", {{"root", project_.string()}}).value, nullptr);
}

TEST_F(SyncCommands, DisableStopsAtALinkItCantRemove) {
  // A folder with something in it stands where the link file belongs, which makes the removal
  // fail.
  fs::create_directories(cards_ / "zotero.json" / "inside");
  fs::create_directories(project_ / ".vask");
  std::ofstream(project_ / ".vask" / "zotero.json") << "{}";
  auto answer = call("zotero_disable", {{"root", project_.string()}});
  ASSERT_EQ(answer.kind, Answer::Kind::failure);
  EXPECT_TRUE(answer.value.get<std::string>().starts_with("Couldn't turn off Zotero sync: ")) << answer.value;
  EXPECT_EQ(answer.value.get<std::string>().find(cards_.string()), std::string::npos);
  // The link is removed first, so a failure there leaves the sync state in place beside it.
  EXPECT_TRUE(fs::exists(project_ / ".vask" / "zotero.json"));
}

}  // namespace
}  // namespace vask::app
