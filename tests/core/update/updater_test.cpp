#include "core/update/updater.hpp"

#include <gtest/gtest.h>

#include "core/update/package.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/minisign.hpp"
#include "tests/support/tar_package.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return Json{{"version", version},
              {"notes", "Fixes"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

struct Release {
  testing::TempFolder folder;
  testing::HttpStub server;
  testing::MinisignKeyPair key = testing::make_minisign_key(folder.path(), "release");
  fs::path package = folder.path() / "package.tar.gz";
  UpdaterConfig config;

  Release() {
    testing::write_tar_gz(package, {{"vask", "#!/bin/sh\necho new\n"}, {"binaries/texlab", "new server"}});
    server.answer("/package.tar.gz", {200, testing::read_file(package)});
    config = *build_updater_config(key.setting(), server.url("/updates/latest.json"));
  }
  void publish(const std::string& version, const std::string& signature) {
    server.answer("/updates/latest.json", {200, manifest(version, server.url("/package.tar.gz"), signature)});
  }
};

TEST(Updater, ChecksDownloadsAndInstallsASignedPackage) {
  Release release;
  release.publish("9.9.9", testing::minisign_signature(release.key, release.package));
  auto checked = check_for_update(release.config, "0.5.1", 30s);
  ASSERT_TRUE(checked) << checked.error().message;
  ASSERT_TRUE(checked->has_value());

  const auto install = release.folder.folder("install");
  release.folder.write("install/vask", "old");
  auto staging = make_staging_folder(install);
  ASSERT_TRUE(staging);
  std::optional<std::uint64_t> length;
  std::size_t received = 0;
  const Status downloaded = download_update(release.config, **checked, *staging / "package",
                                            {[&](auto total) { length = total; }, [&](std::size_t n) { received += n; }});
  ASSERT_TRUE(downloaded) << downloaded.error().message;
  EXPECT_EQ(length, fs::file_size(release.package));
  EXPECT_EQ(received, fs::file_size(release.package));

  const Status installed = install_update(*staging / "package", *staging, install);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(testing::read_file(install / "vask"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(testing::read_file(install / "binaries/texlab"), "new server");
}

TEST(Updater, AnswersNoUpdateAndFailuresByStage) {
  Release release;
  const std::string good = testing::minisign_signature(release.key, release.package);
  struct Case {
    const char* what;
    std::function<void(Release&)> serve;
    bool update;
    const char* check_error;
  } cases[] = {
      {"the same version", [&](Release& r) { r.publish("0.5.1", good); }, false, nullptr},
      {"no content", [](Release& r) { r.server.answer("/updates/latest.json", {204, ""}); }, false, nullptr},
      {"a server error", [](Release& r) { r.server.answer("/updates/latest.json", {500, "oops"}); }, false, "answered 500"},
      {"an answer that isn't a manifest", [](Release& r) { r.server.answer("/updates/latest.json", {200, "<html>"}); },
       false, "manifest couldn't be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.serve(release);
    auto checked = check_for_update(release.config, "0.5.1", 30s);
    if (c.check_error) {
      ASSERT_FALSE(checked);
      EXPECT_NE(checked.error().message.find(c.check_error), std::string::npos) << checked.error().message;
      continue;
    }
    ASSERT_TRUE(checked) << checked.error().message;
    EXPECT_EQ(checked->has_value(), c.update);
  }
}

TEST(Updater, KeepsNothingOfAPackageThatFailsItsSignature) {
  Release release;
  const auto other = testing::make_minisign_key(release.folder.path(), "other");
  const auto tampered = release.folder.write("tampered.tar.gz", testing::read_file(release.package) + "x");
  struct Case {
    const char* what;
    std::string signature;
    std::string served;
  } cases[] = {
      {"signed by another key", testing::minisign_signature(other, release.package), testing::read_file(release.package)},
      {"a tampered package", testing::minisign_signature(release.key, release.package), testing::read_file(tampered)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    release.publish("9.9.9", c.signature);
    release.server.answer("/package.tar.gz", {200, c.served});
    auto checked = check_for_update(release.config, "0.5.1", 30s);
    ASSERT_TRUE(checked && checked->has_value());
    const auto target = release.folder.path() / "download";
    const Status downloaded = download_update(release.config, **checked, target, {});
    ASSERT_FALSE(downloaded);
    EXPECT_NE(downloaded.error().message.find("signature"), std::string::npos) << downloaded.error().message;
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST(Updater, DownloadsInClearOnlyFromTheLoopbackHost) {
  Release release;
  auto update = AvailableUpdate{"9.9.9", "0.5.1", "", "", "http://localhost:80@example.org/p.tar.gz",
                                testing::minisign_signature(release.key, release.package)};
  const Status refused = download_update(release.config, update, release.folder.path() / "p", {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("error sending request"), std::string::npos);

  // A configuration for an encrypted endpoint never downloads in clear, even from this machine.
  auto encrypted = *build_updater_config(release.key.setting(), "https://updates.example.org/updates/latest.json");
  update.url = release.server.url("/package.tar.gz");
  EXPECT_FALSE(download_update(encrypted, update, release.folder.path() / "q", {}));
  EXPECT_TRUE(release.server.requests().empty());
}

}  // namespace
}  // namespace vask
