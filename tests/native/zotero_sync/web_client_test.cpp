/*
 * Checks the web client from single requests up to whole listings, along with the helpers that
 * read settings, items and error texts. Most tests script the answers of one shared local HTTPS
 * server, send requests through a client, then compare the result or error text with the server's
 * log of what arrived. The log matters as much as the result, since several rules are about
 * requests that must not be sent. The server is reset before each fixture test, and each client
 * has a clock the test moves by hand, so waits of a minute take no real time. The plain TEST cases
 * at the end need no server.
 */
#include "apps/desktop/native/zotero_sync/web_client.hpp"

#include <gtest/gtest.h>

#include "tests/support/zotero_api.hpp"

namespace vask::zotero {
namespace {

using namespace std::chrono_literals;
using testing::ZoteroApiServer;

ZoteroApiServer& server() {
  static ZoteroApiServer instance;
  return instance;
}

// A client of the stand-in whose monotonic clock the test moves.
struct Client {
  // Declared before client, whose settings hold a clock that reads this value, so it is set before
  // anything can ask for the time.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  ZoteroWebClient client;
  explicit Client(std::string key = "test-key", std::chrono::milliseconds whole = 120s)
      : client(new_web_client(std::move(key), settings(whole))) {}
  ZoteroApiSettings settings(std::chrono::milliseconds whole) {
    ZoteroApiSettings out;
    out.base = server().base();
    out.extra_ca_file = server().ca_file();
    out.whole_request = whole;
    // The clock keeps a pointer to this object, so a Client has to stay where it was made; a copy
    // would go on reading the first one's time.
    out.clock = [this] { return now; };
    return out;
  }
  RemoteResult<WebAnswer> get(const std::string& path) { return send_api_request(client, "GET", path); }
};

std::string detail(const RemoteError& error) { return remote_error_text(error); }

// The server outlives the tests, so without this reset the log counts would include requests of
// earlier tests.
class WebClient : public ::testing::Test {
 protected:
  void SetUp() override { server().reset(); }
};

TEST_F(WebClient, SendsTheApiHeadersOnlyToTheApi) {
  Client c;
  // The same 401 on an API request would become the error about the API key, as the last part of
  // this test shows.
  server().script({{{"path", "^/plain"}, {"status", 401}, {"body", "no"}}});
  ASSERT_TRUE(c.get("/users/1/groups").ok());
  auto plain = send_request(c.client, "GET", server().base() + "/plain", {{"X-Extra", "1"}}, std::nullopt, 100, false);
  ASSERT_TRUE(plain.ok()) << detail(plain.error());
  EXPECT_EQ(plain->status, 401);  // an ordinary answer off the API

  auto log = server().log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["headers"]["zotero-api-version"], "3");
  EXPECT_EQ(log[0]["headers"]["zotero-api-key"], "test-key");
  EXPECT_EQ(log[0]["headers"]["user-agent"], "Vask/0.5.1");
  EXPECT_FALSE(log[1]["headers"].contains("zotero-api-key"));
  EXPECT_FALSE(log[1]["headers"].contains("zotero-api-version"));
  EXPECT_EQ(log[1]["headers"]["x-extra"], "1");

  Client refused("wrong-key");
  auto denied = refused.get("/users/1/groups");
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(detail(denied.error()), "Zotero didn't accept the API key. Reconnect your account in Settings.");
  // The message may reach the screen, so it must not repeat the key.
  EXPECT_EQ(detail(denied.error()).find("wrong-key"), std::string::npos);
}

TEST_F(WebClient, BackOffHoldsBackTheClientsLaterRequests) {
  Client c;
  // Backoff comes with a good answer: the request itself succeeds, and only the client's next ones
  // are held back.
  server().script({{{"path", "^/users/1/groups"}, {"body", "[]"}, {"headers", {{"Backoff", "5"}}}}});
  auto first = c.get("/users/1/groups");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->status, 200);
  c.now += 2500ms;
  auto held = c.get("/users/1/groups");
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().kind, RemoteError::Kind::RateLimited);
  // 2.5 of the 5 seconds are left, and whole seconds are reported, rounded down to 2.
  EXPECT_EQ(held.error().seconds, 2u);
  EXPECT_EQ(server().log().size(), 1u);  // not sent
  // Exactly 5 seconds have now passed, and the hold is over at that moment, not one tick later.
  c.now += 2500ms;
  EXPECT_TRUE(c.get("/users/1/groups").ok());
  EXPECT_EQ(server().log().size(), 2u);

  Client busy;
  server().script({{{"path", "^/busy"}, {"status", 503}}});
  auto unavailable = busy.get("/busy");
  ASSERT_FALSE(unavailable.ok());
  // A 503 that names no time holds the client for 60 seconds.
  EXPECT_EQ(unavailable.error().seconds, 60u);
  busy.now += 59500ms;
  auto still = busy.get("/busy");
  ASSERT_FALSE(still.ok());
  EXPECT_EQ(still.error().seconds, 1u);  // less than a second left counts as one
}

