// The account: what a key answer and a groups answer make, the account file, and the four
// commands against the stand-in web API and a private keyring.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/desktop/native/zotero_sync/account.hpp"
#include "apps/desktop/native/zotero_sync/keyring.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/keyring_session.hpp"
#include "tests/support/zotero_api.hpp"

namespace vask::zotero {
namespace {

using nlohmann::json;

// Twenty-four letters and digits, the form checked_api_key accepts. The mixed case means that a
// key changed to one case on its way would fail the comparisons.
constexpr const char* kKey = "AbCdEfGhIjKlMnOpQrSt1234";

TEST(ZoteroApiKey, OnlyTwentyFourAsciiLettersAndDigitsAfterTrimming) {
  EXPECT_EQ(checked_api_key(std::string(" \t") + kKey + "\n"), kKey);
  // One character too few, one too many, then a wrong character within the right length. Trimming
  // touches only the ends, so the space in the middle stays and refuses the key.
  for (const std::string bad : {std::string(kKey).substr(1), std::string(kKey) + "5", std::string("AbCdEfGhIjKl-nOpQrSt1234"),
                                std::string("AbCdEfGhIjKl nOpQrSt1234"), std::string("AbCdEfGhIjKl\xC3\xA9OpQrSt123")})
    EXPECT_FALSE(checked_api_key(bad)) << bad;
}

TEST(ZoteroAccountFromKey, UserIdMustBeAWholeNumber) {
  // The number 1234 written as text is refused as well: nothing is converted, and no account is
  // made.
  for (const json id : {json("1234"), json(-5), json(12.5)})
    EXPECT_EQ(account_from_key({{"userID", id}}, json::array()).error(),
              "Zotero didn't say which account this key belongs to.")
        << id;
}

TEST(ZoteroAccountFromKey, LibrariesFollowTheKeysAccessAndTheGroupsEditingRules) {
  // A group that user 1234 belongs to but doesn't own. The JSON library turns a brace list of
  // pairs that start with a string into an object and other lists into arrays, so {1234} is a list
  // with one member.
  const json member = {{"owner", 9}, {"members", {1234}}};
  // In the second group case, the entry for group 1 lacks write and overrides "all", while group 3
  // has no entry and falls back to it. Under "admins", group 4 is left out since the user is a
  // plain member; in group 7 the value 3 isn't "admins", so members may edit. In the last case the
  // text id "8" skips the element despite the valid id in its data, but an element with no id of
  // its own takes the 9 from there.
  struct Case {
    const char* what;
    json access;
    json groups;
    bool user_writable;
    // The ids expected after the user's own library, in the order of the answer.
    std::vector<std::uint64_t> groups_listed;
  } cases[] = {
      {"no user member", json::object(), json::array(), false, {}},
      {"user without write", {{"user", {{"library", true}}}}, json::array(), false, {}},
      {"user write as text", {{"user", {{"write", "true"}}}}, json::array(), false, {}},
      {"all grants every group the user edits",
       {{"user", {{"write", true}}}, {"groups", {{"all", {{"write", true}}}}}},
       {{{"id", 1}, {"data", member}}, {{"id", 2}, {"data", {{"owner", 9}}}}},
       true,
       {1}},
      {"a member for the group without write wins over all",
       {{"groups", {{"all", {{"write", true}}}, {"1", {{"library", true}}}}}},
       {{{"id", 1}, {"data", member}}, {{"id", 3}, {"data", member}}},
       false,
       {3}},
      {"admins editing: owner and admins, not members",
       {{"groups", {{"all", {{"write", true}}}}}},
       {{{"id", 4}, {"data", {{"owner", 9}, {"members", {1234}}, {"libraryEditing", "admins"}}}},
        {{"id", 5}, {"data", {{"owner", 9}, {"admins", {1234}}, {"libraryEditing", "admins"}}}},
        {{"id", 6}, {"data", {{"owner", 1234}, {"libraryEditing", "admins"}}}},
        {{"id", 7}, {"data", {{"owner", 9}, {"members", {1234}}, {"libraryEditing", 3}}}}},
       false,
       {5, 6, 7}},
      {"skipped elements: not objects, empty, bad own id",
       {{"groups", {{"all", {{"write", true}}}}}},
       {5, json::object(), {{"id", "8"}, {"data", {{"id", 8}, {"owner", 1234}}}}, {{"data", {{"id", 9}, {"owner", 1234}}}}},
       false,
       {9}},
  };
  for (const auto& c : cases) {
    auto account = account_from_key({{"userID", 1234}, {"username", "ada"}, {"access", c.access}}, c.groups);
    ASSERT_TRUE(account) << c.what;
    ASSERT_FALSE(account->libraries.empty());
    // The user's library comes first even when the key grants nothing for it; only the writable
    // flag changes. The loop below therefore starts at 1.
    EXPECT_EQ(account->libraries[0], (Library{{LibraryRef::Type::User, 1234}, "My Library", c.user_writable})) << c.what;
    std::vector<std::uint64_t> listed;
    for (std::size_t i = 1; i < account->libraries.size(); ++i) listed.push_back(account->libraries[i].ref.id);
    EXPECT_EQ(listed, c.groups_listed) << c.what;
  }
}

TEST(ZoteroAccountFromKey, GroupNames) {
  const json access = {{"groups", {{"all", {{"write", true}}}}}};
  auto account = account_from_key({{"userID", 1}, {"access", access}},
                                  {{{"id", 2}, {"data", {{"owner", 1}, {"name", "Lab"}}}},
                                   {{"id", 3}, {"data", {{"owner", 1}, {"name", ""}}}},
                                   {{"id", 4}, {"data", {{"owner", 1}, {"name", 7}}}}});
  ASSERT_TRUE(account);
  // A missing username gives an empty one and doesn't fail the account.
  EXPECT_EQ(account->username, "");
  ASSERT_EQ(account->libraries.size(), 4u);
  EXPECT_EQ(account->libraries[1].name, "Lab");
  EXPECT_EQ(account->libraries[2].name, "");
  // Only a name that isn't text gets the substitute; the empty name of group 3 is kept as it is.
  EXPECT_EQ(account->libraries[3].name, "Group library");
}

TEST(ZoteroAccountFile, PrintedWithTwoSpacesAndReadBackLeniently) {
  const Account account{"ada", 1234, {{{LibraryRef::Type::User, 1234}, "My Library", true}}};
  // The order of the members is part of the format: username comes before userId and libraries,
  // which isn't alphabetical. There is no newline at the end.
  EXPECT_EQ(print_account(account),
            "{\n  \"username\": \"ada\",\n  \"userId\": 1234,\n  \"libraries\": [\n    {\n      \"ref\": {\n"
            "        \"type\": \"user\",\n        \"id\": 1234\n      },\n      \"name\": \"My Library\",\n"
            "      \"writable\": true\n    }\n  ]\n}");
  EXPECT_EQ(parse_account(print_account(account)), account);
  // Another order and unknown members are accepted, at the top and inside a library.
  EXPECT_EQ(parse_account(R"({"libraries":[{"writable":true,"name":"My Library","ref":{"id":1234,"type":"user"},"x":1}],"extra":0,"userId":1234,"username":"ada"})"),
            account);
  // Refused are a missing userId, a member given twice, and text after the closing brace.
  for (const char* bad : {R"({"username":"ada","libraries":[]})", R"({"username":"ada","username":"b","userId":1,"libraries":[]})",
                          R"({"username":"ada","userId":1,"libraries":[]} x)"})
    EXPECT_FALSE(parse_account(bad)) << bad;
}

TEST(ZoteroAccountErrors, MessagesByKind) {
  EXPECT_EQ(account_error_message(RemoteError::auth()),
            "Zotero didn't accept this key. Check that you copied all of it, or create a new one.");
  // The detail "no route" is left out of the message for an unreachable server, while an
  // unexpected answer below passes its detail on.
  EXPECT_EQ(account_error_message(RemoteError::offline("no route")),
            "Vask couldn't reach Zotero. Check your connection and try again.");
  EXPECT_EQ(account_error_message(RemoteError::rate_limited(30)), "Zotero asked Vask to wait 30 seconds before syncing again.");
  EXPECT_EQ(account_error_message(RemoteError::unexpected("status 500")), "Zotero answered in a way Vask didn't expect: status 500");
}

// One keyring for the whole process: the bus connection is made once.
testing::KeyringSession& keyring() {
  // Built on the first call and shared by the tests that follow, so a key stored by one test would
  // still be there in the next. SetUp deletes it for that reason.
  static testing::KeyringSession session;
  return session;
}

class AccountCommands : public ::testing::Test {
 protected:
  AccountCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {}
  void SetUp() override {
    // Has to run before anything touches the keyring. Skipping returns from SetUp, and googletest
    // then leaves out the test body.
    if (!keyring().available()) GTEST_SKIP() << "no Secret Service here: " << keyring().why();
    server_.command({{"op", "key"}, {"key", kKey}});
    ZoteroApiSettings settings;
    settings.base = server_.base();
    settings.extra_ca_file = server_.ca_file();
    app::register_zotero_account_commands(table_, settings);
    // Each test starts without a stored key.
    auto entry = zotero_key_entry();
    // A fatal failure here also keeps the test body from running. The result of the delete is
    // ignored, since there is usually no key to remove.
    ASSERT_TRUE(entry);
    (void)entry->delete_credential();
  }
  app::Answer call(std::string_view name, json args = json::object()) {
    return testing::call_command(table_, app_, states_, name, std::move(args));
  }
  // Keeps two cases apart: a keyring that can't be read fails the test, while an empty optional
  // means that no key is stored.
  std::optional<std::string> stored_key() {
    auto key = read_api_key();
    EXPECT_TRUE(key);
    return key ? *key : std::nullopt;
  }
  std::filesystem::path account_file() { return app_.data_dir() / "zotero-account.json"; }

