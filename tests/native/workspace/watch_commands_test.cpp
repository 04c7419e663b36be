/*
 * Drives the watch commands and write_text against real folders and checks which file changes
 * reach the app as events. RecordingApp takes the app's place: emit queues what the watch reports
 * under a lock and wakes a test blocked in next. A watch needs time before it reports, so tests
 * that expect events first call wait_until_watching, whose probe files RecordingApp keeps out of
 * the queue. Tests that only concern the watch's state read it directly from states_.
 */
#include "apps/desktop/native/workspace/watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

#include "apps/desktop/native/workspace/project.hpp"
#include "apps/desktop/native/ipc/dispatch.hpp"
#include "apps/desktop/native/app/state_types.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

// Records events and lets a test wait for the next one.
class RecordingApp final : public AppHandle {
 public:
  // A payload counts as one probe however many probe files it lists, and whatever else it holds is
  // queued. With nothing left it is dropped, unless it reports a repository change. Waiters are
  // woken in either case, because probe_seen and next share one condition variable.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard guard(lock_);
    // Probes only tell that a watch is up; a late one must not pass for a test's event.
    Json rest = without_probes(payload);
    if (rest["changes"].size() < payload["changes"].size()) ++probes_;
    if (!rest["changes"].empty() || rest["repository"].get<bool>())
      events_.emplace_back(std::string(event), rest);
    ready_.notify_all();
  }
  // Waits for a probe event after `seen` earlier ones.
  bool probe_seen(int seen, std::chrono::milliseconds within) {
    std::unique_lock guard(lock_);
    // The predicate is checked before sleeping, so a probe reported before this call isn't missed.
    return ready_.wait_for(guard, within, [&] { return probes_ > seen; });
  }
  int probes() {
    std::lock_guard guard(lock_);
    return probes_;
  }
  // Works on its own copy, so emit can still compare sizes with the original. The match is on the
  // file name alone, in any folder, so a test can't wait for a file whose name starts with
  // "probe".
  static Json without_probes(Json payload) {
    Json kept = Json::array();
    for (const auto& change : payload["changes"]) {
      const std::string path = change["path"];
      if (!fs::path(path).filename().string().starts_with("probe")) kept.push_back(change);
    }
    payload["changes"] = kept;
    return payload;
  }
  void emit_to(std::string_view, std::string_view event, const Json& payload) override { emit(event, payload); }
  // Runs the work at once on the calling thread, as there is no main loop here.
  void run_on_main(std::function<void()> work) override { work(); }
  fs::path data_dir() const override { return "/nonexistent/data"; }
  fs::path config_dir() const override { return "/nonexistent/config"; }
  fs::path executable_dir() const override { return "/nonexistent/bin"; }
  void exit(int) override {}

  // Takes the oldest queued event, or returns nullopt when none comes in time. A short limit lets
  // a test check that nothing is reported.
  std::optional<std::pair<std::string, Json>> next(std::chrono::milliseconds within = 5s) {
    std::unique_lock guard(lock_);
    if (!ready_.wait_for(guard, within, [&] { return !events_.empty(); })) return std::nullopt;
    auto event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::pair<std::string, Json>> events_;
  int probes_ = 0;
};

class WatchCommands : public ::testing::Test {
 protected:
  WatchCommands() : states_(std::nullopt, std::nullopt) {
    register_watch_commands(table_);
    register_workspace_commands(table_);
    project_ = temp_.folder("Paper");
    other_ = temp_.folder("Other");
    write("main.tex", "\\documentclass{article}");
  }
  // Ends the watch before the members are destroyed, while app_, which receives its events, still
  // exists.
  ~WatchCommands() override { states_.project_watch().current.reset(); }

  // The lookup result is dereferenced unchecked, so the name must be registered in the
  // constructor.
  Answer call(std::string_view name, Json args) {
    CommandCall call;
    call.name = std::string(name);
    call.body = std::move(args);
    return run_command(*table_.find(name), call, app_, states_);
  }
  Json ok(std::string_view name, Json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
    return answer.value;
  }
  // Writes straight to disk, bypassing the commands, so the watch sees it as another program's
  // change. An empty `in` means project_.
  void write(const std::string& path, const std::string& text, const fs::path& in = {}) {
    std::ofstream((in.empty() ? project_ : in) / path, std::ios::binary) << text;
  }
  // Probes until the watch reports, so that its first scan is known to be over.
  void wait_until_watching(const fs::path& folder) {
    // Read before the first probe is written, so a report that comes before the wait begins still
    // counts.
    const int seen = app_.probes();
    // A write made before the watch is ready may go unreported, so each round writes new text: 20
    // rounds of 700 ms, about 14 seconds at most.
    for (int attempt = 0; attempt < 20; ++attempt) {
      write("probe.tex", std::to_string(attempt), folder);
      if (app_.probe_seen(seen, 700ms)) return;
    }
    // FAIL returns from this function only; the calling test goes on.
    FAIL() << "no report from " << folder;
  }
  // Null when nothing is watched. The pointer leads into the current watch, so fetch it again
  // after each start or stop.
  const fs::path* watched() {
    auto& current = states_.project_watch().current;
    return current ? &current->root_dir : nullptr;
  }