// Retry-After wins over Backoff. Outer spaces and one leading plus are accepted, so " +15 " gives
// 15, and "0" stays 0. A date, a sign without digits, a negative, a fraction, a unit or a number
// too large for 64 bits falls back to 60.
TEST_F(WebClient, RateLimitSecondsComeFromPlainNumbersOnly) {
  struct Case {
    nlohmann::json headers;
    std::uint64_t seconds;
  };
  const Case cases[] = {
      {{{"Retry-After", "30"}, {"Backoff", "90"}}, 30},
      {{{"Backoff", "90"}}, 90},
      {{{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}, 60},
      {{{"Retry-After", " +15 "}}, 15},
      {{{"Retry-After", "-5"}}, 60},
      {{{"Retry-After", "+"}}, 60},
      {{{"Retry-After", "1.5"}}, 60},
      {{{"Retry-After", "15s"}}, 60},
      {{{"Retry-After", "0"}}, 0},
      {{{"Retry-After", "99999999999999999999"}}, 60},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.headers.dump());
    // A new client for each case, since the hold left by the last answer would stop the next
    // request before it was sent.
    Client c;
    server().script({{{"path", "^/limited"}, {"status", 429}, {"headers", test.headers}}});
    auto answer = c.get("/limited");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, RemoteError::Kind::RateLimited);
    EXPECT_EQ(answer.error().seconds, test.seconds);
  }
}

TEST_F(WebClient, CapsApiAnswersAtSixtyFourMebibytes) {
  Client c;
  // The limit itself is still allowed; a single byte more is refused.
  server().script({{{"path", "^/big"}, {"size", kApiAnswerLimit}}, {{"path", "^/bigger"}, {"size", kApiAnswerLimit + 1}}});
  auto big = c.get("/big");
  ASSERT_TRUE(big.ok()) << detail(big.error());
  EXPECT_EQ(big->body.size(), kApiAnswerLimit);
  auto bigger = c.get("/bigger");
  ASSERT_FALSE(bigger.ok());
  EXPECT_EQ(detail(bigger.error()), "Zotero answered in a way Vask didn't expect: the answer was larger than 64 MB");
}

TEST_F(WebClient, TransportFailuresSayWhatHappened) {
  // The 700 ms cover the whole request. No answer at all reads as a timeout, while a body that
  // starts and then stalls reads as a failed connection.
  Client slow("test-key", 700ms);
  server().script({{{"path", "^/hang"}, {"hang", true}}, {{"path", "^/stall"}, {"stall", true}, {"body", "partial"}}});
  auto hung = slow.get("/hang");
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(detail(hung.error()), "Vask couldn't reach Zotero: the connection timed out.");
  auto stalled = slow.get("/stall");
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(detail(stalled.error()), "Vask couldn't reach Zotero: the connection failed, you might be offline.");

  Client c;
  auto refused = send_request(c.client, "GET", "https://127.0.0.1:1/x", {}, std::nullopt, 10, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(detail(refused.error()), "Vask couldn't reach Zotero: the connection failed, you might be offline.");
  const auto before = server().log().size();
  // substr(5) cuts "https" off the base and leaves "://" and the host, so this is the same server
  // over plain HTTP. The client has to refuse it before sending, which the unchanged log count
  // confirms.
  auto plain = send_request(c.client, "GET", "http" + server().base().substr(5) + "/x", {}, std::nullopt, 10, true);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().kind, RemoteError::Kind::Offline);
  EXPECT_EQ(server().log().size(), before);
}

