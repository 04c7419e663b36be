/*
 * Drives Pandoc's status, install, cancel and remove commands against a local release server and
 * checks answers, progress events and files. An install downloads on a thread of its own into a
 * work folder and puts the program in a folder named after its version. A flag in the shared
 * states tells whether a download runs; while it does, a second install and a removal are refused.
 * Because a cancelled command answers before its thread has cleaned up, the tests poll for the
 * work folder's removal.
 */
#include "apps/desktop/native/convert/pandoc.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "apps/desktop/native/app/state_types.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/release_server.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::call_command;
using testing::FakeApp;
using testing::TempFolder;

// Leaves the search no place with a program in it. Otherwise a Pandoc on the test machine could be
// found, and the status before an install would not be null.
TexSearchPlaces nowhere() {
  TexSearchPlaces places;
  places.path_value = "";
  places.texlive_root = "/nonexistent-texlive";
  places.before_years.clear();
  places.after_years.clear();
  return places;
}

class PandocCommands : public ::testing::Test {
 protected:
  PandocCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {}

  void use_release(const std::string& archive_prefix, std::chrono::milliseconds stall = 45s) {
    PandocSettings settings;
    settings.release_override = *parse_pandoc_release(server_.release_record(archive_prefix).dump());
    settings.extra_ca_file = server_.ca_root();
    settings.stall_limit = stall;
    settings.search_places = nowhere;
    // A test may call this twice, so the commands go into a new table each time; states_ and the
    // files on disk carry over.
    table_ = CommandTable();
    register_pandoc_commands(table_, std::move(settings));
  }

  Answer call(std::string_view name) { return call_command(table_, app_, states_, name, Json::object()); }
  fs::path tools() const { return app_.data_dir() / "tools" / "pandoc"; }