  TempFolder temp_;
  RecordingApp app_;
  SharedStates states_;
  CommandTable table_;
  fs::path project_, other_;
};

TEST_F(WatchCommands, ReportsOutsideChangesButNotTheEditorsSaves) {
  EXPECT_EQ(ok("watch_start", {{"project", project_.string()}}), nullptr);
  wait_until_watching(project_);

  EXPECT_EQ(ok("write_text", {{"project", project_.string()}, {"path", "main.tex"}, {"contents", "saved"}}),
            nullptr);
  // Build output is filtered out, so the event below lists other.tex alone.
  write("main.aux", "build output");
  write("other.tex", "outside edit");
  auto event = app_.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "project://changed");
  EXPECT_EQ(event->second, Json::parse(R"({"project":")" + project_.string() + R"(","repository":false,
      "changes":[{"path":"other.tex","kind":"created","folder":false,"from":null}]})"));

  // The editor's save of main.tex was noted with other contents, and that must not hide this later
  // change.
  write("main.tex", "edited elsewhere");
  event = app_.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->second["changes"],
            Json::parse(R"([{"path":"main.tex","kind":"modified","folder":false,"from":null}])"));
}

TEST_F(WatchCommands, KeepsOneWatchPerFolderAndMovesToAnotherFolder) {
  ok("watch_start", {{"project", project_.string()}});
  wait_until_watching(project_);
  // This record is a marker: it is still there below only if the second start keeps the existing
  // watch.
  vask::watch::note_written_file(states_.project_watch(), project_ / "kept.tex", "x");
  // The link is a second path to the same folder, so the start has to resolve it before comparing
  // it with the watched one.
  fs::create_directory_symlink(project_, temp_.path() / "link");
  EXPECT_EQ(ok("watch_start", {{"project", (temp_.path() / "link").string()}}), nullptr);
  ASSERT_TRUE(watched());
  EXPECT_EQ(*watched(), project_);
  EXPECT_TRUE(states_.project_watch().current->written->records.contains("kept.tex"));

  // A folder that doesn't exist fails and leaves the watch alone.
  const auto missing = (temp_.path() / "missing").string();
  Answer answer = call("watch_start", {{"project", missing}});
  EXPECT_EQ(answer.value, missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(*watched(), project_);

  ok("watch_start", {{"project", other_.string()}});
  EXPECT_EQ(*watched(), other_);
  // The new watch starts without the marker, as records belong to one folder.
  EXPECT_TRUE(states_.project_watch().current->written->records.empty());
  wait_until_watching(other_);
  // This write must stay silent: the first event has to come from other_, and the 600 ms wait at
  // the end catches a late report from the old folder.
  write("main.tex", "no longer watched");
  write("new.tex", "watched", other_);
  const auto event = app_.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->second["project"], other_.string());
  EXPECT_FALSE(app_.next(600ms));
}

TEST_F(WatchCommands, StopsOnlyTheWatchedOrAVanishedFolder) {
  ok("watch_start", {{"project", project_.string()}});
  // Stopping a folder that isn't watched succeeds and changes nothing.
  EXPECT_EQ(ok("watch_stop", {{"project", other_.string()}}), nullptr);
  EXPECT_NE(watched(), nullptr);
  EXPECT_EQ(ok("watch_stop", {{"project", project_.string()}}), nullptr);
  EXPECT_EQ(watched(), nullptr);

  ok("watch_start", {{"project", other_.string()}});
  // A deleted folder's path can't be resolved any more, yet stopping it must still end the watch.
  fs::remove_all(other_);
  EXPECT_EQ(ok("watch_stop", {{"project", other_.string()}}), nullptr);
  EXPECT_EQ(watched(), nullptr);
}

TEST_F(WatchCommands, FailsToWatchAFile) {
  // The file exists, so this reaches the watch itself and fails with a different message than a
  // missing path does.
  const auto file = (project_ / "main.tex").string();
  Answer answer = call("watch_start", {{"project", file}});
  EXPECT_EQ(answer.kind, Answer::Kind::failure);
  EXPECT_EQ(answer.value, "Couldn't watch " + file + " for changes: Not a directory (os error 20)");
  EXPECT_EQ(watched(), nullptr);
}

TEST_F(WatchCommands, TheCallbackAnnouncesWritesOfOtherWriters) {
  ok("watch_start", {{"project", project_.string()}});
  const auto note = note_written_file_callback(states_);
  // Only the note is made; no file is written, and the research folder doesn't exist. The record's
  // key is the path relative to the watched folder, and the path under other_ adds none.
  note(project_ / "research/card.md", "card");
  note(other_ / "elsewhere.md", "x");
  const auto& records = states_.project_watch().current->written->records;
  EXPECT_EQ(records.size(), 1u);
  EXPECT_TRUE(records.contains("research/card.md"));
}

}  // namespace
}  // namespace vask::app
