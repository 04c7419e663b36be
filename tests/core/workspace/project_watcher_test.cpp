#include "core/workspace/project_watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;
using Kind = ProjectChangeKind;

// Messages that arrive at given times on a clock of its own, so batching runs without sleeps.
class ScriptedInbox final : public WatchInbox {
 public:
  void at(WatchClock::duration time, WatchMessage message) {
    script_.emplace_back(time, std::move(message));
  }
  void close_after_script() { close_ = true; }

  Status wait(std::optional<WatchClock::duration> timeout, WatchMessage& out) override {
    if (next_ < script_.size()) {
      const auto& [time, message] = script_[next_];
      if (!timeout || WatchClock::time_point(time) <= now_ + *timeout) {
        now_ = std::max(now_, WatchClock::time_point(time));
        out = message;
        ++next_;
        return Status::message;
      }
    } else if (close_ || !timeout) {
      return Status::closed;
    }
    now_ += *timeout;
    return Status::timeout;
  }
  WatchClock::time_point now() const override { return now_; }
  std::size_t taken() const { return next_; }

 private:
  std::vector<std::pair<WatchClock::duration, WatchMessage>> script_;
  std::size_t next_ = 0;
  WatchClock::time_point now_{};
  bool close_ = false;
};

const fs::path root = "/p/project";

WatchMessage report(std::vector<fs::path> paths) { return WatchMessage{std::move(paths), false}; }

TEST(CollectBatch, ClosesAfterQuietOrAtTheLimit) {
  ScriptedInbox quiet;
  quiet.at(100ms, report({root / "b.tex"}));
  quiet.at(250ms, report({root / "c.tex"}));  // 150 ms after b: same batch
  quiet.at(500ms, report({root / "d.tex"}));  // 250 ms later: next batch
  auto batch = collect_batch(quiet, root, report({root / "a.tex"}), WatchTiming{});
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->dirty, (std::set<std::string>{"a.tex", "b.tex", "c.tex"}));
  EXPECT_EQ(quiet.now(), WatchClock::time_point(450ms));

  // A report every 100 ms for 3 s: the first batch closes 1.5 s after its first report.
  ScriptedInbox busy;
  for (int i = 1; i <= 30; ++i) busy.at(i * 100ms, report({root / ("f" + std::to_string(i) + ".tex")}));
  batch = collect_batch(busy, root, report({root / "f0.tex"}), WatchTiming{});
  ASSERT_TRUE(batch);
  EXPECT_EQ(busy.now(), WatchClock::time_point(1500ms));
  EXPECT_EQ(batch->dirty.size(), 16u);
  WatchMessage next;
  ASSERT_EQ(busy.wait(std::nullopt, next), WatchInbox::Status::message);
  batch = collect_batch(busy, root, next, WatchTiming{});
  ASSERT_TRUE(batch);
  EXPECT_EQ(busy.now(), WatchClock::time_point(3100ms));  // 1.5 s after 1.6 s
}

TEST(CollectBatch, SortsPathsAndGivesUpWhenTheChannelCloses) {
  ScriptedInbox inbox;
  inbox.at(10ms, report({root / ".git/index", root / ".git/index.lock", root / "main.aux",
                         root / ".vask/build/x.pdf", root / "ch/intro.tex"}));
  auto batch = collect_batch(inbox, root, report({root / ".git/objects/ab/cd"}), WatchTiming{});
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->dirty, std::set<std::string>{"ch/intro.tex"});
  EXPECT_TRUE(batch->repository);
  EXPECT_FALSE(batch->rescan);

  ScriptedInbox lost;
  lost.at(10ms, WatchMessage{{}, true});
  batch = collect_batch(lost, root, report({root / "a.tex"}), WatchTiming{});
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->dirty, std::set<std::string>{""});

  ScriptedInbox closing;
  closing.close_after_script();
  EXPECT_FALSE(collect_batch(closing, root, report({root / "a.tex"}), WatchTiming{}));
}

TEST(RunProjectWatcher, SendsOneEventPerBatchWithWhatChanged) {
  TempFolder temp;
  temp.write("main.tex", "one");
  temp.write("old.tex", "x");
  // The script runs once the first scan is done; the changes it reports are made beforehand.
  ScriptedInbox inbox;
  inbox.at(0ms, report({temp.path() / "main.tex"}));
  inbox.at(1s, report({temp.path() / ".git/index"}));
  inbox.at(2s, report({temp.path() / "main.aux"}));
  inbox.close_after_script();
  std::vector<Json> sent;
  WrittenFiles written;
  // Write after the first scan: the inbox's first wait comes after it.
  struct Writing final : WatchInbox {
    ScriptedInbox& inner;
    fs::path file;
    bool done = false;
    Writing(ScriptedInbox& i, fs::path f) : inner(i), file(std::move(f)) {}
    Status wait(std::optional<WatchClock::duration> timeout, WatchMessage& out) override {
      if (!done) {
        std::ofstream(file, std::ios::binary) << "a longer text";
        done = true;
      }
      return inner.wait(timeout, out);
    }
    WatchClock::time_point now() const override { return inner.now(); }
  } writing(inbox, temp.path() / "main.tex");
  run_project_watcher(writing, temp.path(), "/the/project", WatchTiming{}, written,
                      [&](const Json& payload) { sent.push_back(payload); });
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Json::parse(R"({"project":"/the/project","repository":false,
      "changes":[{"path":"main.tex","kind":"modified","folder":false,"from":null}]})"));
  EXPECT_EQ(sent[1], Json::parse(R"({"project":"/the/project","repository":true,"changes":[]})"));
}

