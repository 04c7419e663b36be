/*
 * Checks how file versions are stored, listed and read back through the history commands, and how
 * a project path becomes the name of its history folder. The command tests share a fixture with
 * one project folder; `ok` and `failure` wrap `call` and check which kind of answer came back, and
 * `snapshot` builds on `ok`. Stored versions live under the app's data folder, not in the project,
 * so several tests look there to see what was or was not written.
 */
#include "apps/desktop/native/history/history.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::FakeApp;
using testing::TempFolder;

TEST(HistoryFolderName, SlugsAndHashesTheCanonicalPath) {
  // The complete name is pinned because the folder is found again only by computing it: another
  // slug or hash for the same path would leave the stored versions out of reach.
  EXPECT_EQ(history_folder_name("/home/user/papers/thesis"), "thesis-afefd612f8a35357");
  struct Case {
    std::string_view project;
    std::string_view slug;
  };
  // Letters are lower-cased, each run of other characters becomes one dash, and dashes at the ends
  // go: `My Thesis (2024)` gives `my-thesis-2024`. The 52 letters are cut to 40, which is 26 plus
  // 14. The invalid byte in `na\xFFme` counts as a separator, and a path without a last component
  // falls back to `project`.
  const Case cases[] = {
      {"/home/user/My Thesis (2024)", "my-thesis-2024"},
      {"/p/-My.Project-", "my-project"},
      {"/p/\xD0\x94\xD0\xB8\xD1\x81", "project"},  // no ASCII letter or digit
      {"/p/abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
      {"/p/a-----b", "a-b"},
      {"/p/\xE2\x84\xAA" "elvin", "kelvin"},  // the Kelvin sign lower-cases to an ASCII k
      {"/p/na\xFFme", "na-me"},
      {"/", "project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.project));
    const std::string name = history_folder_name(std::string(c.project));
    // The slug may hold dashes itself, so the split is at the last one. What follows is that dash
    // and 16 hash digits, 17 characters.
    EXPECT_EQ(name.substr(0, name.rfind('-')), c.slug);
    EXPECT_EQ(name.size() - name.rfind('-'), 17u);
  }
}

class HistoryCommands : public ::testing::Test {
 protected:
  HistoryCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {
    register_history_commands(table_);
    project_ = temp_.folder("Paper").string();
  }

  Answer call(std::string_view name, Json args) {
    return call_command(table_, app_, states_, name, std::move(args));
  }
  // The check does not stop the test, so a wrong kind is reported with its value and the caller
  // goes on with whatever was answered.
  Json ok(std::string_view name, Json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
    return answer.value;
  }
  // A failure that is not a string is returned as its JSON text, so a comparison shows it instead
  // of throwing.
  std::string failure(std::string_view name, Json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::failure) << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }
  Json snapshot(std::string_view path, std::string_view contents, std::string_view reason = "save") {
    return ok("history_snapshot", {{"project", project_}, {"path", path}, {"contents", contents}, {"reason", reason}});
  }
  // The name is computed from the canonical path, as links to the same project must share it.
  // `fs::canonical` throws if the project folder is gone.
  fs::path history_folder() {
    return app_.data_dir() / "history" / history_folder_name(fs::canonical(project_));
  }

  TempFolder temp_;
  FakeApp app_;
  SharedStates states_;
  CommandTable table_;
  std::string project_;
};

TEST_F(HistoryCommands, ListingAProjectWithoutHistoryCreatesNothing) {
  EXPECT_EQ(ok("history_list", {{"project", project_}, {"path", "main.tex"}}), Json::array());
  EXPECT_FALSE(fs::exists(app_.data_dir()));
}

TEST_F(HistoryCommands, StoresListsNewestFirstAndReadsBack) {
  const Json first = snapshot("main.tex", "one");
  EXPECT_EQ(first["id"], "1");
  EXPECT_EQ(first["file"], "main.tex");
  EXPECT_EQ(first["size"], 3);
  EXPECT_EQ(first["reason"], "save");
  // Storing unchanged contents again returns the existing version, so the list below holds two
  // entries for main.tex and not three.
  EXPECT_EQ(snapshot("main.tex", "one")["id"], "1");
  snapshot("other.tex", "elsewhere");
  const Json second = snapshot("main.tex", "two", "restore");

  const Json listed = ok("history_list", {{"project", project_}, {"path", "main.tex"}});
  // Stops here on a wrong size, since the next lines index both entries. The version of other.tex
  // stored in between must not appear.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], second["id"]);
  EXPECT_EQ(listed[1]["id"], "1");
  EXPECT_EQ(ok("history_read", {{"project", project_}, {"id", "1"}}), "one");
  EXPECT_EQ(ok("history_read", {{"project", project_}, {"id", second["id"]}}), "two");
  EXPECT_TRUE(fs::exists(history_folder() / "index.json"));
}

TEST_F(HistoryCommands, ReadingAVersionThatIsGoneSaysSo) {
  snapshot("main.tex", "one");
  // Ids are matched as text: `01` does not find version 1.
  for (std::string_view id : {"7", "01", ""}) {
    SCOPED_TRACE(std::string(id));
    EXPECT_EQ(failure("history_read", {{"project", project_}, {"id", id}}),
              "This version is no longer in the history.");
  }
  // The index still lists version 1, but its contents are gone; the reader gets the same message
  // as for an unknown id.
  fs::remove_all(history_folder() / "objects");
  EXPECT_EQ(failure("history_read", {{"project", project_}, {"id", "1"}}),
            "This version is no longer in the history.");
}

TEST_F(HistoryCommands, AnUnknownReasonFailsAtDecodingAndStoresNothing) {
  const std::string message = failure(
      "history_snapshot", {{"project", project_}, {"path", "a.tex"}, {"contents", "x"}, {"reason", "edit"}});
  EXPECT_EQ(message,
            "invalid args `reason` for command `history_snapshot`: unknown variant `edit`, expected one "
            "of `save`, `restore`, `external`");
  // The data folder does not even exist, so the bad reason was caught before the store was
  // touched.
  EXPECT_FALSE(fs::exists(app_.data_dir()));
}

TEST_F(HistoryCommands, AMissingProjectFolderNamesThePathAndTheSystemError) {
  const std::string gone = (temp_.path() / "gone").string();
  const std::string expected = gone + ": No such file or directory (os error 2)";
  EXPECT_EQ(failure("history_list", {{"project", gone}, {"path", "a.tex"}}), expected);
  EXPECT_EQ(failure("history_read", {{"project", gone}, {"id", "1"}}), expected);
  EXPECT_EQ(failure("history_snapshot", {{"project", gone}, {"path", "a"}, {"contents", ""}, {"reason", "save"}}),
            expected);
}

TEST_F(HistoryCommands, ADamagedIndexFailsListAndReadUntilTheNextStore) {
  snapshot("main.tex", "one");
  std::ofstream(history_folder() / "index.json") << "{not json";
  // Only the start of the message is fixed, as the parser's own words follow it. `rfind(prefix, 0)
  // == 0` tests for that start.
  const std::string prefix = "The history index " + (history_folder() / "index.json").string() + " is damaged: ";
  EXPECT_EQ(failure("history_list", {{"project", project_}, {"path", "main.tex"}}).rfind(prefix, 0), 0u);
  EXPECT_EQ(failure("history_read", {{"project", project_}, {"id", "1"}}).rfind(prefix, 0), 0u);
  // The store begins a new index instead of failing, so numbering restarts at 1 and the earlier
  // version is no longer listed.
  EXPECT_EQ(snapshot("main.tex", "two")["id"], "1");
  EXPECT_EQ(ok("history_list", {{"project", project_}, {"path", "main.tex"}}).size(), 1u);
}

TEST_F(HistoryCommands, AProjectReachedThroughALinkSharesTheHistory) {
  snapshot("main.tex", "one");
  fs::create_directory_symlink(project_, temp_.path() / "link");
  const Json listed = ok("history_list", {{"project", (temp_.path() / "link").string()}, {"path", "main.tex"}});
  EXPECT_EQ(listed.size(), 1u);
}

TEST_F(HistoryCommands, StoresForDifferentProjectsAtOnceBothSucceed) {
  const std::string other = temp_.folder("Other").string();
  Json a, b;
  // Both threads use the same app, states and table but different history folders. Each writes its
  // own result, which is read only after the joins, and each project numbers its versions from 1.
  std::thread first([&] { a = snapshot("main.tex", "from paper"); });
  std::thread second([&] {
    b = ok("history_snapshot", {{"project", other}, {"path", "main.tex"}, {"contents", "x"}, {"reason", "save"}});
  });
  first.join();
  second.join();
  EXPECT_EQ(a["id"], "1");
  EXPECT_EQ(b["id"], "1");
}

}  // namespace
}  // namespace vask::app
