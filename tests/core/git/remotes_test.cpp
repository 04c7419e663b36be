#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "core/git/remotes.hpp"
#include "tests/support/git_repo.hpp"

namespace vask::git {
namespace {

using testing::GitRepo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ParseProgressLine, ReadsPhaseAndPercent) {
  // Without a phase the whole line must be rejected. A phase without a percent means the line
  // counts as progress but holds no usable number.
  struct Case {
    std::string line;
    std::optional<std::string> phase;
    std::optional<std::uint32_t> percent = std::nullopt;
  };
  // The phase is the text before the first colon, once any number of "remote: " prefixes are gone.
  // It may hold only letters and spaces and at most 40 characters: 41 letters fail, while 20 + 1 +
  // 19 = 40 pass. The percentage must follow the colon directly, so "about 5%" gives none, and
  // neither does 4294967296, which is too large for 32 bits. The check looks at form alone, which
  // is why "fatal" passes as a phase.
  const std::vector<Case> cases = {
      {"Receiving objects:  45% (450/1000), 1.20 MiB | 2.40 MiB/s", "Receiving objects", 45},
      {"remote: Counting objects: 100% (12/12), done.", "Counting objects", 100},
      {"remote: remote: Counting objects: 100% (12/12), done.", "Counting objects", 100},
      {"Enumerating objects: 5, done.", "Enumerating objects"},
      {"fatal: could not read from remote", "fatal"},
      {"Writing objects: +007%", "Writing objects", 7},
      {"Resolving deltas: 4294967296% (x)", "Resolving deltas"},
      {"Resolving deltas: -5%", "Resolving deltas"},
      {"Resolving deltas: about 5%", "Resolving deltas"},
      {"To file:///srv/repo.git", "To file"},
      {"Step 1: go", std::nullopt},
      {"a-b: 5%", std::nullopt},
      {"v2.0: 5%", std::nullopt},
      {": 5%", std::nullopt},
      {"tab\there: 5%", std::nullopt},
      {std::string(41, 'a') + ": 5%", std::nullopt},
      {std::string(20, 'a') + " " + std::string(19, 'b') + ": 5%", std::string(20, 'a') + " " + std::string(19, 'b'), 5},
      {"no colon at all", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto progress = parse_progress_line(c.line);
    ASSERT_EQ(progress.has_value(), c.phase.has_value());
    // The assertion above has shown that both sides agree, so an absent result was expected here
    // and there is nothing to read from it.
    if (!progress) continue;
    EXPECT_EQ(progress->phase, *c.phase);
    EXPECT_EQ(progress->percent, c.percent);
  }
}

TEST(ProgressState, SendsAtMostOneEventPer100MillisecondsExceptFullPercent) {
  // The clock handed to ProgressState reads this variable by reference, so assigning to it moves
  // time forward without sleeping.
  auto now = std::chrono::steady_clock::time_point(10s);
  std::vector<Json> sent;
  ProgressState state("fetch", [&](const Json& payload) { sent.push_back(payload); }, [&] { return now; });
  // Each row is the time in milliseconds, the percent and whether an event goes out. A wait of
  // exactly 100 is enough, as at 100. The full percentage at 101 ignores the wait but restarts it,
  // so 150 is only 49 later and is held back, while 201 is 100 later and goes out.
  const std::vector<std::tuple<int, std::optional<std::uint32_t>, bool>> steps = {
      {0, 1, true},      // the first one always goes out
      {30, 2, false},    // too soon
      {99, 3, false},    // still too soon
      {100, 4, true},
      {101, 100, true},  // 100 % always goes out, and restarts the wait
      {150, 5, false},
      {201, 6, true},
      {250, std::nullopt, false},
  };
  const auto start = now;
  for (const auto& [at, percent, expected] : steps) {
    SCOPED_TRACE(at);
    const std::size_t before = sent.size();
    now = start + std::chrono::milliseconds(at);
    state.on_git_progress("Receiving objects", percent);
    EXPECT_EQ(sent.size() - before, expected ? 1u : 0u);
  }
  EXPECT_EQ(sent[0], (Json{{"operation", "fetch"}, {"phase", "Receiving objects"}, {"percent", 1}}));
}

TEST(AddressHost, FindsTheHostOfEachAddressForm) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://user@GitHub.com:443/you/thesis.git", "github.com"},
      {"ssh://git@gitlab.com/you/thesis.git", "gitlab.com"},
      {"  git@bitbucket.org:you/thesis.git ", "bitbucket.org"},
      {"example.org:repo.git", "example.org"},
      {"/srv/git/thesis.git", std::nullopt},
      {"file:///srv/git/thesis.git", std::nullopt},
      {"../relative", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, host] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(address_host(address), host);
  }
}

