#include "apps/desktop/native/update/updater.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <sstream>

#include "tests/support/fake_app.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/minisign.hpp"
#include "tests/support/tar_package.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterStart, TakesTheEndpointFromTheEnvironmentAndTheKeyOnlyUnderAutomation) {
  // Test builds compile in neither setting.
  ASSERT_EQ(compiled_update_public_key(), "");
  struct Case {
    const char* what;
    const char* url;
    const char* key;
    bool automation;
    bool configured;
    bool warned;
  } cases[] = {
      {"nothing set", nullptr, nullptr, true, false, false},
      {"both under automation", "http://127.0.0.1:8080/updates/latest.json", "KEY", true, true, false},
      {"the key without automation", "http://127.0.0.1:8080/updates/latest.json", "KEY", false, false, true},
      {"an address without a key", "https://updates.example.org/updates/latest.json", nullptr, true, false, false},
      {"a blank key", "https://updates.example.org/updates/latest.json", "   ", true, false, false},
      {"an address with a user part", "http://localhost:80@example.org/", "KEY", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream errors;
    const auto config = updater_config_at_start(c.url, c.key, c.automation, errors);
    EXPECT_EQ(config.has_value(), c.configured);
    EXPECT_EQ(errors.str(), c.warned ? "VASK_UPDATE_PUBLIC_KEY is ignored without --automation\n" : "");
  }
}

TEST(UpdaterStart, UpdatesAvailableAnswersWhetherAConfigurationExists) {
  testing::TempFolder folder;
  testing::FakeApp app(folder.path());
  SharedStates states(std::nullopt, std::nullopt);
  CommandTable table;
  register_update_commands(table);
  for (bool configured : {false, true}) {
    SCOPED_TRACE(configured);
    std::ostringstream errors;
    set_updater_config(configured ? updater_config_at_start("https://u.example.org/updates/latest.json", "KEY", true, errors)
                                  : updater_config_at_start(nullptr, "  ", true, errors));
    EXPECT_EQ(testing::call_command(table, app, states, "updates_available", Json::object()).value, Json(configured));
  }
  set_updater_config(std::nullopt);
}

// Calls one updater command and waits for its answer.
Answer call(UpdaterService& service, std::string_view command, Json body) {
  std::promise<Answer> answered;
  Reply reply([&](Answer answer) { answered.set_value(std::move(answer)); });
  service.handle(command, body, "main", reply);
  return answered.get_future().get();
}

TEST(UpdaterService, ChecksDownloadsWithChannelMessagesAndInstalls) {
  testing::TempFolder folder;
  testing::HttpStub server;
  testing::FakeApp app(folder.path());
  const auto key = testing::make_minisign_key(folder.path(), "release");
  const auto package = folder.path() / "package.tar.gz";
  const std::string program(3 << 20, 'p');  // several progress messages' worth
  testing::write_tar_gz(package, {{"vask", program}, {"binaries/texlab", "new server"}});
  server.answer("/package.tar.gz", {200, testing::read_file(package), false});
  server.answer("/updates/latest.json",
                {200, Json{{"version", "9.9.9"},
                           {"notes", "- Faster"},
                           {"platforms",
                            {{"linux-x86_64",
                              {{"url", server.url("/package.tar.gz")}, {"signature", testing::minisign_signature(key, package)}}}}}}
                          .dump()});
  const auto install = folder.folder("install");
  folder.write("install/vask", "old");
  UpdaterService service(*build_updater_config(key.setting(), server.url("/updates/latest.json")), app, install, "0.5.1");

  const Answer checked = call(service, "check", Json{{"timeout", 30000}});
  ASSERT_EQ(checked.kind, Answer::Kind::json) << checked.value;
  EXPECT_EQ(checked.value["version"], "9.9.9");
  EXPECT_EQ(checked.value["currentVersion"], "0.5.1");
  EXPECT_EQ(checked.value["body"], "- Faster");
  const Json rid = checked.value["rid"];

  EXPECT_EQ(call(service, "install", Json{{"rid", rid}}).kind, Answer::Kind::failure);  // nothing downloaded yet
  const Answer downloaded = call(service, "download", Json{{"rid", rid}, {"onEvent", {{"channel", 7}}}});
  ASSERT_EQ(downloaded.kind, Answer::Kind::json) << downloaded.value;
  // Numbered messages on the channel: Started (no length was sent), Progress adding up, Finished.
  std::uint64_t received = 0;
  ASSERT_GE(app.events.size(), 3u);
  for (std::size_t i = 0; i < app.events.size(); ++i) {
    EXPECT_EQ(app.events[i].first, "channel://7");
    EXPECT_EQ(app.events[i].second["index"], i);
    const Json& message = app.events[i].second["message"];
    if (i == 0) {
      EXPECT_EQ(message, (Json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
    } else if (i + 1 == app.events.size()) {
      EXPECT_EQ(message, (Json{{"event", "Finished"}}));
    } else {
      EXPECT_EQ(message["event"], "Progress");
      received += message["data"]["chunkLength"].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(received, fs::file_size(package));
  EXPECT_EQ(testing::read_file(install / "vask"), "old");  // downloading installs nothing

  const Answer installed = call(service, "install", Json{{"rid", rid}});
  ASSERT_EQ(installed.kind, Answer::Kind::json) << installed.value;
  EXPECT_EQ(testing::read_file(install / "vask"), program);
  EXPECT_EQ(testing::read_file(install / "binaries/texlab"), "new server");
  // Nothing is left beside the install folder.
  for (const auto& entry : fs::directory_iterator(folder.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".install-update-")) << entry.path();
}

TEST(UpdaterService, AClosedHandleDropsItsStagedDownload) {
  testing::TempFolder folder;
  testing::HttpStub server;
  testing::FakeApp app(folder.path());
  const auto key = testing::make_minisign_key(folder.path(), "release");
  const auto package = folder.path() / "package.tar.gz";
  testing::write_tar_gz(package, {{"vask", "new"}});
  server.answer("/package.tar.gz", {200, testing::read_file(package)});
  server.answer("/m", {200, Json{{"version", "9.9.9"},
                                 {"platforms",
                                  {{"linux-x86_64",
                                    {{"url", server.url("/package.tar.gz")}, {"signature", testing::minisign_signature(key, package)}}}}}}
                                .dump()});
  const auto install = folder.folder("install");
  UpdaterService service(*build_updater_config(key.setting(), server.url("/m")), app, install, "0.5.1");
  const Json rid = call(service, "check", Json::object()).value["rid"];
  ASSERT_EQ(call(service, "download", Json{{"rid", rid}}).kind, Answer::Kind::json);
  auto staged = [&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder.path()))
      count += entry.path().filename().string().starts_with(".install-update-");
    return count;
  };
  EXPECT_EQ(staged(), 1);
  EXPECT_TRUE(service.close(rid.get<std::uint64_t>()));
  EXPECT_EQ(staged(), 0);
  EXPECT_EQ(call(service, "install", Json{{"rid", rid}}).kind, Answer::Kind::failure);
}

}  // namespace
}  // namespace vask::app