TEST_F(WebClient, ListsEveryPage) {
  auto entries = [](int from, int count) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count; ++i) list.push_back(from + i);
    return list.dump();
  };
  Client c;
  // Total-Results equals the page size, so the listing is known to be complete after one request.
  // Without that header a full page could have a successor, and the second listing below has to
  // ask again and get an empty page.
  server().script({{{"path", "start=0$"}, {"body", entries(0, 100)}, {"headers", {{"Total-Results", "100"}, {"Last-Modified-Version", "9"}}}}});
  auto whole = get_all_pages(c.client, "/users/1", "/items?since=3");
  ASSERT_TRUE(whole.ok()) << detail(whole.error());
  EXPECT_EQ(whole->values.size(), 100u);
  EXPECT_EQ(whole->version, 9u);
  auto log = server().log();
  ASSERT_EQ(log.size(), 1u);
  // The page parameters are joined with "&" because the path already has a query; a path without
  // one gets "?".
  EXPECT_EQ(log[0]["url"], "/users/1/items?since=3&limit=100&start=0");

  server().reset();
  server().script({{{"path", "start=0$"}, {"body", entries(0, 100)}, {"headers", {{"Last-Modified-Version", "4"}}}},
                   {{"path", "start=100$"}, {"body", "[]"}}});
  auto untold = get_all_pages(c.client, "/groups/7", "/collections");
  ASSERT_TRUE(untold.ok()) << detail(untold.error());
  EXPECT_EQ(untold->values.size(), 100u);
  EXPECT_EQ(untold->version, 4u);  // a page without the header keeps the earlier version
  log = server().log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["url"], "/groups/7/collections?limit=100&start=100");

  // Elements whose text holds brackets, commas and escaped quotes count once each; a later
  // page that isn't JSON fails the listing.
  server().reset();
  nlohmann::json tricky = nlohmann::json::array();
  // Exactly 100 entries, a full page. If the brackets or commas inside the strings were counted,
  // the page would seem padded and the listing would end after one request, not two.
  for (int i = 0; i < 100; ++i) tricky.push_back(i % 2 ? nlohmann::json("a,]\"[\\") : nlohmann::json{{"k", {1, "}", 2}}});
  server().script({{{"path", "start=0$"}, {"body", tricky.dump()}}, {{"path", "start=100$"}, {"body", "[1,"}}});
  auto spoiled = get_all_pages(c.client, "/users/1", "/items");
  ASSERT_FALSE(spoiled.ok());
  EXPECT_TRUE(detail(spoiled.error()).find("the answer wasn't valid JSON") != std::string::npos) << detail(spoiled.error());
  EXPECT_EQ(server().log().size(), 2u);

  server().script({{{"path", "start=0$"}, {"body", R"({"not":"a list"})"}}});
  auto odd = get_all_pages(c.client, "/users/1", "/collections");
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(detail(odd.error()), "Zotero answered in a way Vask didn't expect: expected a list");
}

// A server that pads its pages or never says the listing ended once took 13.7 GB: a page
// longer than asked for ends the listing, and so does a listing past its limits, each after
// the request that showed it.
TEST_F(WebClient, ListingsEndAtAPaddedPageOrTheirLimits) {
  // Each entry is a string of the given width, so the number of entries and the size of a page can
  // be set apart from each other.
  auto entries = [](int count, std::size_t width) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count; ++i) list.push_back(std::string(width, 'x'));
    return list.dump();
  };
  struct Case {
    const char* name;
    std::string page;
    ListingLimits limits;
    std::size_t requests;
    std::string message;
  };
  // With 100 entries a page, 250 is passed on the third page, at 300. Pages of 100 strings of 4000
  // characters are about 400 KB each, so two fit into 1 MB and the third doesn't.
  const Case cases[] = {
      {"a padded page", entries(5000, 1), {}, 1, "a page held 5000 entries, more than the 100 asked for"},
      {"too many entries", entries(100, 1), {250, 1 << 30}, 3, "the listing held more than 250 entries"},
      {"too many bytes", entries(100, 4000), {1 << 20, 1 << 20}, 3, "the listing was larger than 1 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log, so that the request count below belongs to this case alone.
    server().reset();
    // Every start=N answered alike and without Total-Results, far more often than the listing may ask.
    server().script({{{"path", "start=[0-9]+$"}, {"body", c.page}, {"times", 40}}});
    Client client;
    auto listed = get_all_pages(client.client, "/users/1", "/items", c.limits);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(detail(listed.error()), "Zotero answered in a way Vask didn't expect: " + c.message);
    EXPECT_EQ(server().log().size(), c.requests);
  }
}

