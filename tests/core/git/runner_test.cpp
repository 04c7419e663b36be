/*
 * Checks how git is found, started and asked simple questions, from the search path up to the flag
 * that guards network operations. The search tests build small folders of fake programs, and the
 * runner tests then look at which program is kept between calls. The launch tests put a shell
 * script in the place of git and read back what it recorded or how its failure is reported. The
 * remaining tests use real repositories. Some tests change the environment or the current folder
 * of the whole test process, so they have to put it back before another test runs.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/git/process.hpp"
#include "core/git/runner.hpp"
#include "core/git/status.hpp"
#include "tests/support/git_repo.hpp"

namespace vask::git {
namespace {

using testing::GitRepo;
using testing::TempFolder;
namespace fs = std::filesystem;

// Creates the parent folders and replaces an existing file. The stream is a temporary that closes
// at the end of its statement, so the script is complete and no longer open for writing when it is
// started; Linux refuses to run a file that is still open for writing.
void make_executable(const fs::path& path, const std::string& script = "#!/bin/sh\nexit 0\n") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << script;
  fs::permissions(path, fs::perms::owner_all);
}

// A file that can't be opened gives an empty list, so a script that never ran shows up as a failed
// comparison. The newline at the end of the file adds no empty entry.
std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A trailing slash doesn't make a folder count as missing: "/usr/local/bin/" is enough to keep
// "/usr/local/bin" from being added. An unset PATH gives just the two folders, while an empty one
// keeps its empty entry, hence the leading colon.
TEST(GitSearchPath, AppendsTheInstallFoldersOnlyWhenMissing) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::string("/usr/local/bin/:/x"), "/usr/local/bin/:/x:/opt/homebrew/bin"},
      {std::nullopt, "/opt/homebrew/bin:/usr/local/bin"},
      {std::string(""), ":/opt/homebrew/bin:/usr/local/bin"},
      {std::string("/usr/bin://opt/homebrew/bin/"), "/usr/bin://opt/homebrew/bin/:/usr/local/bin"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path.value_or("(unset)"));
    EXPECT_EQ(git_search_path(path ? std::optional<std::string_view>(*path) : std::nullopt), expected);
  }
}

// The walk passes over a/git, which is a folder, puts /usr/bin aside, passes over b/git for want
// of an execute bit and settles on c/git. The system git is the answer when the path offers
// nothing else or is unset.
TEST(FindGitProgram, WalksPathAndKeepsTheSystemGitForLast) {
  TempFolder folder;
  const fs::path a = folder.path() / "a", b = folder.path() / "b", c = folder.path() / "c";
  fs::create_directories(a / "git");                                    // a directory named git
  folder.write("b/git", "#!/bin/sh\n");                                 // no execute bit
  make_executable(c / "git");
  const std::string path = a.string() + ":/usr/bin:" + b.string() + ":" + c.string();
  EXPECT_EQ(find_git_program(std::string_view(path)), c / "git");
  EXPECT_EQ(find_git_program(std::string_view("/usr//bin/")), fs::path("/usr//bin/") / "git");
  EXPECT_EQ(find_git_program(std::nullopt), fs::path("/usr/bin/git"));
}

// The colon after "/nonexistent" leaves an empty last entry, which stands for the current folder
// as it does in a shell. The result is therefore the relative path "git".
TEST(FindGitProgram, AnEmptyFolderMeansTheCurrentFolder) {
  TempFolder folder;
  make_executable(folder.path() / "git");
  const fs::path before = fs::current_path();
  fs::current_path(folder.path());
  EXPECT_EQ(find_git_program(std::string_view("/nonexistent:")), fs::path("git"));
  // The current folder belongs to the whole process. The check above is an EXPECT, which carries
  // on after a failure, so this line is still reached.
  fs::current_path(before);
}

// The same runner serves all the calls, since the program it found is state that it carries from
// one call to the next.
TEST(LocateGit, CachesTheProgramAndSearchesAgainWhenItIsGone) {
  TempFolder folder;
  const fs::path own = folder.path() / "bin" / "git";
  make_executable(own);
  GitRunner runner;
  const std::string path = (folder.path() / "bin").string();
  auto first = runner.locate_git(folder.path().string(), std::string_view(path));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->program, own);
  EXPECT_EQ(first->dir, folder.path());
  // The cache wins over a different PATH while the program is there.
  EXPECT_EQ(runner.locate_git(folder.path().string(), std::string_view("/usr/bin"))->program, own);
  // With the cached file gone, the next call has to search the path it is given, and the new find
  // replaces the old entry in the cache.
  fs::remove(own);
  EXPECT_EQ(runner.locate_git(folder.path().string(), std::string_view("/usr/bin"))->program, fs::path("/usr/bin/git"));
  EXPECT_EQ(runner.cached_program(), fs::path("/usr/bin/git"));
}

// The message keeps the "/./" of the input, so the path is reported before any tidying. A failed
// call leaves the cache empty.
TEST(LocateGit, AMissingProjectFailsWithThePathAsGiven) {
  GitRunner runner;
  auto result = runner.locate_git("/nonexistent/./thesis");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, GitErrorKind::failed);
  EXPECT_EQ(result.error().message, "/nonexistent/./thesis: No such file or directory (os error 2)");
  EXPECT_FALSE(runner.cached_program().has_value());
}

// A repository that begins above the project is accepted as long as its work tree is where git
// would put it by default. One that sets core.worktree elsewhere is refused, even when the new
// place is inside the project or contains it.
TEST(LocateGit, RefusesARepositoryWhoseWorkTreeIsMovedAway) {
  // Each case builds, in a fresh folder, a project "proj" and a folder "other" beside it.
  struct Case {
    const char* name;
    const char* setup;  // sh in the fresh folder
    const char* project;
    bool refused;
  };
  // Git reads a relative core.worktree from the .git folder. From proj/.git, "../.." is therefore
  // the fresh folder above the project, and "../sub" is proj/sub.
  const std::vector<Case> cases = {
      {"a plain repository", "git init -q proj", "proj", false},
      {"no repository at all", "mkdir proj", "proj", false},
      {"a project inside a larger repository", "git init -q . && mkdir -p proj", "proj", false},
      {"a linked work tree", "git init -q main && git -C main -c user.name=a -c user.email=a@b commit -q --allow-empty -m a && git -C main worktree add -q ../proj",
       "proj", false},
      {"core.worktree naming the folder above", "git init -q proj && git -C proj config core.worktree ../..", "proj", true},
      {"core.worktree naming another folder",
       "git init -q proj && git -C proj config core.worktree \"$PWD/other\"", "proj", true},
      {"core.worktree naming a folder inside the project",
       "git init -q proj && mkdir proj/sub && git -C proj config core.worktree ../sub", "proj", true},
      {"a .git file whose repository moves the work tree",
       "git init -q --bare store.git && git -C store.git config core.bare false && "
       "git -C store.git config core.worktree \"$PWD/other\" && mkdir proj && echo \"gitdir: $PWD/store.git\" > proj/.git",
       "proj", true},
      {"a moved work tree seen from a project folder below it",
       "git init -q . && git config core.worktree \"$PWD/other\" && mkdir -p other/proj proj", "other/proj", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // Made before the set-up runs, because several cases name it as the work tree.
    fs::create_directories(folder.path() / "other");
    testing::sh(folder.path(), c.setup);
    GitRunner runner;
    auto result = runner.locate_git((folder.path() / c.project).string());
    EXPECT_EQ(result.ok(), !c.refused);
    // An accepted project has no error to read. A case that was wrongly accepted has already
    // failed above, and going on lets the other cases run.
    if (!c.refused || result.ok()) continue;
    EXPECT_EQ(result.error().kind, GitErrorKind::failed);
    // The folder named in the middle of the message lies under a fresh temporary path, so just the
    // fixed start and end are compared.
    EXPECT_TRUE(result.error().message.starts_with("This project's repository puts its files in "))
        << result.error().message;
    EXPECT_TRUE(result.error().message.ends_with(", outside the project folder, so Git commands are not run in it."));
  }
}

// A script run as git writes its arguments, environment, folder, standard input and process group
// to files that share the record path. It learns that path from VASK_RECORD, which it inherits
// from the test.
TEST(RunGit, HandsTheChildTheFixedSetUp) {
  GitRepo repo(false);
  const fs::path record = repo.dir() / "record";
  const fs::path stand_in = repo.dir() / "tools" / "git";
  make_executable(stand_in,
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$VASK_RECORD.args\"\n"
                  "env > \"$VASK_RECORD.env\"\n"
                  "pwd > \"$VASK_RECORD.cwd\"\n"
                  "readlink /proc/self/fd/0 > \"$VASK_RECORD.stdin\"\n"
                  "ps -o pgid= $$ | tr -d ' ' > \"$VASK_RECORD.pgid\"; echo $$ >> \"$VASK_RECORD.pgid\"\n");
  setenv("VASK_RECORD", record.c_str(), 1);
  // Inherited, GIT_DIR and GIT_INDEX_FILE would point git at another repository and index, and
  // LC_ALL would change the language of its messages. They are set here to show that the child
  // gets the first two removed and the third replaced.
  setenv("GIT_DIR", "/elsewhere", 1);
  setenv("GIT_INDEX_FILE", "/elsewhere/index", 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  const std::string path_before = std::getenv("PATH");
  const fs::path project = repo.folder().folder("thesis");
  auto output = run_git_output(GitContext{stand_in, project}, literal_pathspec_args({"log", "-z"}, {"a b.tex", "-n"}));
  // These go before the first ASSERT, which leaves the test on failure. Left in place, GIT_DIR
  // would redirect the git commands of later tests in the same process.
  unsetenv("GIT_DIR");
  unsetenv("GIT_INDEX_FILE");
  unsetenv("LC_ALL");
  ASSERT_TRUE(output.ok());
  EXPECT_TRUE(output->success);

  // The settings and --literal-pathspecs are options of git itself, so they stand before the
  // subcommand. After "--" the last argument "-n" is a file name and not an option.
  EXPECT_EQ(read_lines(fs::path(record.string() + ".args")),
            (std::vector<std::string>{"-c", "core.quotepath=false", "-c", "color.ui=false", "-c",
                                      "advice.detachedHead=false", "-c", "core.pager=cat", "-c",
                                      "core.fsmonitor=false", "--literal-pathspecs", "log", "-z", "--", "a b.tex", "-n"}));
  const auto env = read_lines(fs::path(record.string() + ".env"));
  const auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
  for (const char* entry : {"GIT_TERMINAL_PROMPT=0", "GIT_OPTIONAL_LOCKS=0", "GIT_EDITOR=true", "GIT_MERGE_AUTOEDIT=no",
                            "GIT_PAGER=cat", "LC_ALL=C", "LANGUAGE=C"})
    EXPECT_TRUE(has(entry)) << entry;
  EXPECT_TRUE(has("PATH=" + git_search_path(std::string_view(path_before))));
  for (const auto& entry : env) {
    EXPECT_FALSE(entry.starts_with("GIT_DIR=")) << entry;
    EXPECT_FALSE(entry.starts_with("GIT_INDEX_FILE=")) << entry;
  }
  EXPECT_EQ(read_lines(fs::path(record.string() + ".cwd")), std::vector<std::string>{project.string()});
  EXPECT_EQ(read_lines(fs::path(record.string() + ".stdin")), std::vector<std::string>{"/dev/null"});
  // The script wrote its group id first and its own process id second. Equal numbers mean that it
  // leads its group, so a signal to that group reaches the processes it starts but not the test.
  const auto group = read_lines(fs::path(record.string() + ".pgid"));
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0], group[1]);  // the child leads a process group of its own
}

// Three outcomes are told apart: a program that isn't there, one that exists but can't be started,
// and one that runs and exits with an error.
TEST(RunGit, ReportsStartFailuresAndClassifiesFailedExits) {
  GitRepo repo(false);
  auto gone = run_git_output(GitContext{repo.dir() / "no-git", repo.dir()}, {"status"});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, GitErrorKind::missing);

  // The program path is a folder here. It exists, so the kind is failed and not missing, and the
  // system refuses to execute it with error 13.
  auto not_runnable = run_git_output(GitContext{repo.dir(), repo.dir()}, {"status"});
  ASSERT_FALSE(not_runnable.ok());
  EXPECT_EQ(not_runnable.error().kind, GitErrorKind::failed);
  EXPECT_EQ(not_runnable.error().message, "Permission denied (os error 13)");

  const fs::path noisy = repo.dir() / "noisy";
  // The shell's printf turns \377 into the single byte 0xFF, which is not valid UTF-8. The message
  // then loses "fatal: ", gains a capital and a full stop, and shows the byte as the replacement
  // character EF BF BD.
  make_executable(noisy, "#!/bin/sh\nprintf 'fatal: bad \\377 byte\\n' >&2\nexit 3\n");
  auto failed = run_git(GitContext{noisy, repo.dir()}, {"x"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "Bad \xEF\xBF\xBD byte.");
}

TEST(RunGit, ARepositoryFsmonitorProgramNeverRuns) {
  GitRepo repo;
  repo.commit("first", "a.tex", "x");
  const fs::path marker = repo.dir() / "monitor-ran";
  make_executable(repo.dir() / "monitor.sh", "#!/bin/sh\ntouch " + marker.string() + "\nexit 1\n");
  repo.git("config core.fsmonitor " + (repo.dir() / "monitor.sh").string());
  // Plain git does start it, so the check below can fail.
  repo.git("status --porcelain");
  ASSERT_TRUE(fs::exists(marker));
  // The mark left by plain git has to go first, or the check after the status read would find it.
  fs::remove(marker);

  auto status = read_git_status(repo.context());
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(fs::exists(marker));
}

TEST(RunnerQueries, AnswerOutsideRepositoriesAndForUnsetKeys) {
  GitRepo plain(false);
  EXPECT_EQ(is_inside_work_tree(plain.context()).value(), false);

  GitRepo repo;
  EXPECT_EQ(is_inside_work_tree(repo.context()).value(), true);
  EXPECT_EQ(git_config_get(repo.context(), "vask.unset").value(), std::nullopt);
  repo.git("config vask.empty ''");
  // An empty value reads the same as an unset key, and the next check shows that spaces around a
  // value are trimmed.
  EXPECT_EQ(git_config_get(repo.context(), "vask.empty").value(), std::nullopt);
  repo.git("config vask.set '  value  '");
  EXPECT_EQ(git_config_get(repo.context(), "vask.set").value(), "value");
  EXPECT_TRUE(list_remotes(repo.context()).value().empty());
  repo.git("remote add origin file:///srv/a.git");
  repo.git("remote add backup file:///srv/b.git");
  // The names come back in alphabetical order although origin was added first.
  EXPECT_EQ(list_remotes(repo.context()).value(), (std::vector<std::string>{"backup", "origin"}));
  repo.commit("first");
  EXPECT_EQ(head_commit(repo.context()).value(), testing::sh(repo.dir(), "git rev-parse HEAD").substr(0, 40));
}

// The flag handed out by a begin call has two uses. Cancelling sets it for the operation to see,
// and the operation sets it itself when it ends; a set flag frees the place for the next one.
TEST(GitRunnerCancelFlag, AllowsOneNetworkOperationUntilItEndsOrIsCancelled) {
  GitRunner runner;
  runner.cancel();  // nothing running: no effect
  auto first = runner.begin_network_operation();
  ASSERT_TRUE(first.ok());
  auto second = runner.begin_network_operation();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, GitErrorKind::busy);
  runner.cancel();
  // The first caller still holds its flag and sees the cancel there, so the operation learns of it
  // without another call to the runner.
  EXPECT_TRUE((*first)->load());
  auto third = runner.begin_network_operation();
  ASSERT_TRUE(third.ok());
  (*third)->store(true);  // the operation ended
  EXPECT_TRUE(runner.begin_network_operation().ok());
}

}  // namespace
}  // namespace vask::git
