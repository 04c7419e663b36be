#include "apps/desktop/native/texinstall/tex_install.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A fixture TeX Live tree whose manager installs from a file:// repository, and the pkexec
// stand-in in a folder of its own.
class TexInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path fixtures = fs::path(VASK_FIXTURES) / "texlive";
    repository_ = temp_.path() / "repository";
    ASSERT_EQ(std::system((fixtures.native() + "/make-repository '" + repository_.native() + "'").c_str()), 0);
    const std::string tree = (temp_.path() / "tree").native();
    ASSERT_EQ(std::system((fixtures.native() + "/make-tree '" + tree + "' file://" + repository_.native() + " >/dev/null").c_str()), 0);
    bin_ = temp_.path() / "tree/texlive/2025/bin/x86_64-linux";
    fs::create_directories(temp_.path() / "stand-in");
    pkexec_ = temp_.path() / "stand-in/pkexec";
    fs::copy_file(fixtures / "pkexec", pkexec_);

    TexInstallSetup setup;
    setup.places = [this] {
      TexSearchPlaces places;
      places.path_value = tex_path_;
      places.texlive_root.clear();
      places.before_years.clear();
      places.after_years.clear();
      return places;
    };
    setup.environment = [this] {
      InstallEnvironment environment;
      environment.os_release = "ID=debian\n";
      environment.pkexec = pkexec_;
      environment.index_fallbacks.clear();
      return environment;
    };
    setup.hint = [this] { return hint_; };
    register_tex_install_commands(table_, setup);
    tex_path_ = bin_.native();
  }

  Answer call(std::string_view name, Json args = Json::object()) {
    return call_command(table_, app_, states_, name, std::move(args));
  }
  void control(const std::string& text) { std::ofstream(temp_.path() / "stand-in/pkexec.control") << text; }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& [event, payload] : app_.events)
      if (event == "tex-install://output") out.push_back(payload["line"]);
    return out;
  }

  TempFolder temp_;
  FakeApp app_{temp_.path()};
  SharedStates states_{std::nullopt, std::nullopt};
  CommandTable table_;
  fs::path repository_, bin_, pkexec_;
  std::string tex_path_;
  InstallHint hint_;
};

TEST_F(TexInstallTest, PlansFromTheInstallationAndItsRepositoryCopy) {
  const Answer answer = call("missing_packages", Json{{"files", {"vaskfixture.sty", "bad name.sty", "-x.sty"}}});
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  EXPECT_EQ(answer.value["packages"], Json::parse(R"(["vaskfixture"])"));
  EXPECT_EQ(answer.value["unknown"], false);
  EXPECT_EQ(answer.value["command"], "sudo " + (bin_ / "tlmgr").native() + " install vaskfixture");
  EXPECT_EQ(answer.value["installer"]["program"], pkexec_.native());

  const Answer unknown = call("missing_packages", Json{{"files", {"nosuchthing.sty"}}});
  EXPECT_EQ(unknown.value["unknown"], true);
  EXPECT_TRUE(unknown.value["installer"].is_null());

  EXPECT_TRUE(call("missing_packages", Json{{"files", {"a b.sty", ""}}}).value.is_null());
  tex_path_ = (temp_.path() / "stand-in").native();  // no TeX there
  EXPECT_TRUE(call("missing_packages", Json{{"files", {"vaskfixture.sty"}}}).value.is_null());
}

TEST_F(TexInstallTest, InstallsThroughPkexecAndTheManager) {
  const Answer done = call("install_missing", Json{{"files", {"vaskfixture.sty"}}});
  ASSERT_EQ(done.kind, Answer::Kind::json) << done.value.dump();
  EXPECT_TRUE(done.value.is_null());
  EXPECT_TRUE(fs::exists(temp_.path() / "tree/texlive/2025/texmf-dist/tex/latex/vaskfixture/vaskfixture.sty"));
  const auto streamed = lines();
  ASSERT_FALSE(streamed.empty());
  EXPECT_EQ(streamed.front(), "[1/1, ??:??/??:??] install: vaskfixture [1k]");

  const Answer refused = call("install_missing", Json{{"files", {"nosuchthing.sty"}}});
  ASSERT_EQ(refused.kind, Answer::Kind::failure);
  EXPECT_EQ(refused.value, "Vask can't install these packages by itself. Run the command shown instead.");
}

TEST_F(TexInstallTest, ReportsTheInstallersEnd) {
  control("exit 126\n");
  const Answer dismissed = call("install_missing", Json{{"files", {"vaskfixture.sty"}}});
  ASSERT_EQ(dismissed.kind, Answer::Kind::failure);
  EXPECT_EQ(dismissed.value, "The password prompt was closed, so nothing was installed.");

  // The manager's own refusal reaches the user as its line.
  control("exit 1\ntlmgr install: package vaskfixture not present in repository.\n");
  const Answer stopped = call("install_missing", Json{{"files", {"vaskfixture.sty"}}});
  EXPECT_EQ(stopped.value, "The installation stopped: tlmgr install: package vaskfixture not present in repository.");
}

TEST_F(TexInstallTest, InstallsTexOnlyWithAPlan) {
  const Answer without = call("install_tex");
  ASSERT_EQ(without.kind, Answer::Kind::failure);
  EXPECT_EQ(without.value, "Vask can't install TeX on this system by itself. Run the command shown instead.");

  hint_.installer = InstallPlan{pkexec_.native(), {"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "latexmk"}, {}};
  const Answer never_apt = call("install_tex");
  ASSERT_EQ(never_apt.kind, Answer::Kind::failure);
  EXPECT_EQ(never_apt.value, "The installation stopped: E: the test stand-in never runs apt-get");

  std::ofstream(temp_.path() / "stand-in/pkexec.apt") << "#!/bin/sh\necho 'Setting up latexmk'\n";
  fs::permissions(temp_.path() / "stand-in/pkexec.apt", fs::perms::owner_all);
  const Answer installed = call("install_tex");
  EXPECT_EQ(installed.kind, Answer::Kind::json) << installed.value.dump();
  EXPECT_EQ(lines().back(), "Setting up latexmk");
}

}  // namespace
}  // namespace vask::app
