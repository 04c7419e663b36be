#include "core/update/config.hpp"

#include <gtest/gtest.h>

namespace vask {
namespace {

TEST(UpdaterConfig, AcceptsEncryptedAddressesAndOnlyTheLoopbackHostInClear) {
  struct Case {
    const char* key;
    const char* endpoint;
    bool configured;
    bool insecure;
  } cases[] = {
      {"KEY", "https://updates.example.org/updates/latest.json", true, false},
      {"  KEY\n", "  https://updates.example.org/updates/latest.json\t", true, false},
      {"KEY", "http://127.0.0.1:8080/updates/latest.json", true, true},
      {"KEY", "http://localhost/updates/latest.json", true, true},
      {"KEY", "http://localhost:", true, true},
      {"KEY", "http://192.168.1.20:8080/updates/latest.json", false, false},
      {"KEY", "http://example.org/updates/latest.json", false, false},
      {"KEY", "http://localhost", false, false},              // the loopback prefix alone
      {"KEY", "http://localhost.example.org/x", false, false},  // a longer host that begins like it
      {"KEY", "http://127.0.0.1.example.org/x", false, false},
      {"KEY", "HTTP://127.0.0.1:8080/x", false, false},  // exact and case-sensitive
      {"KEY", "http://LOCALHOST:8080/x", false, false},
      // A user part: the host is example.org, and the check must never go there in clear.
      {"KEY", "http://localhost:80@example.org/", false, false},
      {"KEY", "http://127.0.0.1@example.org/", false, false},
      {"KEY", "http://localhost:80\\@example.org/", false, false},
      {"KEY", "https:/", false, false},  // shorter than 8 bytes
      {"KEY", "ftp://updates.example.org/latest.json", false, false},
      {"KEY", "", false, false},
      {"", "https://updates.example.org/updates/latest.json", false, false},
      {" \t\n ", "https://updates.example.org/updates/latest.json", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.key + "] " + c.endpoint);
    const auto config = build_updater_config(c.key, c.endpoint);
    ASSERT_EQ(config.has_value(), c.configured);
    if (!config) continue;
    EXPECT_EQ(config->insecure_transport, c.insecure);
    EXPECT_EQ(config->pubkey, "KEY");
    const Json json = config->to_json();
    EXPECT_EQ(json["pubkey"], "KEY");
    ASSERT_EQ(json["endpoints"].size(), 1u);
    std::string trimmed = c.endpoint;
    trimmed.erase(0, trimmed.find_first_not_of(" \t\n"));
    trimmed.erase(trimmed.find_last_not_of(" \t\n") + 1);
    EXPECT_EQ(config->endpoint, trimmed);
    EXPECT_EQ(json["endpoints"][0], trimmed);
    EXPECT_EQ(json["dangerousInsecureTransportProtocol"], c.insecure);
  }
}

TEST(UpdaterConfig, LoopbackTestParsesTheAddress) {
  struct Case {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:8080/updates/latest.json", true},
      {"http://localhost/a@b", true},  // "@" in the path is no user part
      {"http://127.0.0.1:8080?x@example.org", true},
      {"http://127.0.0.1:80x/", false},
      {"http://user@localhost/", false},
      {"https://localhost/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_loopback_http(c.url), c.loopback);
  }
}

}  // namespace
}  // namespace vask