void make_executable(const fs::path& path, const std::string& script) {
  // The temporary stream closes at the end of this statement, so the script is completely written
  // before it is made executable and run. Linux refuses to execute a file that is still open for
  // writing.
  std::ofstream(path) << script;
  fs::permissions(path, fs::perms::owner_all);
}

TEST(RunGitNetwork, StreamsProgressAndAddsTheDefaultSshCommand) {
  GitRepo repo(false);
  const fs::path record = repo.dir() / "env";
  // This script plays git. Asked for core.sshCommand, it prints a value only if VASK_SSH_SET is
  // set and otherwise exits with 1, as git does for a missing key. Any other call saves its
  // environment, writes progress to standard error with both carriage returns and newlines, and
  // prints one line to standard output.
  make_executable(repo.dir() / "git",
                  "#!/bin/sh\n"
                  "case \"$*\" in *'config --get core.sshCommand'*) [ -n \"$VASK_SSH_SET\" ] && echo custom && exit 0; exit 1;; esac\n"
                  "env > " + record.string() + "\n"
                  "printf 'Receiving objects:  10%% (1/10)\\rReceiving objects:  20%% (2/10)\\r' >&2\n"
                  "printf 'Receiving objects: 100%% (10/10), done.\\nnot progress\\n' >&2\n"
                  "echo out\n");
  const GitContext context{repo.dir() / "git", repo.dir()};
  const auto flag = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::pair<std::string, std::optional<std::uint32_t>>> seen;
  const auto collect = [&](std::string_view phase, std::optional<std::uint32_t> percent) {
    seen.emplace_back(std::string(phase), percent);
  };
  // Matches a whole line, so an entry ending in "=" is found only if the value is empty. The
  // second test covers the first line of the file, which has no newline before it.
  const auto env_has = [&](const std::string& entry) {
    const std::string env = testing::read_file(record);
    return env.find("\n" + entry + "\n") != std::string::npos || env.starts_with(entry + "\n");
  };

  auto output = run_git_network(context, {"fetch"}, flag, collect);
  ASSERT_TRUE(output.ok());
  EXPECT_TRUE(output->success);
  EXPECT_EQ(output->stdout_bytes, "out\n");
  // Updates separated only by carriage returns must arrive one by one. "not progress" has no colon
  // and is not reported.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::optional<std::uint32_t>>>{
                      {"Receiving objects", 10}, {"Receiving objects", 20}, {"Receiving objects", 100}}));
  // BatchMode keeps ssh from asking for a password, which would leave the command waiting for an
  // answer, and ConnectTimeout ends a connection attempt after 20 seconds.
  EXPECT_TRUE(env_has("GIT_SSH_COMMAND=ssh -o BatchMode=yes -o ConnectTimeout=20"));

  // Git prefers GIT_SSH_COMMAND to core.sshCommand, so adding the default here would override the
  // command the user has configured.
  setenv("VASK_SSH_SET", "1", 1);
  ASSERT_TRUE(run_git_network(context, {"fetch"}, flag, collect).ok());
  unsetenv("VASK_SSH_SET");
  EXPECT_FALSE(testing::read_file(record).find("GIT_SSH_COMMAND=") != std::string::npos);

  // A variable that is set but empty still counts as the user's choice and must not be replaced by
  // the default.
  setenv("GIT_SSH_COMMAND", "", 1);
  ASSERT_TRUE(run_git_network(context, {"fetch"}, flag, collect).ok());
  unsetenv("GIT_SSH_COMMAND");
  EXPECT_TRUE(env_has("GIT_SSH_COMMAND="));
}

// A bare repository on file:// with a clone that has pushed one commit.
class RemoteRepos : public ::testing::Test {
 protected:
  // The order matters: mine_ pushes the first commit and sets its upstream before theirs_ is
  // cloned, so both clones start from the same commit.
  void SetUp() override {
    testing::sh(server_.dir(), "git init -q --bare --initial-branch=main remote.git");
    url_ = "file://" + (server_.dir() / "remote.git").string();
    clone(mine_);
    mine_.commit("first", "a.tex", "a\n");
    mine_.git("push -q -u origin main");
    clone(theirs_);
  }
  void clone(const GitRepo& repo) {
    // Cloning into "." needs an empty folder, which is why the members are created with false. Git
    // warns when a clone is empty, as the first one is, and that output is discarded.
    testing::sh(repo.dir(), "git clone -q " + url_ + " . 2>/dev/null; git config user.name Ada; git config user.email a@b");
  }
  // Pushes a commit from the other clone, with enough content that git reports progress.
  void push_from_theirs(const std::string& path, const std::string& contents) {
    // Pulling first puts this clone on top of whatever mine_ has pushed, so that its own push
    // isn't rejected.
    theirs_.git("pull -q --no-rebase");
    std::string bulk;
    for (int i = 0; i < 2000; ++i) bulk += "line " + std::to_string(i) + " " + path + "\n";
    theirs_.write("bulk-" + path, bulk);
    theirs_.commit("theirs " + path, path, contents);
    theirs_.git("push -q");
  }
  GitRepo server_{false};
  GitRepo mine_{false};
  GitRepo theirs_{false};
  std::string url_;
  CancelFlag flag_ = std::make_shared<std::atomic<bool>>(false);
  // Collects the events of every call in a test, so checks on it cover everything sent so far.
  std::vector<Json> events_;
  ProgressEmitter emit_ = [this](const Json& payload) { events_.push_back(payload); };
};

