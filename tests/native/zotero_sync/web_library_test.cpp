/*
 * Drives ZoteroWebLibrary against a ZoteroApiServer and checks both what it returns and the
 * requests it sent. One server instance serves the whole run and is reset before each test. A test
 * gives it a library to answer from, or scripts answers for paths matched by pattern; a script
 * entry is used up by one request, and requests that match no entry go to the library.
 * server().log() holds the requests in order until the next reset, so it has to be read before
 * that.
 */
#include "apps/desktop/native/zotero_sync/web_library.hpp"

#include <gtest/gtest.h>

#include "tests/support/zotero_api.hpp"

namespace vask::zotero {
namespace {

using nlohmann::json;
using testing::ZoteroApiServer;

// Built on the first call and kept for the whole run, so all clients share one address; a library
// made before server().reset() therefore still works after it.
ZoteroApiServer& server() {
  static ZoteroApiServer instance;
  return instance;
}

// Makes a fresh client on each call, pointed at the test server's address and CA file. The default
// ref gives paths under /users/1234, a Group ref such as 77 gives /groups/77.
ZoteroWebLibrary library(LibraryRef ref = {LibraryRef::Type::User, 1234}) {
  ZoteroApiSettings settings;
  settings.base = server().base();
  settings.extra_ca_file = server().ca_file();
  return ZoteroWebLibrary(new_web_client("test-key", settings), ref);
}

// Wraps an item as the API does: the key stands both outside and inside data, while the version is
// added only outside. data is taken by value, so the caller's object is not changed.
json item(const std::string& key, std::uint64_t version, json data = json::object()) {
  data["key"] = key;
  return {{"key", key}, {"version", version}, {"data", data}};
}

// Pads to an eight-character key: 10 becomes K0000010. i may have at most seven digits, since 7 -
// out.size() is unsigned and would wrap to a huge count.
std::string key_of(int i) {
  std::string out = std::to_string(i);
  return "K" + std::string(7 - out.size(), '0') + out;
}

std::string text(const RemoteError& error) { return remote_error_text(error); }

// The requests of the log, as "METHOD url".
std::vector<std::string> requests() {
  std::vector<std::string> out;
  for (const auto& entry : server().log()) out.push_back(entry["method"].get<std::string>() + " " + entry["url"].get<std::string>());
  return out;
}

class WebLibrary : public ::testing::Test {
 protected:
  // Tests read the log by index and compare whole request lists, so requests left over from the
  // previous test would break them.
  void SetUp() override { server().reset(); }
};

// Versions run from 10 to 239 and since=19 asks for those above 19, which leaves 230 - 10 = 220
// items, the first at i = 10. They fill pages of 100, 100 and 20. The version returned is the
// library's 300, not the highest item's 239.
TEST_F(WebLibrary, ListsChangedItemsOverPagesWithTheLibraryVersion) {
  json items = json::array();
  for (int i = 0; i < 230; ++i) items.push_back(item(key_of(i), 10 + i));
  server().library({{"version", 300}, {"items", items}});
  auto lib = library({LibraryRef::Type::Group, 77});
  auto changed = lib.list_changed_items(19);
  ASSERT_TRUE(changed.ok()) << text(changed.error());
  EXPECT_EQ(changed->version, 300u);
  ASSERT_EQ(changed->items.size(), 220u);
  EXPECT_EQ(changed->items.front().key, key_of(10));
  EXPECT_EQ(changed->items.front().data["key"], key_of(10));
  EXPECT_EQ(requests(), (std::vector<std::string>{
                            "GET /groups/77/items?since=19&format=json&includeTrashed=1&limit=100&start=0",
                            "GET /groups/77/items?since=19&format=json&includeTrashed=1&limit=100&start=100",
                            "GET /groups/77/items?since=19&format=json&includeTrashed=1&limit=100&start=200"}));

  // The answer carries no version header, so the since value 5 comes back as the version. Entries
  // without a version or a key are left out instead of failing the list.
  server().script({{{"path", "/items\\?since=5"}, {"body", R"([{"key":"A","version":6},{"key":"B"},{"version":3}])"}}});
  auto unversioned = lib.list_changed_items(5);
  ASSERT_TRUE(unversioned.ok());
  EXPECT_EQ(unversioned->version, 5u);  // no page named a version
  ASSERT_EQ(unversioned->items.size(), 1u);
  EXPECT_EQ(unversioned->items[0].key, "A");
}

TEST_F(WebLibrary, ReadsDeletedKeysLeniently) {
  auto lib = library();
  // The number among the item keys is dropped, the strings around it keep their order, and the
  // collections are not mixed in.
  server().script({{{"path", "/deleted"}, {"body", R"({"items":["A",3,"B"],"collections":["C"]})"}}});
  EXPECT_EQ(lib.list_deleted_items(4).value(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(requests().back(), "GET /users/1234/deleted?since=4");
  // A missing items member counts as nothing deleted, not as an error.
  server().script({{{"path", "/deleted"}, {"body", R"({"collections":[]})"}}});
  EXPECT_TRUE(lib.list_deleted_items(4).value().empty());
}

TEST_F(WebLibrary, FetchesFiftyKeysARequest) {
  json items = json::array();
  std::vector<std::string> keys;
  for (int i = 0; i < 120; ++i) {
    keys.push_back(key_of(i));
    // Key 7 is asked for but absent from the library. fetch_items returns the other 119 without an
    // error, so a caller has to compare keys to notice a gap.
    if (i != 7) items.push_back(item(key_of(i), 1));
  }
  server().library({{"version", 2}, {"items", items}});
  auto lib = library();
  auto fetched = lib.fetch_items(keys);
  ASSERT_TRUE(fetched.ok()) << text(fetched.error());
  EXPECT_EQ(fetched->size(), 119u);
  auto log = server().log();
  ASSERT_EQ(log.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& entry : log) {
    const std::string url = entry["url"];
    EXPECT_TRUE(url.ends_with("&format=json&includeTrashed=1&limit=50")) << url;
    // 8 is the length of "itemKey=". The list runs to the next &, and n keys have n - 1 commas, so
    // 49 commas count as 50 keys. This relies on the commas being sent unescaped.
    const auto from = url.find("itemKey=") + 8;
    const std::string list = url.substr(from, url.find('&', from) - from);
    sizes.push_back(static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
  EXPECT_TRUE(std::string(log[1]["url"]).find("itemKey=" + key_of(50) + ",") != std::string::npos);

  // The log is empty after the reset and must stay so: fetching no keys sends no request.
  server().reset();
  EXPECT_TRUE(lib.fetch_items({}).value().empty());
  EXPECT_TRUE(server().log().empty());

  // Fetching is stricter than listing: an answer that is not an array, or one entry without a
  // version, fails the whole call, where list_changed_items skips such an entry. The two answers
  // serve the two calls below in turn.
  server().script({{{"path", "itemKey"}, {"body", R"({"key":"A"})"}},
                   {{"path", "itemKey"}, {"body", R"([{"key":"A","version":1},{"key":"B"}])"}}});
  EXPECT_EQ(text(lib.fetch_items({"A"}).error()), "Zotero answered in a way Vask didn't expect: expected a list of items");
  EXPECT_EQ(text(lib.fetch_items({"A", "B"}).error()),
            "Zotero answered in a way Vask didn't expect: an item had no key or version");
}

TEST_F(WebLibrary, ReadsCollectionsInEitherShape) {
  struct Case {
    const char* json;
    std::optional<RemoteCollection> collection;
  };
  // Key, version and name may stand at the top or inside data, and a parentCollection that is
  // false, null or absent means no parent. A missing name, a negative version or a key that is not
  // a string gives nullopt.
  const Case cases[] = {
      {R"({"key":"K","version":4,"data":{"name":"N","parentCollection":false}})", RemoteCollection{"K", "N", {}, 4}},
      {R"({"key":"K","version":4,"data":{"name":"N","parentCollection":"P"}})", RemoteCollection{"K", "N", "P", 4}},
      {R"({"data":{"key":"K","version":2,"name":"N"}})", RemoteCollection{"K", "N", {}, 2}},
      {R"({"key":"K","version":3,"name":"N","parentCollection":null})", RemoteCollection{"K", "N", {}, 3}},
      {R"({"key":"K","version":3,"data":{}})", std::nullopt},
      {R"({"key":"K","version":-3,"data":{"name":"N"}})", std::nullopt},
      {R"({"key":5,"version":3,"data":{"name":"N"}})", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.json);
    EXPECT_EQ(read_remote_collection(json::parse(test.json)), test.collection);
  }

  // BAD has no name, so it is left out, and the other two are still listed in the server's order.
  server().library({{"collections", json::array({json::parse(R"({"key":"TOP","version":1,"data":{"name":"Space","parentCollection":false}})"),
                                                 json::parse(R"({"key":"SUB","version":2,"data":{"name":"Group","parentCollection":"TOP"}})"),
                                                 json::parse(R"({"key":"BAD","version":2})")})}});
  auto lib = library();
  auto listed = lib.list_collections();
  ASSERT_TRUE(listed.ok()) << text(listed.error());
  EXPECT_EQ(listed.value(), (std::vector<RemoteCollection>{{"TOP", "Space", {}, 1}, {"SUB", "Group", "TOP", 2}}));
  EXPECT_EQ(requests().back(), "GET /users/1234/collections?format=json&limit=100&start=0");
}

TEST_F(WebLibrary, CreatesCollectionsAndWordsRefusals) {
  auto lib = library();
  auto made = lib.create_collection("Reading", std::nullopt);
  ASSERT_TRUE(made.ok()) << text(made.error());
  EXPECT_EQ(made->name, "Reading");
  EXPECT_FALSE(made->parent.has_value());
  auto sub = lib.create_collection("Group \"1\"", made->key);
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ(sub->parent, made->key);
  auto log = server().log();
  // Bodies are compared as text, so member order counts; nlohmann::json sorts members by name. A
  // collection without a parent sends false, and quotes in a name must arrive escaped.
  EXPECT_EQ(log[0]["body"], R"([{"name":"Reading","parentCollection":false}])");
  EXPECT_EQ(log[1]["body"], R"([{"name":"Group \"1\"","parentCollection":")" + made->key + R"("}])");
  EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");

  // Three refusals, used up in turn: a failed entry whose empty message is passed on as it is, so
  // that the error ends in a colon and a space; a successful entry too bare to read as a
  // collection; and an HTTP error, worded from its status and body.
  server().script({{{"path", "/collections"}, {"body", R"({"successful":{},"failed":{"0":{"code":400,"message":""}}})"}},
                   {{"path", "/collections"}, {"body", R"({"successful":{"0":{"key":"X"}}})"}},
                   {{"path", "/collections"}, {"status", 400}, {"body", "Collection name too long"}}});
  EXPECT_EQ(text(lib.create_collection("A", std::nullopt).error()), "Zotero answered in a way Vask didn't expect: ");
  EXPECT_EQ(text(lib.create_collection("A", std::nullopt).error()),
            "Zotero answered in a way Vask didn't expect: Zotero didn't create the collection.");
  EXPECT_EQ(text(lib.create_collection("A", std::nullopt).error()),
            "Zotero answered in a way Vask didn't expect: status 400, Collection name too long");
}

TEST_F(WebLibrary, WriteOutcomesFollowTheAnswerPositionByPosition) {
  auto lib = library();
  // The member names in successful, unchanged and failed are positions in the batch, not item
  // keys. Position 4 is reported as saved but comes without version or data, and position 7 is not
  // mentioned; both must become failures, so that the result has one outcome for each item sent,
  // in the same order.
  server().script({{{"path", "^/users/1234/items$"},
                    {"headers", {{"Last-Modified-Version", "40"}}},
                    {"body", R"({"successful":{"0":{"key":"S","version":40,"data":{"key":"S"}},"4":{"key":"S"}},
                                 "unchanged":{"1":"U","2":"V"},
                                 "failed":{"3":{"code":412,"message":"changed"},"5":{"code":400},"6":{"code":400,"message":"bad date"}}})"}}});
  // U carries a version and V does not. An unchanged item keeps the version it was sent with, 7
  // for U, and takes the 40 of the Last-Modified-Version header when it had none.
  const std::vector<json> sent = {json{{"itemType", "book"}}, json{{"key", "U"}, {"version", 7}}, json{{"key", "V"}},
                                  json{{"key", "C"}, {"version", 1}}, json::object(), json::object(), json::object(),
                                  json::object()};
  auto written = lib.write_items(sent);
  ASSERT_TRUE(written.ok()) << text(written.error());
  const std::vector<WriteOutcome> expected = {
      WriteOutcome::saved({"S", 40, json{{"key", "S"}}}),
      WriteOutcome::saved({"U", 7, sent[1]}),  // the version sent, whatever the library's
      WriteOutcome::saved({"V", 40, sent[2]}),
      WriteOutcome::conflict(),
      WriteOutcome::failed("Zotero accepted the item but didn't return it."),
      WriteOutcome::failed("Zotero didn't save the item."),
      WriteOutcome::failed("bad date"),
      WriteOutcome::failed("Zotero didn't report what happened to the item."),
  };
  EXPECT_EQ(written.value(), expected);
  EXPECT_TRUE(server().log()[0]["body"].get<std::string>().starts_with(R"([{"itemType":"book"},{"key":"U","version":7})"));

  server().reset();
  // An empty batch gives an empty result without a request, as an empty fetch does.
  EXPECT_TRUE(lib.write_items({}).value().empty());
  EXPECT_TRUE(server().log().empty());
}

TEST_F(WebLibrary, WritesGroupsOfFiftyAndAConflictedGroupDoesNotStopTheRest) {
  auto lib = library();
  std::vector<json> items;
  for (int i = 0; i < 60; ++i) items.push_back(json{{"itemType", "webpage"}, {"title", "T" + std::to_string(i)}});
  // Only the first POST is scripted. Its 412 marks all 50 items of that group as conflicts, while
  // the second POST, with items 50 to 59, reaches the fake library and is saved.
  server().script({{{"method", "POST"}, {"path", "^/users/1234/items$"}, {"status", 412}}});
  auto written = lib.write_items(items);
  ASSERT_TRUE(written.ok()) << text(written.error());
  ASSERT_EQ(written->size(), 60u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ((*written)[i].kind, WriteOutcome::Kind::Conflict);
  for (int i = 50; i < 60; ++i) {
    EXPECT_EQ((*written)[i].kind, WriteOutcome::Kind::Saved);
    // The title shows that outcome i belongs to item i beyond the first group too, where positions
    // in the answer start again at 0.
    EXPECT_EQ((*written)[i].item.data["title"], "T" + std::to_string(i));
  }
  EXPECT_EQ(server().log().size(), 2u);

  // An item Zotero already holds exactly comes back unchanged, with the version sent.
  json again = (*written)[55].item.data;
  // Set explicitly so that the item is sent with the version it was saved at.
  again["version"] = (*written)[55].item.version;
  auto unchanged = lib.write_items({again});
  ASSERT_TRUE(unchanged.ok());
  EXPECT_EQ(unchanged.value()[0], WriteOutcome::saved({again["key"].get<std::string>(), again["version"].get<std::uint64_t>(), again}));

  // Unlike a 412, a 413 fails the whole call instead of marking the items of one group.
  server().script({{{"path", "^/users/1234/items$"}, {"status", 413}}});
  EXPECT_EQ(text(lib.write_items(items).error()), "Zotero answered in a way Vask didn't expect: the batch of items was too large");
  // The first group is answered and the second gets a 500. The call returns the error alone,
  // without the outcomes of the first group, although its items were already sent.
  server().script({{{"path", "^/users/1234/items$"}, {"body", "{}"}}, {{"path", "^/users/1234/items$"}, {"status", 500}, {"body", "down"}}});
  EXPECT_EQ(text(lib.write_items(items).error()), "Zotero answered in a way Vask didn't expect: status 500, down");
}

TEST_F(WebLibrary, TrashesByPatchAndCountsAGoneItemAsTrashed) {
  server().library({{"version", 9}, {"items", json::array({item("ITEM0001", 5), item("ITEM0002", 8)})}});
  auto lib = library();
  auto trashed = lib.trash_item("ITEM0001", 5);
  ASSERT_TRUE(trashed.ok());
  // The library stood at 9, so the write gives version 10, not 5 + 1. The data returned is only
  // the key and the deleted flag, not the full item.
  EXPECT_EQ(trashed.value(), WriteOutcome::saved({"ITEM0001", 10, json{{"key", "ITEM0001"}, {"deleted", 1}}}));
  auto entry = server().log()[0];
  EXPECT_EQ(entry["method"], "PATCH");
  EXPECT_EQ(entry["url"], "/users/1234/items/ITEM0001");
  EXPECT_EQ(entry["headers"]["if-unmodified-since-version"], "5");
  EXPECT_EQ(entry["body"], R"({"deleted":1})");

  // An item the library no longer has counts as trashed, with the version passed in, 3. ITEM0002
  // does exist and stands at 8, so passing 6 is a conflict.
  EXPECT_EQ(lib.trash_item("ITEMGONE", 3).value(), WriteOutcome::saved({"ITEMGONE", 3, json{{"key", "ITEMGONE"}, {"deleted", 1}}}));
  EXPECT_EQ(lib.trash_item("ITEM0002", 6).value(), WriteOutcome::conflict());
  // Such a refusal is a failed outcome inside an ok result, worded without the usual prefix, and
  // not an error of the call.
  server().script({{{"method", "PATCH"}, {"status", 400}, {"body", "bad"}}});
  EXPECT_EQ(lib.trash_item("ITEM0002", 8).value(), WriteOutcome::failed("status 400, bad"));
}

TEST_F(WebLibrary, DownloadsFollowOneRedirectWithoutTheKey) {
  server().library({{"files", {{"ATTACH01", "file bytes"}}}});
  auto lib = library();
  auto bytes = lib.download_file("ATTACH01");
  ASSERT_TRUE(bytes.ok()) << text(bytes.error());
  EXPECT_EQ(bytes.value(), "file bytes");
  // The file request is answered with a redirect to storage. The second request must go without
  // the key and API version headers, even though the test storage shares the server's address.
  auto log = server().log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["url"], "/users/1234/items/ATTACH01/file");
  EXPECT_EQ(log[0]["headers"]["zotero-api-key"], "test-key");
  EXPECT_EQ(log[1]["url"], "/storage/ATTACH01");
  EXPECT_FALSE(log[1]["headers"].contains("zotero-api-key"));
  EXPECT_FALSE(log[1]["headers"].contains("zotero-api-version"));

  // MISSING1 matches no entry and meets the library, which has no file for it. NOWHERE1 redirects
  // without a Location. TWICE001 leads to /hop, whose second redirect is reported as a failed
  // download and not followed. REFUSED1 ends at a 403, whose body is added to the error.
  server().script({{{"path", "/NOWHERE1/file"}, {"status", 302}},
                   {{"path", "/TWICE001/file"}, {"status", 302}, {"headers", {{"Location", server().base() + "/hop"}}}},
                   {{"path", "^/hop"}, {"status", 302}, {"headers", {{"Location", server().base() + "/storage/ATTACH01"}}}},
                   {{"path", "/REFUSED1/file"}, {"status", 302}, {"headers", {{"Location", server().base() + "/locked"}}}},
                   {{"path", "^/locked"}, {"status", 403}, {"body", "expired"}}});
  EXPECT_EQ(text(lib.download_file("MISSING1").error()),
            "Zotero answered in a way Vask didn't expect: Zotero has no file for this attachment");
  EXPECT_EQ(text(lib.download_file("NOWHERE1").error()),
            "Zotero answered in a way Vask didn't expect: Zotero sent a redirect without an address");
  EXPECT_EQ(text(lib.download_file("TWICE001").error()),
            "Zotero answered in a way Vask didn't expect: the file download failed with status 302");
  EXPECT_EQ(text(lib.download_file("REFUSED1").error()),
            "Zotero answered in a way Vask didn't expect: the file download failed with status 403, expired");
}

TEST_F(WebLibrary, UploadsInThreeStepsAndSkipsAFileZoteroHas) {
  server().library({{"items", json::array({item("ATTACH01", 1)})}});
  auto lib = library();
  EXPECT_EQ(md5_hex("hello"), "5d41402abc4b2a76b9719d911017c592");
  auto first = lib.upload_file("ATTACH01", "paper one.pdf", "hello", 1718000000000);
  ASSERT_TRUE(first.ok()) << text(first.error());
  EXPECT_EQ(first.value(), UploadOutcome::Uploaded);
  // The three requests ask for an authorization, send the bytes and register the upload.
  // If-None-Match with * states that the attachment is expected to have no file yet.
  auto log = server().log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["body"], "md5=5d41402abc4b2a76b9719d911017c592&filename=paper+one.pdf&filesize=5&mtime=1718000000000");
  EXPECT_EQ(log[0]["headers"]["if-none-match"], "*");
  EXPECT_EQ(log[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
  // The bytes go between the prefix and suffix, here PRE and SUF, and without the API key.
  EXPECT_EQ(log[1]["body"], "PREhelloSUF");
  EXPECT_FALSE(log[1]["headers"].contains("zotero-api-key"));
  EXPECT_EQ(log[1]["headers"]["content-type"], "application/octet-stream");
  EXPECT_TRUE(std::string(log[2]["body"]).starts_with("upload=U"));

  // The attachment already has a file, so the first request is refused and the item is read to
  // learn that file's hash. It equals the hash of "hello", so nothing is uploaded.
  server().reset();
  server().library({{"items", json::array({item("ATTACH01", 1)})}, {"files", {{"ATTACH01", "hello"}}}});
  EXPECT_EQ(lib.upload_file("ATTACH01", "a.pdf", "hello", 1).value(), UploadOutcome::Exists);
  EXPECT_EQ(requests(), (std::vector<std::string>{"POST /users/1234/items/ATTACH01/file",
                                                  "GET /users/1234/items/ATTACH01?format=json"}));

  // With other contents the hashes differ and the upload starts over as a replacement: refused
  // POST, GET, POST with If-Match, upload, registration. Authorization and registration both name
  // the old file's hash, so the replacement holds only while that file is still the current one.
  server().reset();
  server().library({{"items", json::array({item("ATTACH01", 1)})}, {"files", {{"ATTACH01", "old"}}}});
  EXPECT_EQ(lib.upload_file("ATTACH01", "a.pdf", "new", 1).value(), UploadOutcome::Uploaded);
  log = server().log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2]["headers"]["if-match"], md5_hex("old"));
  EXPECT_EQ(log[4]["headers"]["if-match"], md5_hex("old"));
  EXPECT_EQ(lib.download_file("ATTACH01").value(), "new");
}

TEST_F(WebLibrary, UploadRefusalsAndOddAuthorizations) {
  auto lib = library();
  // A case without an outcome must fail, with error as the text after the common prefix.
  struct Case {
    json answers;
    std::optional<UploadOutcome> outcome;
    std::string error;
  };
  const std::string auth = "/items/ATTACH01/file$";
  // exists counts as 1 or as true, and a 413 is the outcome StorageFull, not an error. An answer
  // that is no object, such as [1], is reported by the first field it lacks, url. In the last case
  // the 412 leads to reading the item, whose data has no hash to compare, so the 412 itself
  // becomes the error.
  const Case cases[] = {
      {json::array({{{"path", auth}, {"body", R"({"exists":1})"}}}), UploadOutcome::Exists, ""},
      {json::array({{{"path", auth}, {"body", R"({"exists":true})"}}}), UploadOutcome::Exists, ""},
      {json::array({{{"path", auth}, {"status", 413}}}), UploadOutcome::StorageFull, ""},
      {json::array({{{"path", auth}, {"body", R"({"url":"u","contentType":"c","prefix":"p","uploadKey":"k"})"}}}),
       std::nullopt, "the upload authorization had no suffix"},
      {json::array({{{"path", auth}, {"body", R"([1])"}}}), std::nullopt, "the upload authorization had no url"},
      {json::array({{{"path", auth}, {"body", R"({"url":"u","contentType":"c","prefix":"p","suffix":"s"})"}}}),
       std::nullopt, "the upload authorization had no uploadKey"},
      {json::array({{{"path", auth},
                     {"body", json{{"url", server().base() + "/full"}, {"contentType", "c"}, {"prefix", ""}, {"suffix", ""}, {"uploadKey", "k"}}}},
                    {{"path", "^/full"}, {"status", 507}, {"body", "no room"}}}),
       std::nullopt, "the file upload failed with status 507, no room"},
      {json::array({{{"path", auth}, {"status", 412}}, {{"path", "ATTACH01\\?format"}, {"body", R"({"data":{}})"}}}),
       std::nullopt, "status 412"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.answers.dump());
    server().reset();
    server().script(test.answers);
    auto outcome = lib.upload_file("ATTACH01", "a.pdf", "bytes", 1);
    if (test.outcome) {
      ASSERT_TRUE(outcome.ok()) << text(outcome.error());
      EXPECT_EQ(outcome.value(), *test.outcome);
    } else {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(text(outcome.error()), "Zotero answered in a way Vask didn't expect: " + test.error);
    }
  }
}

}  // namespace
}  // namespace vask::zotero
