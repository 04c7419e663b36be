/*
 * Runs the HTTP agent against a local test server and checks that each way a request can end gets
 * its own error kind. Tests build an agent that accepts the server's own CA, then fetch paths that
 * make the server redirect, hang, stall or return an error status.
 */
#include "core/http/client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/release_server.hpp"

namespace vask {
namespace {

using namespace std::chrono_literals;

class HttpAgentTest : public ::testing::Test {
 protected:
  HttpAgent agent(HttpPhaseLimits limits = {}) const {
    HttpAgentOptions options;
    // The server's certificate comes from its own CA, so without this each request to it would
    // fail before any answer.
    options.extra_ca_file = server_.ca_root();
    options.limits = limits;
    return HttpAgent(options);
  }
  // Appends to body, so callers pass an empty string. Returning true asks for the next chunk.
  Result<Unit, HttpError> fetch(const HttpAgent& with, const std::string& path, std::string& body) const {
    return with.get(server_.base() + path, [&](std::string_view chunk) {
      body += chunk;
      return true;
    });
  }
  testing::ReleaseServer server_;
};

TEST_F(HttpAgentTest, SendsTheUserAgentAndFollowsRedirects) {
  std::string body;
  ASSERT_TRUE(fetch(agent(), "/redirect/2/agent", body).ok());
  EXPECT_EQ(body, "Vask/0.5.1");
}

TEST_F(HttpAgentTest, TellsTheFailuresApart) {
  // Short limits let the two timeout cases end quickly, well within the ten seconds allowed below.
  HttpPhaseLimits quick;
  quick.response_head = 300ms;
  quick.body = 500ms;
  struct Case {
    std::string path;
    HttpErrorKind kind;
  };
  // Six redirects are too many and count as a plain failure, while the two in the test above are
  // followed.
  const std::vector<Case> cases = {
      {"/status/404/x", HttpErrorKind::status},
      {"/hang/0/x", HttpErrorKind::timed_out},
      {"/stall/1000/releases/3.12.1/pandoc-3.12.1-linux-amd64.tar.gz", HttpErrorKind::timed_out},
      {"/redirect/6/agent", HttpErrorKind::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string body;
    const auto started = std::chrono::steady_clock::now();
    const auto result = fetch(agent(quick), c.path, body);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    if (c.kind == HttpErrorKind::status) {
      EXPECT_EQ(result.error().status, 404);
    }
  }
}

TEST_F(HttpAgentTest, RefusesPlainHttpAndAnUntrustedServer) {
  std::string body;
  const auto plain = agent().get("http://127.0.0.1:1/agent", [](std::string_view) { return true; });
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().kind, HttpErrorKind::failed);
  // Without the test CA the server's certificate is not trusted.
  const HttpAgent system_only;
  const auto untrusted = system_only.get(server_.base() + "/agent", [](std::string_view) { return true; });
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().kind, HttpErrorKind::failed);
}

TEST_F(HttpAgentTest, StopsWhenTheSinkOrTheCheckSaysSo) {
  const auto by_sink = agent().get(server_.base() + "/agent", [](std::string_view) { return false; });
  ASSERT_FALSE(by_sink.ok());
  EXPECT_EQ(by_sink.error().kind, HttpErrorKind::stopped);
  // The second callback is the stop check. The request must end as stopped and not as timed out,
  // although the server sends no answer.
  const auto by_check = agent().get(
      server_.base() + "/hang/0/x", [](std::string_view) { return true; }, [] { return false; });
  ASSERT_FALSE(by_check.ok());
  EXPECT_EQ(by_check.error().kind, HttpErrorKind::stopped);
}

}  // namespace
}  // namespace vask