  testing::ZoteroApiServer server_;
  testing::TempFolder temp_;
  testing::FakeApp app_;
  app::SharedStates states_;
  app::CommandTable table_;
};

TEST_F(AccountCommands, ConnectStoresExactlyTheTrimmedKeyAndTheAccountWithoutIt) {
  // The key comes with spaces before it and a line end after it, as a pasted one might; the header
  // of each request and the keyring must hold the trimmed form.
  auto answer = call("zotero_connect", {{"key", std::string("  ") + kKey + "\r\n"}});
  ASSERT_EQ(answer.kind, app::Answer::Kind::json) << answer.value.dump();
  EXPECT_EQ(answer.value["userId"], 1234);
  EXPECT_EQ(answer.value["libraries"][0]["name"], "My Library");
  EXPECT_EQ(stored_key(), kKey);
  for (const auto& request : server_.log()) EXPECT_EQ(request["headers"]["zotero-api-key"], kKey);
  std::ifstream in(account_file());
  // The extra parentheses round the first argument keep this line from being read as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find(kKey), std::string::npos);
  // Asked again, the command gives the same account that connecting answered.
  EXPECT_EQ(call("zotero_account").value, answer.value);
}

TEST_F(AccountCommands, AKeyOfTheWrongFormIsRefusedBeforeAnyRequest) {
  // The length of 24 is right and only the dash is wrong, so the form is checked as well as the
  // length.
  auto answer = call("zotero_connect", {{"key", "AbCdEfGhIjKl-nOpQrSt1234"}});
  EXPECT_EQ(answer.value, std::string(kBadKeyMessage));
  EXPECT_TRUE(server_.log().empty());
  EXPECT_EQ(stored_key(), std::nullopt);
}

TEST_F(AccountCommands, GroupsRequestRefusedConnectsWithTheUserLibraryButAServerErrorFails) {
  // A 403 for the groups alone doesn't fail the connection: the account is made with one library,
  // the user's own.
  server_.script({{{"method", "GET"}, {"path", "/groups"}, {"status", 403}, {"body", "Forbidden"}}});
  auto connected = call("zotero_connect", {{"key", kKey}});
  ASSERT_EQ(connected.kind, app::Answer::Kind::json) << connected.value.dump();
  EXPECT_EQ(connected.value["libraries"].size(), 1u);
  // Replaces the earlier script. The refresh takes the key stored by the connect above, and a 500
  // fails it with the status and the body in the message.
  server_.script({{{"method", "GET"}, {"path", "/groups"}, {"status", 500}, {"body", "down"}}});
  EXPECT_EQ(call("zotero_refresh_account").value["message"], "Zotero answered in a way Vask didn't expect: status 500, down");
}

TEST_F(AccountCommands, RefreshWithoutAKeyAnswersNullAndLeavesTheFile) {
  ASSERT_EQ(call("zotero_connect", {{"key", kKey}}).kind, app::Answer::Kind::json);
  auto entry = zotero_key_entry();
  // The key goes but the account file stays, as when the user clears the keyring from outside.
  ASSERT_TRUE(entry && entry->delete_credential());
  EXPECT_EQ(call("zotero_refresh_account").value, nullptr);
  EXPECT_TRUE(std::filesystem::exists(account_file()));
  // The account is still answered without a key, so this command doesn't depend on the keyring
  // entry.
  EXPECT_EQ(call("zotero_account").value["username"], "tester");
}

TEST_F(AccountCommands, RefreshWithARejectedKeyIsAnOtherSyncError) {
  ASSERT_EQ(call("zotero_connect", {{"key", kKey}}).kind, app::Answer::Kind::json);
  // From here on the server knows another key, so the stored one is rejected although its form is
  // right.
  server_.command({{"op", "key"}, {"key", "somethingelse"}});
  auto answer = call("zotero_refresh_account");
  ASSERT_EQ(answer.kind, app::Answer::Kind::failure);
  // The whole object is compared: a rejected key is of kind "other" and has no time to wait, so
  // retryAfter is null.
  EXPECT_EQ(answer.value, (json{{"kind", "other"},
                                {"message", "Zotero didn't accept this key. Check that you copied all of it, or create a new one."},
                                {"retryAfter", nullptr}}));
}

TEST_F(AccountCommands, DisconnectRemovesBothHalvesAndIsFineWithNeither) {
  ASSERT_EQ(call("zotero_connect", {{"key", kKey}}).kind, app::Answer::Kind::json);
  EXPECT_EQ(call("zotero_disconnect").value, nullptr);
  EXPECT_EQ(stored_key(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(account_file()));
  EXPECT_EQ(call("zotero_account").value, nullptr);
  // With key and file both gone, the second call still answers null as a success, so disconnecting
  // can be repeated.
  auto again = call("zotero_disconnect");
  EXPECT_EQ(again.kind, app::Answer::Kind::json);
  EXPECT_EQ(again.value, nullptr);
}

TEST_F(AccountCommands, AFailedFileWriteKeepsTheNewKeyAndThePreviousAccount) {
  // Only the parent is created, so that a regular file can take the place of the data folder. That
  // makes the write fail whatever rights the tests run with.
  std::filesystem::create_directories(app_.data_dir().parent_path());
  std::ofstream(app_.data_dir()) << "a file where the folder should be";
  auto answer = call("zotero_connect", {{"key", kKey}});
  ASSERT_EQ(answer.kind, app::Answer::Kind::failure);
  // Only "os error" is looked for, as the exact error depends on the step that fails.
  EXPECT_NE(answer.value.get<std::string>().find("os error"), std::string::npos) << answer.value.dump();
  // The key is not taken back when the account file can't be written, so a key can be stored with
  // no account beside it.
  EXPECT_EQ(stored_key(), kKey);
  // There was no account before, so "previous" means none here, and the failed write must not make
  // one appear.
  EXPECT_EQ(call("zotero_account").value, nullptr);
}

}  // namespace
}  // namespace vask::zotero