// Events from a real watch, waited for with a deadline.
class EventLog {
 public:
  EventSender sender() {
    return [this](const Json& payload) {
      std::lock_guard guard(lock_);
      // Probes only tell that the watch is up; a late one must not pass for a test's event.
      Json rest = without_probes(payload);
      if (rest["changes"].size() < payload["changes"].size()) ++probes_;
      if (!rest["changes"].empty() || rest["repository"].get<bool>()) events_.push_back(rest);
      ready_.notify_all();
    };
  }
  bool probe_seen(std::chrono::milliseconds within) {
    std::unique_lock guard(lock_);
    return ready_.wait_for(guard, within, [&] { return probes_ > 0; });
  }
  static Json without_probes(Json payload) {
    Json kept = Json::array();
    for (const auto& change : payload["changes"]) {
      const std::string path = change["path"];
      if (!fs::path(path).filename().string().starts_with("probe")) kept.push_back(change);
    }
    payload["changes"] = kept;
    return payload;
  }
  std::optional<Json> next(std::chrono::milliseconds within = 5s) {
    std::unique_lock guard(lock_);
    if (!ready_.wait_for(guard, within, [&] { return !events_.empty(); })) return std::nullopt;
    Json event = events_.front();
    events_.pop_front();
    return event;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Json> events_;
  int probes_ = 0;
};

Json change(std::string path, std::string kind, bool folder = false, Json from = nullptr) {
  return Json{{"path", path}, {"kind", kind}, {"folder", folder}, {"from", from}};
}

// A watch with short batches over a temporary project, ready once its first scan is done.
class RealWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.write("main.tex", "\\documentclass{article}");
    temp_.write("old.tex", "old");
    temp_.folder("ch");
    auto started = start_project_watch(temp_.path(), temp_.path().string(), log_.sender(),
                                       WatchTiming{50ms, 400ms});
    ASSERT_TRUE(started.ok()) << started.error().message;
    state_.current = std::move(*started);
    // Changes made before the first scan ends are part of it; probe until one is reported.
    for (int attempt = 0; attempt < 50; ++attempt) {
      write("probe.tex", std::to_string(attempt));
      if (log_.probe_seen(300ms)) return;
    }
    FAIL() << "the watch never reported";
  }
  void TearDown() override { state_.current.reset(); }

  void write(const std::string& path, const std::string& text) {
    std::ofstream(temp_.path() / path, std::ios::binary) << text;
  }
  // Saves the way the editor does: announce, write a hidden temporary, rename it over.
  void save_as_editor(const std::string& path, const std::string& text) {
    note_written_file(state_, temp_.path() / path, text);
    write("." + path + ".saving", text);
    fs::rename(temp_.path() / ("." + path + ".saving"), temp_.path() / path);
  }
  // The next event's changes; a change that should send nothing is followed by a marker file
  // so that the test needn't wait for silence.
  Json next_changes() {
    auto event = log_.next();
    if (!event) return "no event";
    EXPECT_EQ((*event)["project"], temp_.path().string());
    return (*event)["changes"];
  }

  TempFolder temp_;
  EventLog log_;
  ProjectWatch state_;
};

TEST_F(RealWatch, ReportsOutsideChangesOnceEach) {
  write("main.tex", "edited elsewhere");
  EXPECT_EQ(next_changes(), Json::array({change("main.tex", "modified")}));

  write("new.tex", "n");
  EXPECT_EQ(next_changes(), Json::array({change("new.tex", "created")}));

  fs::rename(temp_.path() / "old.tex", temp_.path() / "ch/moved.tex");
  EXPECT_EQ(next_changes(), Json::array({change("ch/moved.tex", "renamed", false, "old.tex")}));

  fs::remove(temp_.path() / "new.tex");
  EXPECT_EQ(next_changes(), Json::array({change("new.tex", "removed")}));

  fs::create_directories(temp_.path() / "fresh/deep");
  write("fresh/deep/x.tex", "x");
  const Json changes = next_changes();
  EXPECT_NE(std::find(changes.begin(), changes.end(), change("fresh/deep/x.tex", "created")),
            changes.end())
      << changes;
  // The new folders are watched too.
  write("fresh/deep/x.tex", "changed");
  EXPECT_EQ(next_changes(), Json::array({change("fresh/deep/x.tex", "modified")}));
}