TEST_F(RemoteRepos, FetchesAndReportsProgress) {
  push_from_theirs("b.tex", "b\n");
  auto fetched = git_fetch(mine_.context(), flag_, emit_);
  ASSERT_TRUE(fetched.ok()) << fetched.error().message;
  EXPECT_TRUE(*fetched);
  EXPECT_EQ(mine_.git("rev-parse origin/main"), theirs_.git("rev-parse HEAD"));
  ASSERT_FALSE(events_.empty());
  for (const auto& event : events_) EXPECT_EQ(event["operation"], "fetch");

  // A repository without a remote has nothing to fetch from. That gives false, whereas a folder
  // that is no repository gives an error.
  GitRepo lonely;
  EXPECT_EQ(git_fetch(lonely.context(), flag_, emit_).value(), false);
  GitRepo plain(false);
  EXPECT_EQ(git_fetch(plain.context(), flag_, emit_).error().kind, GitErrorKind::not_repository);
}

TEST_F(RemoteRepos, PullsMergesAndConflicts) {
  EXPECT_EQ(git_pull(mine_.context(), flag_, emit_).value().kind, PullOutcome::Kind::up_to_date);
  push_from_theirs("b.tex", "b\n");
  EXPECT_EQ(git_pull(mine_.context(), flag_, emit_).value().kind, PullOutcome::Kind::merged);
  EXPECT_TRUE(fs::exists(mine_.dir() / "b.tex"));

  push_from_theirs("a.tex", "theirs\n");
  // Both sides now change a.tex starting from the same line "a", which git can't merge by itself.
  // Conflicts come back as an outcome with their files, not as an error.
  mine_.commit("mine", "a.tex", "mine\n");
  auto outcome = git_pull(mine_.context(), flag_, emit_).value();
  EXPECT_EQ(outcome.kind, PullOutcome::Kind::conflicts);
  EXPECT_EQ(outcome.files, std::vector<std::string>{"a.tex"});
}

TEST_F(RemoteRepos, PullChecksItsPreconditionsInOrder) {
  // This repository lacks both a remote and an upstream, and the missing remote is reported first.
  // Once it is detached the remote is still missing, yet detached wins. The checks therefore run
  // from detached to remote to upstream.
  GitRepo lonely;
  lonely.commit("first");
  EXPECT_EQ(git_pull(lonely.context(), flag_, emit_).error().kind, GitErrorKind::no_remote);
  lonely.git("checkout -q --detach");
  EXPECT_EQ(git_pull(lonely.context(), flag_, emit_).error().kind, GitErrorKind::detached);
  mine_.git("checkout -q -b draft");
  auto no_upstream = git_pull(mine_.context(), flag_, emit_);
  EXPECT_EQ(no_upstream.error().kind, GitErrorKind::no_upstream);
  EXPECT_EQ(no_upstream.error().name, "draft");
}

TEST_F(RemoteRepos, PushesPublishesAndIsRejected) {
  mine_.git("checkout -q -b draft");
  mine_.commit("draft", "d.tex", "d\n");
  // The second argument asks to publish. Without it a branch that has no upstream is refused; with
  // it the push creates the branch on the server and sets the upstream.
  EXPECT_EQ(git_push(mine_.context(), false, flag_, emit_).error().kind, GitErrorKind::no_upstream);
  ASSERT_TRUE(git_push(mine_.context(), true, flag_, emit_).ok());
  EXPECT_EQ(mine_.git("rev-parse --abbrev-ref draft@{upstream}"), "origin/draft\n");
  EXPECT_EQ(testing::sh(server_.dir() / "remote.git", "git rev-parse draft"), mine_.git("rev-parse HEAD"));
  for (const auto& event : events_) EXPECT_EQ(event["operation"], "push");

  mine_.git("checkout -q main");
  push_from_theirs("c.tex", "c\n");
  // Each side now has a commit the other lacks, so the server can't simply move main forward and
  // refuses the push.
  mine_.commit("diverge", "e.tex", "e\n");
  auto rejected = git_push(mine_.context(), false, flag_, emit_);
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().kind, GitErrorKind::rejected);
}

