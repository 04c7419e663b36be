/*
 * Asks the package_catalog command for its catalogue, first from a TeX Live tree that a fixture
 * script builds, then with the database removed or no distribution present. The catalogue is
 * cached beyond a single call, so the fixture clears it before and after each test. Tests choose
 * the installation by setting places_, which the registered command reads through a callback.
 */
#include "apps/desktop/native/texinstall/packages.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/desktop/native/app/states.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::FakeApp;
using testing::TempFolder;

// Limits the search to one folder, so that a TeX installation on the machine running the tests
// can't change the result.
TexSearchPlaces only(const fs::path& folder) {
  TexSearchPlaces places;
  places.path_value = folder.native();
  places.texlive_root = folder / "no-texlive";
  places.before_years.clear();
  places.after_years.clear();
  return places;
}

// The pointer refers into packages, so the caller must keep that Json alive, as the test does by
// storing the answer first.
const Json* entry(const Json& packages, std::string_view name) {
  for (const auto& package : packages)
    if (package["name"] == name) return &package;
  return nullptr;
}

class PackageCatalogCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forget_package_catalog();
    bin_ = temp_.path() / "tree/texlive/2025/bin/x86_64-linux";
    const std::string command = std::string(VASK_FIXTURES) + "/texlive/make-tree '" + (temp_.path() / "tree").native() +
                                "' http://127.0.0.1:9/ >/dev/null";
    // If the script fails, this fatal assertion in SetUp keeps the test body from running on a
    // half-built tree.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The lambda returns places_ as it is when called, so a test may set it after registration.
    register_package_commands(table_, [this] { return places_; });
  }
  void TearDown() override { forget_package_catalog(); }

  Json catalog() {
    const Answer answer = call_command(table_, app_, states_, "package_catalog", Json::object());
    // ASSERT_EQ can't be used in a function that returns a value, so a wrong kind is recorded and
    // the test goes on.
    EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
    return answer.value;
  }

  TempFolder temp_;
  FakeApp app_{temp_.path()};
  SharedStates states_{std::nullopt, std::nullopt};
  CommandTable table_;
  fs::path bin_;
  TexSearchPlaces places_;
};

TEST_F(PackageCatalogCommandTest, ReadsTheFixtureInstallation) {
  places_ = only(bin_);
  const Json answer = catalog();
  EXPECT_EQ(answer["source"], "texLive");
  const Json* amsmath = entry(answer["packages"], "amsmath");
  ASSERT_NE(amsmath, nullptr);
  EXPECT_EQ((*amsmath)["installed"], true);
  EXPECT_EQ((*amsmath)["files"], Json::parse(R"(["amsbsy","amsmath","amsopn","amstext"])"));
  const Json* fixture = entry(answer["packages"], "vaskfixture");
  ASSERT_NE(fixture, nullptr);
  EXPECT_EQ((*fixture)["installed"], false);
  EXPECT_EQ((*fixture)["files"], Json::parse(R"(["vaskfixture"])"));
}

TEST_F(PackageCatalogCommandTest, KeepsTheCatalogueUntilForgotten) {
  places_ = only(bin_);
  ASSERT_EQ(catalog()["source"], "texLive");
  // The database is gone, but the cached catalogue for this bin folder still answers.
  fs::remove_all(temp_.path() / "tree/texlive/2025/tlpkg");
  EXPECT_EQ(catalog()["source"], "texLive");
  forget_package_catalog();
  // With the cache cleared the command reads the disk again, finds no database and falls back to
  // the built-in list.
  EXPECT_EQ(catalog()["source"], "builtin");

  // Another key (no distribution at all) makes a catalogue of its own.
  fs::create_directories(temp_.path() / "empty");
  places_ = only(temp_.path() / "empty");
  const Json none = catalog();
  EXPECT_EQ(none["source"], "builtin");
  // The count is that of the built-in list, so adding or removing a package there means changing
  // it here.
  EXPECT_EQ(none["packages"].size(), 62u);
}

}  // namespace
}  // namespace vask::app