TEST_F(RealWatch, KeepsTheEditorsOwnWritesAndHiddenOrBuildFilesQuiet) {
  save_as_editor("main.tex", "saved by the editor");
  write("main.aux", "aux");
  write(".hidden.tex", "h");
  fs::create_directories(temp_.path() / ".vask/build");
  write(".vask/build/main.pdf", "pdf");
  write("marker.tex", "m");
  EXPECT_EQ(next_changes(), Json::array({change("marker.tex", "created")}));

  // A first save of a new file still arrives as created.
  save_as_editor("fresh.tex", "new file");
  EXPECT_EQ(next_changes(), Json::array({change("fresh.tex", "created")}));

  // Another program writing back exactly the saved bytes causes nothing.
  write("main.tex", "saved by the editor");
  write("marker.tex", "m2");
  EXPECT_EQ(next_changes(), Json::array({change("marker.tex", "modified")}));

  // Other bytes are reported.
  write("main.tex", "changed by another program");
  EXPECT_EQ(next_changes(), Json::array({change("main.tex", "modified")}));
}

TEST_F(RealWatch, FlagsRepositoryChanges) {
  fs::create_directories(temp_.path() / ".git/objects/ab");
  write(".git/objects/ab/cdef", "blob");
  write(".git/index.lock", "lock");
  write("marker.tex", "m");
  auto event = log_.next();
  ASSERT_TRUE(event);
  // Creating .git itself counts for version control; objects and locks don't.
  EXPECT_EQ((*event)["changes"], Json::array({change("marker.tex", "created")}));
  EXPECT_EQ((*event)["repository"], true);

  write(".git/objects/ab/more", "blob");
  write(".git/index.lock", "lock 2");
  write("marker.tex", "m2");
  event = log_.next();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["repository"], false);

  write(".git/index", "index");
  event = log_.next();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["changes"], Json::array());
  EXPECT_EQ((*event)["repository"], true);
}

TEST_F(RealWatch, ReportsEverythingRemovedWhenTheProjectGoes) {
  fs::remove_all(temp_.path() / "ch");
  EXPECT_EQ(next_changes(), Json::array({change("ch", "removed", true)}));
  fs::remove_all(temp_.path());
  const Json changes = next_changes();
  EXPECT_NE(std::find(changes.begin(), changes.end(), change("main.tex", "removed")), changes.end())
      << changes;
  fs::create_directories(temp_.path());  // for the folder's own clean-up
}

TEST_F(RealWatch, FollowsNoLinkToAFolderAsTheScanFollowsNone) {
  TempFolder outside;
  outside.write("figures/a.tex", "a");
  fs::create_directory_symlink(outside.path() / "figures", temp_.path() / "linked");
  outside.write("figures/b.tex", "b");
  write("main.tex", "edited after the link came");
  EXPECT_EQ(next_changes(), Json::array({change("main.tex", "modified")}));
}

// Each link to the project's own folder once multiplied the folders the scan and the watcher
// entered, so that four of them kept watch_start from answering.
TEST(RealWatchLoop, SurvivesLinksBackToTheProject) {
  TempFolder temp;
  temp.write("main.tex", "one");
  temp.write("ch/intro.tex", "intro");
  for (const char* name : {"loop1", "loop2", "loop3", "ch/loop4"})
    fs::create_directory_symlink(temp.path(), temp.path() / name);
  EventLog log;
  auto started = start_project_watch(temp.path(), temp.path().string(), log.sender(),
                                     WatchTiming{50ms, 400ms});
  ASSERT_TRUE(started.ok()) << started.error().message;
  for (int attempt = 0; attempt < 50 && !log.probe_seen(300ms); ++attempt)
    std::ofstream(temp.path() / "probe.tex") << attempt;
  std::ofstream(temp.path() / "main.tex") << "two words";
  const auto event = log.next();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["changes"], Json::array({change("main.tex", "modified")}));
}

TEST_F(RealWatch, StopsReportingWhenDropped) {
  state_.current.reset();
  write("main.tex", "after the watch ended");
  EXPECT_FALSE(log_.next(600ms));
}

TEST(NoteWrittenFile, RecordsOnlyPathsInsideTheWatchedProject) {
  ProjectWatch state;
  note_written_file(state, "/p/project/a.tex", "x");  // nothing watched: nothing happens
  auto written = std::make_shared<WrittenFiles>();
  state.current = WatchedProject{nullptr, "/p/project", written};
  note_written_file(state, "/p/project/ch/a.tex", "x");
  note_written_file(state, "/p/projectx/b.tex", "x");
  note_written_file(state, "/elsewhere/c.tex", "x");
  ASSERT_EQ(written->records.size(), 1u);
  EXPECT_EQ(written->records.at("ch/a.tex"), sha256("x"));
}

}  // namespace
}  // namespace vask::watch
