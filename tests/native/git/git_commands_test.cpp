/*
 * Runs the Git commands through a command table, as the app would call them, against temporary
 * repositories, and compares the JSON answers. The handlers are registered afresh for each test,
 * and each call in a test goes to the same table, fake app and shared states. That shared state is
 * what lets one call see that another is still running, or cancel it. Bad arguments come back as a
 * plain string, while failures of the Git work itself come back as an object with a kind, a
 * message and a file list.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "apps/desktop/native/git/git.hpp"
#include "apps/desktop/native/app/state_types.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/git_repo.hpp"

namespace vask::app {
namespace {

using testing::GitRepo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class GitCommands : public ::testing::Test {
 protected:
  GitCommands() : app_(home_.path()), states_(std::nullopt, std::nullopt) {
    testing::isolated_home();
    register_git_commands(table_);
  }
  Answer call(std::string_view name, Json args) { return testing::call_command(table_, app_, states_, name, std::move(args)); }

  // The declaration order matters: `app_` is built from the path of `home_`, so the folder must
  // come first, and it also outlives the app on destruction.
  testing::TempFolder home_;
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
};

// Every case fails while its arguments are decoded, so `/tmp` need not be a repository. The
// message names both the argument and the command, and the texts are compared whole.
TEST_F(GitCommands, RefusesArgumentsBeforeStartingGit) {
  struct Case {
    const char* command;
    Json args;
    std::string message;
  };
  // The two bad `skip` values fail differently: -1 is an integer outside the unsigned range and
  // reads "invalid value", while 1.5 is not an integer at all and reads "invalid type". Leaving
  // out `publish` is an error too, so it has no default.
  const std::vector<Case> cases = {
      {"git_status", Json::object(), "invalid args `project` for command `git_status`: command git_status missing required key project"},
      {"git_status", Json{{"project", 5}},
       "invalid args `project` for command `git_status`: invalid type: integer `5`, expected path string"},
      {"git_log", Json{{"project", "/tmp"}, {"skip", -1}, {"limit", 40}},
       "invalid args `skip` for command `git_log`: invalid value: integer `-1`, expected u64"},
      {"git_log", Json{{"project", "/tmp"}, {"skip", 1.5}, {"limit", 40}},
       "invalid args `skip` for command `git_log`: invalid type: floating point `1.5`, expected u64"},
      {"git_resolve_side", Json{{"project", "/tmp"}, {"path", "a"}, {"side", "mine"}},
       "invalid args `side` for command `git_resolve_side`: unknown variant `mine`, expected one of `ours`, `theirs`, "
       "`delete`"},
      {"git_diff", Json{{"project", "/tmp"}, {"change", "a.tex"}},
       "invalid args `change` for command `git_diff`: invalid type: string \"a.tex\", expected struct Change"},
      {"git_push", Json{{"project", "/tmp"}}, "invalid args `publish` for command `git_push`: command git_push missing required key publish"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Answer answer = call(c.command, c.args);
    EXPECT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_EQ(answer.value, Json(c.message));
  }
  // All cases went through the same states, so one look after the loop covers them all.
  EXPECT_FALSE(states_.git_runner().cached_program().has_value());  // no git was located
}

TEST_F(GitCommands, AnswersStatusNullOrAGitError) {
  // With `false` the folder is left without a repository. Status answers null for it, which is not
  // a failure, whereas a command that needs a revision fails with `notRepository`.
  GitRepo plain(false);
  EXPECT_EQ(call("git_status", Json{{"project", plain.dir().string()}}).value, nullptr);
  const Answer missing = call("git_status", Json{{"project", "/nonexistent/thesis"}});
  EXPECT_EQ(missing.kind, Answer::Kind::failure);
  EXPECT_EQ(missing.value, (Json{{"kind", "failed"},
                                 {"message", "/nonexistent/thesis: No such file or directory (os error 2)"},
                                 {"files", Json::array()}}));
  const Answer outside = call("git_show_text", Json{{"project", plain.dir().string()}, {"rev", "HEAD"}, {"path", "a"}});
  EXPECT_EQ(outside.value["kind"], "notRepository");

  GitRepo repo;
  repo.commit("first", "a.tex", "a\n");
  // The edit is neither staged nor committed, so status has to find it by comparing the work tree
  // with the commit.
  repo.write("a.tex", "b\n");
  const Answer status = call("git_status", Json{{"project", repo.dir().string()}});
  ASSERT_EQ(status.kind, Answer::Kind::json);
  EXPECT_EQ(status.value["branch"]["head"], "main");
  EXPECT_EQ(status.value["changes"], Json::parse(R"([{"path":"a.tex","oldPath":null,"kind":"modified"}])"));
  const Answer log = call("git_log", Json{{"project", repo.dir().string()}, {"path", nullptr}, {"skip", 0}, {"limit", 40}});
  EXPECT_EQ(log.value.size(), 1u);
  // Cancelling while nothing runs is accepted and answers null.
  EXPECT_EQ(call("git_cancel", Json::object()).value, nullptr);
}

// Git holds no copy of an untracked file, so discarding it must keep the contents somewhere: the
// file leaves the project and turns up in the trash of the isolated home.
TEST_F(GitCommands, DiscardsAnUntrackedFileToTheTrash) {
  GitRepo repo;
  repo.commit("first");
  repo.write("loose.tex", "x\n");
  const Json change = {{"path", "loose.tex"}, {"kind", "untracked"}};
  const Answer answer = call("git_discard", Json{{"project", repo.dir().string()}, {"change", change}});
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  EXPECT_FALSE(fs::exists(repo.dir() / "loose.tex"));
  EXPECT_TRUE(fs::exists(testing::isolated_home() / ".local/share/Trash/files/loose.tex"));

  // No such file was created, yet the message speaks of the path leaving the project and not of a
  // missing file. The refusal is a Git failure object, not an argument error.
  const Json refused = {{"path", "../elsewhere.tex"}, {"kind", "untracked"}};
  const Answer outside = call("git_discard", Json{{"project", repo.dir().string()}, {"change", refused}});
  EXPECT_EQ(outside.value["kind"], "failed");
  EXPECT_EQ(outside.value["message"], "../elsewhere.tex: the path points outside the project");
}

// A repository's own config can set `core.worktree`, which tells Git to write its files in another
// folder. Each command here must refuse such a project, even status, which only reads.
TEST_F(GitCommands, NoCommandWritesIntoAWorkTreeMovedOutOfTheProject) {
  // The project ships its own repository; a branch of it holds main.tex.
  testing::TempFolder outer;
  const fs::path project = outer.path() / "proj", other = outer.path() / "other";
  fs::create_directories(project);
  fs::create_directories(other);
  // After these commits `main` no longer has main.tex but `side` still does, so switching to
  // `side` would have to write that file into whatever work tree is configured.
  testing::sh(project, "git init -q --initial-branch=main && git config user.name a && git config user.email a@b && "
                       "echo shipped > main.tex && git add main.tex && git commit -qm a && git branch side && "
                       "git rm -q main.tex && git commit -qm b");
  outer.write("other/main.tex", "the other folder's own text\n");
  const Json change = {{"path", "main.tex"}, {"kind", "modified"}};
  // Git resolves a relative `core.worktree` from the .git folder, so `../..` seen from proj/.git
  // is `outer`. The second round uses an absolute path to the sibling folder.
  for (const std::string& worktree : {std::string("../.."), other.string()}) {
    SCOPED_TRACE(worktree);
    testing::sh(project, "git config core.worktree " + testing::shell_quote(worktree));
    for (const auto& [name, args] : std::vector<std::pair<const char*, Json>>{
             {"git_status", {{"project", project.string()}}},
             {"git_switch", {{"project", project.string()}, {"name", "side"}, {"remote", nullptr}}},
             {"git_discard", {{"project", project.string()}, {"change", change}}}}) {
      SCOPED_TRACE(name);
      const Answer answer = call(name, args);
      EXPECT_EQ(answer.kind, Answer::Kind::failure) << answer.value.dump();
      EXPECT_EQ(answer.value["kind"], "failed");
      // `dump()` puts the JSON string in quotes, hence the closing quote in the expected ending.
      // The start of the message is left unchecked.
      EXPECT_TRUE(answer.value["message"].dump().ends_with(", outside the project folder, so Git commands are not run in it.\""));
    }
    EXPECT_FALSE(fs::exists(outer.path() / "main.tex"));
    EXPECT_EQ(testing::sh(other, "cat main.tex"), "the other folder's own text\n");
  }

  // A project in a folder of a larger repository keeps working.
  GitRepo larger;
  // Here the work tree also begins above the project, but it contains the project, so commands
  // run. Paths are given relative to the project: `a.tex`, not `thesis/a.tex`.
  larger.commit("first", "thesis/a.tex", "a\n");
  larger.write("thesis/a.tex", "b\n");
  const Answer status = call("git_status", Json{{"project", (larger.dir() / "thesis").string()}});
  ASSERT_EQ(status.kind, Answer::Kind::json) << status.value.dump();
  EXPECT_EQ(status.value["changes"], Json::parse(R"([{"path":"a.tex","oldPath":null,"kind":"modified"}])"));
}

TEST_F(GitCommands, RunsOneNetworkOperationAtATimeAndCancelsIt) {
  GitRepo repo;
  repo.commit("first");
  const fs::path pid_file = repo.dir() / "ssh.pid";
  const fs::path sleeper = repo.dir() / "ssh.sh";
  // The script stands in for ssh and keeps the fetch open. Its pid file shows that Git has reached
  // the connection, and `exec` turns the shell into `sleep` under the same pid, so no separate
  // child is left behind it.
  std::ofstream(sleeper) << "#!/bin/sh\necho $$ > " << pid_file.string() << "\nexec sleep 60\n";
  fs::permissions(sleeper, fs::perms::owner_all);
  repo.git("remote add origin ssh://example.invalid/thesis.git");
  setenv("GIT_SSH_COMMAND", sleeper.c_str(), 1);
  const Json project = {{"project", repo.dir().string()}};
  // `launch::async` is needed because the call blocks until the fetch ends; a deferred start would
  // not run before `get()`.
  auto fetching = std::async(std::launch::async, [&] { return call("git_fetch", project); });
  // Waits up to 100 times 50 ms, five seconds, for the script to start. The variable is removed
  // before the assertion, so it does not leak into later tests even if that fails.
  for (int i = 0; i < 100 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(50ms);
  unsetenv("GIT_SSH_COMMAND");
  ASSERT_TRUE(fs::exists(pid_file));

  const Answer second = call("git_push", Json{{"project", repo.dir().string()}, {"publish", true}});
  EXPECT_EQ(second.value["kind"], "busy");
  EXPECT_EQ(call("git_status", project).kind, Answer::Kind::json);  // local commands still run

  EXPECT_EQ(call("git_cancel", Json::object()).value, nullptr);
  // The script sleeps for 60 seconds, so being ready within 10 means the cancel ended the fetch,
  // not that it ran out.
  ASSERT_EQ(fetching.wait_for(10s), std::future_status::ready);
  const Answer cancelled = fetching.get();
  EXPECT_EQ(cancelled.value, (Json{{"kind", "cancelled"}, {"message", "Cancelled."}, {"files", Json::array()}}));
  // The flag of the finished operation no longer blocks the next one.
  EXPECT_EQ(call("git_pull", project).value["kind"], "noUpstream");
}

TEST_F(GitCommands, EmitsProgressEventsOfAFetch) {
  GitRepo server(false);
  testing::sh(server.dir(), "git init -q --bare --initial-branch=main remote.git");
  const std::string url = "file://" + (server.dir() / "remote.git").string();
  GitRepo other(false), mine(false);
  // Cloning into `.` needs an empty folder, which is why these repositories are made with `false`.
  // The clone's error output is dropped.
  testing::sh(other.dir(), "git clone -q " + url + " . 2>/dev/null; git config user.name A; git config user.email a@b");
  std::string bulk;
  // 5000 numbered lines give the fetch something to transfer; `mine` starts with no commits, so it
  // has none of it yet.
  for (int i = 0; i < 5000; ++i) bulk += "line " + std::to_string(i) + "\n";
  other.commit("bulk", "bulk.tex", bulk);
  other.git("push -q origin main");
  testing::sh(mine.dir(), "git init -q --initial-branch=main && git remote add origin " + url);

  const Answer fetched = call("git_fetch", Json{{"project", mine.dir().string()}});
  EXPECT_EQ(fetched.value, true);
  // The loop below would pass on an empty list, so this has to stop the test first.
  ASSERT_FALSE(app_.events.empty());
  for (const auto& [event, payload] : app_.events) {
    EXPECT_EQ(event, "git://progress");
    EXPECT_EQ(payload["operation"], "fetch");
  }
}

}  // namespace
}  // namespace vask::app
