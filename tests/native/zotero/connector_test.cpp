// The local connector commands against a stand-in for Better BibTeX on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "apps/desktop/native/app/state_types.hpp"
#include "apps/desktop/native/zotero/connector.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/zotero_connector.hpp"

namespace vask::app {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Ports run from 0 to 65535, and a plus sign before the number is accepted. The whole text has to
// match: a missing port, a path after it, or other text before a loopback address is refused.
TEST(ZoteroConnectorAddress, OnlyLoopbackHostsWithAPort) {
  for (const char* good : {"127.0.0.1:23119", "localhost:0", "[::1]:+65535"}) EXPECT_TRUE(is_local_connector_address(good)) << good;
  for (const char* bad : {"10.0.0.1:23119", "127.0.0.1", "127.0.0.1:65536", "127.0.0.1:80/x", "evil.com#@127.0.0.1:1", "127.0.0.1:8a"})
    EXPECT_FALSE(is_local_connector_address(bad)) << bad;
  // What the check refuses makes this function throw a logic_error, so a bad address in the
  // settings counts as a programming error and not as an answer for the user.
  EXPECT_THROW(local_connector_base({.address = "192.168.1.2:23119"}), std::logic_error);
}

// Keys keep the order of their first appearance and repeats are dropped: "a, b,a" followed by "c"
// gives a, b, c. Optional arguments are skipped and blank entries between commas are ignored. A
// command without a braced argument gives no key, and an unclosed bracket doesn't lose the keys
// found before it.
TEST(ZoteroCitationKeys, FromThePickersLatex) {
  const struct {
    const char* answer;
    std::vector<std::string> keys;
  } cases[] = {
      {R"(\citep[see][p.~3]{a, b,a} and \cite{c})", {"a", "b", "c"}},
      {R"(\Cite{x} \cite x \parencite{y})", {"y"}},
      {R"(\textcite{k1}\cite[p. 1)", {"k1"}},
      {"", {}},
      {R"(\cite{ , z ,})", {"z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(citation_keys(c.answer), c.keys) << c.answer;
}

TEST(ZoteroExport, KeysAreCheckedAndTheBodyIsCompactJsonRpc) {
  // 200 characters is the longest key allowed.
  EXPECT_TRUE(usable_citation_keys({std::string(200, 'k')}));
  // An empty list is refused, and one bad key refuses the whole list. The escaped bytes are U+0085
  // and U+2003, so spaces and control characters beyond ASCII count as well.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{}, {std::string(201, 'k')}, {"a b"}, {"a\tb"}, {""}, {"a\xC2\x85"}, {"ok", "a\xE2\x80\x83"}})
    EXPECT_FALSE(usable_citation_keys(bad)) << (bad.empty() ? "(none)" : bad.back());
  EXPECT_EQ(export_request_body({"a", "b"}, true),
            R"({"id":1,"jsonrpc":"2.0","method":"item.export","params":[["a","b"],"Better BibLaTeX"]})");
  EXPECT_EQ(export_request_body({"a"}, false),
            R"({"id":1,"jsonrpc":"2.0","method":"item.export","params":[["a"],"Better BibTeX"]})");
}

TEST(ZoteroExport, AnswerForms) {
  // A result is either the text itself or an array with the text in third place. An array that
  // starts with the text is refused, while an empty string is a valid export. An error wins over a
  // result beside it, and one without a message reads "unknown error".
  const struct {
    const char* body;
    const char* text;  // or the failure detail after "didn't expect: "
    bool ok;
  } cases[] = {
      {R"({"jsonrpc":"2.0","result":"@article{k, title={T}}","id":1})", "@article{k, title={T}}", true},
      {R"({"result":[200,"text/plain","@book{k, title={B}}"]})", "@book{k, title={B}}", true},
      {R"({"result":""})", "", true},
      {R"({"result":["@book{k, title={B}}","text/plain"]})", "the export had no BibTeX in it", false},
      {R"({"result":[1,2]})", "the export had no BibTeX in it", false},
      {R"({"error":{"code":-32603}})", "unknown error", false},
      {R"({"error":{"message":"no such key"},"result":"@x{y}"})", "no such key", false},
  };
  for (const auto& c : cases) {
    auto text = export_answer_text(c.body);
    ASSERT_EQ(text.ok(), c.ok) << c.body;
    if (c.ok)
      EXPECT_EQ(*text, c.text);
    else
      EXPECT_EQ(text.error().message(), std::string("Zotero answered in a way Vask didn't expect: ") + c.text);
  }
  EXPECT_FALSE(export_answer_text("not json"));
}

class ConnectorCommands : public ::testing::Test {
 protected:
  ConnectorCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {
    ConnectorSettings settings;
    settings.address = server_.address();
    // Short limits keep the tests with a hanging server to about a second each. The "1 seconds" in
    // the export failure below comes from the 1000 ms of exporting, so the two must change
    // together.
    settings.probe = 1000ms;
    settings.exporting = 1000ms;
    register_zotero_connector_commands(table_, settings);
  }
  Answer call(std::string_view name, json args = json::object()) {
    return testing::call_command(table_, app_, states_, name, std::move(args));
  }
  // Uses a table of its own, set to a port where nothing is expected to listen, so the connection
  // fails at once. These calls never reach server_ and leave no trace in its log.
  Answer call_closed(std::string_view name, json args = json::object()) {
    CommandTable table;
    ConnectorSettings settings;
    settings.address = "127.0.0.1:1";
    register_zotero_connector_commands(table, settings);
    return testing::call_command(table, app_, states_, name, std::move(args));
  }

  // Declared before the other members, so it is running when the constructor body asks for its
  // address.
  testing::ZoteroConnectorServer server_;
  testing::TempFolder temp_;
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
};

TEST_F(ConnectorCommands, ProbeAnswers) {
  // A trailing newline is tolerated but the case of "ready" matters, and the right body with
  // status 404 doesn't count. A server that accepts and then hangs is reported like one that isn't
  // there, once the probe's limit has passed.
  const struct {
    json answer;
    const char* status;
  } cases[] = {
      {{{"status", 200}, {"body", "ready\n"}}, "ready"},
      {{{"status", 200}, {"body", "Ready"}}, "noBetterBibtex"},
      {{{"status", 404}, {"body", "ready"}}, "noBetterBibtex"},
      {{{"hang", true}}, "notRunning"},
  };
  for (const auto& c : cases) {
    server_.answers({{"probe", c.answer}});
    EXPECT_EQ(call("zotero_probe").value, c.status) << c.answer.dump();
  }
  EXPECT_EQ(call_closed("zotero_probe").value, "notRunning");
}

TEST_F(ConnectorCommands, PickAnswersTheKeysOrTheConnectorsMessage) {
  server_.answers({{"pick", {{"body", R"(\citep[see][p.~3]{a, b,a})"}}}});
  EXPECT_EQ(call("zotero_pick").value, json::array({"a", "b"}));
  server_.answers({{"pick", {{"body", ""}}}});
  // An empty pick answers an empty list, which keeps it apart from the null of a cancelled one.
  EXPECT_EQ(call("zotero_pick").value, json::array());
  server_.answers({{"pick", {{"status", 404}}}});
  EXPECT_EQ(call("zotero_pick").value, "Zotero is running, but Better BibTeX isn't installed.");
  server_.answers({{"pick", {{"status", 500}}}});
  EXPECT_EQ(call("zotero_pick").value, "Zotero answered in a way Vask didn't expect: status 500");
  EXPECT_EQ(call_closed("zotero_pick").value, "Zotero isn't running. Open Zotero and try again.");
  const auto log = server_.log();
  EXPECT_EQ(log[0]["url"], "/better-bibtex/cayw?format=latex&command=cite");
}

TEST_F(ConnectorCommands, CancelEndsTheWaitingPickWithinAboutATenthOfASecond) {
  EXPECT_EQ(call("zotero_cancel").value, nullptr);  // no pick yet
  server_.answers({{"pick", {{"hang", true}}}});
  auto picking = std::async(std::launch::async, [&] { return call("zotero_pick"); });
  // Gives the pick time to reach the server. A cancel sent earlier would find no pick waiting, as
  // in the first call, and the pick would then hang on.
  std::this_thread::sleep_for(300ms);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(call("zotero_cancel").value, nullptr);
  ASSERT_EQ(picking.wait_for(2s), std::future_status::ready);
  // Leaves room above the tenth of a second for a slow machine, while a wait that ran into a
  // longer limit would still fail.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 400ms);
  EXPECT_EQ(picking.get().value, nullptr);
}

TEST_F(ConnectorCommands, ANewerPickEndsTheOlderOne) {
  server_.answers({{"pick", {{"hang", true}}}});
  auto older = std::async(std::launch::async, [&] { return call("zotero_pick"); });
  std::this_thread::sleep_for(300ms);
  // Changed only after the older pick has had time to arrive, so that pick is left hanging and the
  // newer one gets this answer. The delay keeps the newer pick open for a while, so the two
  // overlap.
  server_.answers({{"pick", {{"body", R"(\cite{n})"}, {"delay", 300}}}});
  auto newer = std::async(std::launch::async, [&] { return call("zotero_pick"); });
  ASSERT_EQ(older.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(older.get().value, nullptr);
  EXPECT_EQ(newer.get().value, json::array({"n"}));
}

TEST_F(ConnectorCommands, ExportSendsTheRequestAndWordsItsFailures) {
  server_.answers({{"export", {{"body", R"({"result":[200,"text/plain","@book{k, title={B}}"]})"}}}});
  EXPECT_EQ(call("zotero_export", {{"keys", {"k"}}, {"biblatex", false}}).value, "@book{k, title={B}}");
  const auto sent = server_.log().back();
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["url"], "/better-bibtex/json-rpc");
  EXPECT_EQ(sent["headers"]["content-type"], "application/json");
  EXPECT_EQ(sent["body"], export_request_body({"k"}, false));

  // The count must not change in the next call: unusable keys are refused before any request is
  // sent.
  const std::size_t before = server_.log().size();
  EXPECT_EQ(call("zotero_export", {{"keys", {"a b"}}, {"biblatex", true}}).value, "Zotero sent citation keys Vask can't use.");
  EXPECT_EQ(server_.log().size(), before);

  server_.answers({{"export", {{"hang", true}}}});
  EXPECT_EQ(call("zotero_export", {{"keys", {"k"}}, {"biblatex", true}}).value,
            "Zotero answered in a way Vask didn't expect: the export took longer than 1 seconds");
  server_.answers({{"export", {{"body", "<html>"}}}});
  // Only the start is compared, so the detail given for a body that isn't JSON may vary.
  EXPECT_TRUE(call("zotero_export", {{"keys", {"k"}}, {"biblatex", true}})
                  .value.get<std::string>()
                  .starts_with("Zotero answered in a way Vask didn't expect: "));
  EXPECT_EQ(call_closed("zotero_export", {{"keys", {"k"}}, {"biblatex", true}}).value,
            "Zotero isn't running. Open Zotero and try again.");
}

}  // namespace
}  // namespace vask::app