TEST_F(WebClient, GetJsonNeedsJson) {
  Client c;
  server().script({{{"path", "^/users/1/x"}, {"body", "[1,"}}});
  auto broken = get_json(c.client, "/users/1/x");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(detail(broken.error()).starts_with("Zotero answered in a way Vask didn't expect: the answer wasn't valid JSON ("))
      << detail(broken.error());
  // The body becomes part of the message, with its outer whitespace trimmed.
  server().script({{{"path", "^/users/1/y"}, {"status", 404}, {"body", "  Not found \n"}}});
  auto missing = get_json(c.client, "/users/1/y");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(detail(missing.error()), "Zotero answered in a way Vask didn't expect: status 404, Not found");
}

TEST(WebClientSettings, BaseFromTheEnvironmentAndTheCaOnlyUnderAutomation) {
  ::unsetenv("VASK_ZOTERO_API");
  ::setenv("VASK_CA_FILE", "/tmp/ca.pem", 1);
  EXPECT_EQ(ZoteroApiSettings::from_environment(false).base, "https://api.zotero.org");
  EXPECT_FALSE(ZoteroApiSettings::from_environment(false).extra_ca_file.has_value());
  ::setenv("VASK_ZOTERO_API", "https://127.0.0.1:4443//", 1);
  // Trailing slashes are stripped, as request paths begin with one of their own.
  const auto automated = ZoteroApiSettings::from_environment(true);
  EXPECT_EQ(automated.base, "https://127.0.0.1:4443");
  EXPECT_EQ(automated.extra_ca_file, std::filesystem::path("/tmp/ca.pem"));
  ::unsetenv("VASK_ZOTERO_API");
  ::unsetenv("VASK_CA_FILE");
}

TEST(WebClientText, StatusErrorTextIsShortAndWhole) {
  // The cut is made by characters, not bytes: 199 letters and the two-byte "é" make 200 characters
  // in 201 bytes. A cut at 200 bytes would split the "é". Bytes that aren't valid UTF-8 become the
  // replacement character.
  const std::string long_body = std::string(199, 'a') + "\xC3\xA9" + std::string(100, 'b');
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {404, "", "status 404"},
      {404, " \n\t ", "status 404"},
      {500, " oops\n", "status 500, oops"},
      {400, long_body, "status 400, " + std::string(199, 'a') + "\xC3\xA9"},
      {400, "bad \xFF byte", "status 400, bad \xEF\xBF\xBD byte"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.body);
    EXPECT_EQ(status_error_text({test.status, {}, test.body}), test.text);
  }
}

// The version has to be a whole number from 0 up; text, a negative or a fraction makes the entry
// no item at all.
TEST(WebClientText, RemoteItemsNeedAKeyAndAWholeVersion) {
  struct Case {
    const char* json;
    bool item;
  };
  const Case cases[] = {
      {R"({"key":"K","version":4,"data":{"title":"T"}})", true},
      {R"({"key":"K","version":"4","data":{}})", false},
      {R"({"key":"K","version":-1,"data":{}})", false},
      {R"({"key":"K","version":1.5,"data":{}})", false},
      {R"({"version":1,"data":{}})", false},
      {R"([1])", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.json);
    EXPECT_EQ(read_remote_item(nlohmann::json::parse(test.json)).has_value(), test.item);
  }
  // Version 0 is valid, and missing data reads as null without costing the item.
  auto bare = read_remote_item(nlohmann::json::parse(R"({"key":"K","version":0})"));
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->data.is_null());
  EXPECT_EQ(read_remote_item(nlohmann::json::parse(R"({"key":"K","version":4,"data":{"title":"T"}})"))->data["title"], "T");

  // Form encoding, not URL path encoding: a space becomes "+", "*", "-", "." and "_" stay, and
  // "~", "/" and the two UTF-8 bytes of "é" are percent-encoded.
  EXPECT_EQ(form_urlencode({{"md5", "ab12"}, {"filename", "a b*-._~/é.pdf"}}), "md5=ab12&filename=a+b*-._%7E%2F%C3%A9.pdf");
  EXPECT_EQ(read_upload_key(nlohmann::json{{"uploadKey", "u1"}}).value(), "u1");
  // An uploadKey that isn't text is treated like a missing one; 5 is not turned into "5".
  EXPECT_EQ(remote_error_text(read_upload_key(nlohmann::json{{"uploadKey", 5}}).error()),
            "Zotero answered in a way Vask didn't expect: the upload authorization had no uploadKey");
}

}  // namespace
}  // namespace vask::zotero