  // Waits until the app saw a progress event past 0, so the archive is on its way.
  void wait_for_bytes() {
    // Polls for up to 500 times 10 ms, 5 s. The first event has done at 0 and doesn't count. FAIL
    // leaves this helper but not the test that called it.
    for (int i = 0; i < 500; ++i) {
      for (const auto& [name, payload] : app_.events_now())
        if (name == "pandoc://progress" && payload["done"].get<std::uint64_t>() > 0) return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "no progress arrived";
  }
  std::vector<Json> progress_events() {
    std::vector<Json> out;
    for (const auto& [name, payload] : app_.events_now())
      if (name == "pandoc://progress") out.push_back(payload);
    return out;
  }
  // The download thread removes its work folder after the command answered.
  void expect_no_work_folder() {
    // tools() must exist, or directory_iterator throws. Up to 300 polls of 20 ms give the thread 6
    // s.
    for (int i = 0; i < 300; ++i) {
      bool found = false;
      for (const auto& entry : fs::directory_iterator(tools()))
        found = found || entry.path().filename().string().starts_with(".download-");
      if (!found) return;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the work folder stayed";
  }

  testing::ReleaseServer server_;
  TempFolder temp_;
  FakeApp app_;
  SharedStates states_;
  CommandTable table_;
};

TEST_F(PandocCommands, InstallsReportsAndRemoves) {
  use_release("");
  const auto size = fs::file_size(server_.archive_path());
  const Answer before = call("pandoc_status");
  EXPECT_EQ(before.value, Json({{"installed", nullptr}, {"version", "3.12.1"}, {"downloadBytes", size}}));

  const Answer installed = call("pandoc_install");
  ASSERT_EQ(installed.kind, Answer::Kind::json) << installed.value;
  const fs::path program = tools() / "3.12.1" / "pandoc";
  EXPECT_EQ(installed.value["installed"],
            Json({{"path", program.string()}, {"version", "3.12.1"}, {"origin", "vask"}}));
  const auto events = progress_events();
  // The first and last events are fixed at 0 and the archive's full size; how many lie between
  // them depends on the transfer.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), Json({{"done", 0}, {"total", size}}));
  EXPECT_EQ(events.back(), Json({{"done", size}, {"total", size}}));

  // A second installation once the first has ended replaces the copy.
  ASSERT_EQ(call("pandoc_install").kind, Answer::Kind::json);

  const Answer removed = call("pandoc_remove");
  ASSERT_EQ(removed.kind, Answer::Kind::json);
  EXPECT_EQ(removed.value["installed"], nullptr);
  EXPECT_FALSE(fs::exists(tools()));
  EXPECT_EQ(call("pandoc_remove").kind, Answer::Kind::json);  // nothing there is fine
}

TEST_F(PandocCommands, RefusesASecondDownloadAndRemovalWhileOneRuns) {
  use_release("/slow/200");
  auto first = std::async(std::launch::async, [&] { return call("pandoc_install"); });
  wait_for_bytes();
  const Answer second = call("pandoc_install");
  EXPECT_EQ(second.value, "Pandoc is already downloading.");
  EXPECT_EQ(call("pandoc_remove").value, "Pandoc is downloading. Cancel the download first.");

  const auto cancelled_at = std::chrono::steady_clock::now();
  EXPECT_EQ(call("pandoc_cancel").value, nullptr);
  const Answer answer = first.get();
  // The bound shows that the waiting install answers at the cancel and not after the slow transfer
  // has ended.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 400ms);
  // A cancelled install answers a JSON null and not a failure, so a caller can tell it from an
  // error.
  EXPECT_EQ(answer.kind, Answer::Kind::json);
  EXPECT_EQ(answer.value, nullptr);
  const auto events_at_cancel = progress_events().size();
  expect_no_work_folder();
  EXPECT_EQ(progress_events().size(), events_at_cancel);  // nothing after the cancel
  EXPECT_FALSE(fs::exists(tools() / "3.12.1"));
}

TEST_F(PandocCommands, ACancelKeepsAnEarlierCopy) {
  use_release("");
  ASSERT_EQ(call("pandoc_install").kind, Answer::Kind::json);
  const std::string before = testing::read_file(tools() / "3.12.1" / "pandoc");
  // The first install left progress events past 0. Kept, they would let wait_for_bytes return at
  // once, and the cancel could come before the second download had begun.
  app_.events.clear();  // no thread runs now
  use_release("/slow/200");
  auto running = std::async(std::launch::async, [&] { return call("pandoc_install"); });
  wait_for_bytes();
  call("pandoc_cancel");
  EXPECT_EQ(running.get().value, nullptr);
  expect_no_work_folder();
  EXPECT_EQ(testing::read_file(tools() / "3.12.1" / "pandoc"), before);
}

TEST_F(PandocCommands, AStalledConnectionEndsTheDownload) {
  // One second replaces the default limit of 45 s, so the test needn't wait that long for the
  // stall to be noticed.
  use_release("/stall/70000", 1s);
  const Answer answer = call("pandoc_install");
  EXPECT_EQ(answer.value,
            "Vask couldn't download Pandoc: the connection stopped responding. Check your connection and try again.");
  // The flag is set, so the next installation may start.
  EXPECT_FALSE(states_.pandoc_installer().flag && !states_.pandoc_installer().flag->load());
}

TEST_F(PandocCommands, WithoutAReleaseSaysHowToInstallPandoc) {
  PandocSettings settings;
  settings.search_places = nowhere;
  settings.places.releases_base = server_.base() + "/releases/";
  register_pandoc_commands(table_, settings);
  // No override is set here, so a release built into the program would be used if there is one,
  // and the answers below would not apply.
  if (settings.release()) GTEST_SKIP() << "this build has a pinned release";
  EXPECT_EQ(call("pandoc_install").value,
            "Vask has no Pandoc download for this computer. Install Pandoc 3 from pandoc.org and Vask finds it.");
  EXPECT_EQ(call("pandoc_status").value["downloadBytes"], nullptr);
}

}  // namespace
}  // namespace vask::app