TEST_F(RemoteRepos, FetchesTheBranchsOwnRemote) {
  // The copy is made before the next commit goes to origin, so the two servers differ. After the
  // fetch second/main must exist and must not be at that newer commit, which shows that the
  // branch's configured remote was used.
  testing::sh(server_.dir(), "git clone -q --bare remote.git second.git");
  theirs_.commit("only on origin", "o.tex", "o\n");
  theirs_.git("push -q");
  mine_.git("remote add second file://" + (server_.dir() / "second.git").string());
  mine_.git("config branch.main.remote second");
  ASSERT_TRUE(git_fetch(mine_.context(), flag_, emit_).value());
  EXPECT_NE(mine_.git("rev-parse second/main"), theirs_.git("rev-parse HEAD"));
  EXPECT_EQ(branch_remote(mine_.context(), "").value(), "origin");
}

TEST_F(RemoteRepos, NeverReadsAConfiguredRemoteNameAsAnOption) {
  const fs::path marker = mine_.dir() / "ran";
  // Git runs the value of --upload-pack as a command, so passing this name on as a bare argument
  // would create the marker file. The quoting only carries the value unchanged through the shell
  // that runs git config.
  mine_.git("config branch.main.remote " + testing::shell_quote("--upload-pack=touch " + marker.string() + ";"));
  auto fetched = git_fetch(mine_.context(), flag_, emit_);
  EXPECT_FALSE(fetched.ok());
  EXPECT_FALSE(fs::exists(marker));
}

TEST(GitAddRemote, ChecksTheAddressAndNamesTheRemote) {
  GitRepo repo;
  const std::string refused = "Paste the repository address, for example https://github.com/you/thesis.git.";
  for (const std::string bad : {"", "   ", "-c", "https://example.org/a b.git"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(git_add_remote(repo.context(), bad).error().message, refused);
  }
  // Outer spaces are trimmed, while a space inside the address was refused above. The first remote
  // is called origin and the second upstream; with both names taken, a third is an error.
  ASSERT_TRUE(git_add_remote(repo.context(), "  https://example.org/a.git ").ok());
  EXPECT_EQ(repo.git("config remote.origin.url"), "https://example.org/a.git\n");
  ASSERT_TRUE(git_add_remote(repo.context(), "https://example.org/b.git").ok());
  EXPECT_EQ(repo.git("config remote.upstream.url"), "https://example.org/b.git\n");
  EXPECT_FALSE(git_add_remote(repo.context(), "https://example.org/c.git").ok());
  GitRepo plain(false);
  EXPECT_EQ(git_add_remote(plain.context(), "https://example.org/a.git").error().kind, GitErrorKind::not_repository);
}

TEST(GitFetch, CancelStopsAHangingFetchAndEverythingItStarted) {
  GitRepo repo;
  repo.commit("first");
  const fs::path pid_file = repo.dir() / "sleeper.pid";
  // An ssh stand-in that ignores SIGTERM and never answers.
  const fs::path sleeper = repo.dir() / "sleeper.sh";
  // The script records its process id and then ignores SIGTERM, so a polite request can't end it
  // and only SIGKILL will.
  make_executable(sleeper, "#!/bin/sh\necho $$ > " + pid_file.string() + "\ntrap '' TERM\nwhile :; do sleep 1; done\n");
  repo.git("remote add origin ssh://example.invalid/thesis.git");
  // Must be set before the fetch starts, because a child process takes its environment when it is
  // launched.
  setenv("GIT_SSH_COMMAND", sleeper.c_str(), 1);
  const auto flag = std::make_shared<std::atomic<bool>>(false);
  auto fetching = std::async(std::launch::async, [&] { return git_fetch(repo.context(), flag, nullptr); });
  // Waits up to 5 seconds for the id file. Once it exists the script has inherited the variable,
  // so unsetting it no longer matters, and the cancel reaches a fetch that is really under way.
  for (int i = 0; i < 100 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(50ms);
  unsetenv("GIT_SSH_COMMAND");
  ASSERT_TRUE(fs::exists(pid_file));
  flag->store(true);
  // The script would loop forever, so a fetch that ends within 10 seconds can only have been
  // stopped by the flag.
  ASSERT_EQ(fetching.wait_for(10s), std::future_status::ready);
  auto result = fetching.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, GitErrorKind::cancelled);
  const pid_t pid = std::stoi(testing::read_file(pid_file));
  // Killed means gone or a zombie: an orphan's reaping is up to whoever adopted it.
  auto ended = [pid] {
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still does, so
    // its state has to be read as well.
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself contain some, so the search starts
    // from the last one. The state letter comes after it and one space.
    const auto state = stat.rfind(')');
    return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] == 'Z';
  };
  bool gone = false;
  // The fetch can return shortly before the system has ended the script, so this checks again for
  // up to 5 seconds.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ended();
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace vask::git
