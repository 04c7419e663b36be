/*
 * Checks branch listing, naming, switching and merging. The parser tests use hand-built reference
 * lines, which gives exact control over times and tracking states; the others run Git in temporary
 * repositories and confirm the result with separate Git commands. Merge tests depend on the order
 * of their commits and checkouts, because each outcome follows from how the two histories relate
 * at that moment.
 */
#include <gtest/gtest.h>

#include "core/git/branches.hpp"
#include "core/git/text.hpp"
#include "tests/support/git_repo.hpp"

namespace vask::git {
namespace {

using testing::GitRepo;

// Builds one record in the form the parser reads: six fields separated by NUL bytes and closed by
// a newline. The fields are positional, so their order here must match the parser's.
std::string ref_line(const std::string& ref, const std::string& head, const std::string& upstream,
                     const std::string& track, const std::string& time, const std::string& subject) {
  // Built by count, because a "\0" literal converted to a string would stop at the NUL and be
  // empty.
  const std::string nul(1, '\0');
  return ref + nul + head + nul + upstream + nul + track + nul + time + nul + subject + "\n";
}

// Flattens branches to "remote:name", or the bare name for locals, so one comparison covers order,
// remote and name.
std::vector<std::string> names(const std::vector<GitBranch>& branches) {
  std::vector<std::string> out;
  for (const auto& branch : branches) out.push_back((branch.remote ? *branch.remote + ":" : "") + branch.name);
  return out;
}

TEST(ParseBranchList, OrdersLocalsFirstAndHidesRemoteCounterparts) {
  // The rows set up competing cases: "newer" tracks origin/topic under a different name, "shared"
  // exists on two remotes, "gone-remote" is not among the remotes passed in, and HEAD and the tag
  // are not branches to list.
  const std::string output =
      ref_line("refs/heads/main", "*", "origin/main", "ahead 2, behind 5", "100", "m") +
      ref_line("refs/heads/newer", " ", "origin/topic", "gone", "300", "n") +
      ref_line("refs/heads/undated", " ", "", "", "", "u") +
      ref_line("refs/heads/behind", " ", "origin/behind", "behind 3", "200", "b") +
      ref_line("refs/remotes/origin/HEAD", " ", "", "", "100", "") +
      ref_line("refs/remotes/origin/main", " ", "", "ahead 9", "100", "") +
      ref_line("refs/remotes/origin/topic", " ", "", "", "100", "") +
      ref_line("refs/remotes/origin/shared", " ", "", "", "50", "") +
      ref_line("refs/remotes/origin/nested/x", " ", "", "", "10", "") +
      ref_line("refs/remotes/origin/late", " ", "", "", "400", "") +
      ref_line("refs/remotes/upstream/main", " ", "", "", "100", "") +
      ref_line("refs/remotes/upstream/shared", " ", "", "", "60", "") +
      ref_line("refs/remotes/gone-remote/old", " ", "", "", "999", "") +
      ref_line("refs/remotes/origin/sub/feature", " ", "", "", "20", "") +
      ref_line("refs/tags/v1", " ", "", "", "1", "") + "short\0line\n";
  // "origin/sub" is itself a remote, so refs/remotes/origin/sub/feature must go to it as
  // "feature", not to origin as "sub/feature". The longer matching remote name wins.
  const auto branches = parse_branch_list(output, {"origin", "upstream", "origin/sub"});
  // Locals come first: the current one despite its time of 100, then 300, 200 and the undated one.
  // Remote branches follow by time: 400, 50, 20, 10. Both "main" remotes and origin/topic are
  // hidden by locals that share their name or track them. For "shared", origin's entry at 50 is
  // kept over upstream's at 60.
  EXPECT_EQ(names(branches), (std::vector<std::string>{"main", "newer", "behind", "undated", "origin:late",
                                                       "origin:shared", "origin/sub:feature", "origin:nested/x"}));
  EXPECT_EQ(std::tie(branches[0].ahead, branches[0].behind, branches[0].gone), std::make_tuple(2u, 5u, false));
  EXPECT_TRUE(branches[0].current);
  // Git's time is in seconds and the branch holds milliseconds: 100 becomes 100000.
  EXPECT_EQ(branches[0].time, 100000u);
  EXPECT_TRUE(branches[1].gone);
  EXPECT_EQ(std::tie(branches[2].ahead, branches[2].behind), std::make_tuple(0u, 3u));
  // An empty time field reads as 0, which also places the branch last among the locals.
  EXPECT_EQ(branches[3].time, 0u);
  EXPECT_EQ(branches[3].upstream, std::nullopt);
  EXPECT_EQ(branches[4].upstream, std::nullopt);
  EXPECT_FALSE(branches[4].current);

  // With no known remotes, a remote reference can't be split into remote and name, so it is left
  // out.
  EXPECT_TRUE(parse_branch_list(ref_line("refs/remotes/origin/x", " ", "", "", "1", ""), {}).empty());
}

TEST(PullOutcomeJson, TagsTheKind) {
  // The "files" key is absent when there are no conflicts, rather than present and empty.
  EXPECT_EQ(pull_outcome_json({PullOutcome::Kind::up_to_date, {}}), (Json{{"kind", "upToDate"}}));
  EXPECT_EQ(pull_outcome_json({PullOutcome::Kind::conflicts, {"a.tex"}}),
            (Json{{"kind", "conflicts"}, {"files", {"a.tex"}}}));
}

TEST(CheckBranchName, RefusesBadNamesWithTheTrimmedName) {
  GitRepo repo;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"feature/draft", true}, {"  spaced  ", true}, {"", false}, {"   ", false},
      {"-x", false},           {"a b", false},       {"a..b", false}, {"x~1", false},
  };
  for (const auto& [name, valid] : cases) {
    SCOPED_TRACE(name);
    auto result = check_branch_name(repo.context(), name);
    EXPECT_EQ(result.ok(), valid);
    if (!valid) {
      EXPECT_EQ(result.error().kind, GitErrorKind::invalid_branch);
      // The error carries the trimmed name, so "   " is reported as an empty string.
      EXPECT_EQ(result.error().name, std::string(trim_ascii(name)));
    }
  }
}

TEST(GitBranches, ListsARealRepository) {
  GitRepo repo;
  // A repository without commits gives an empty list, not an error.
  EXPECT_TRUE(git_branches(repo.context()).value().empty());
  repo.commit("first", "a.tex", "a");
  // Creating a branch trims its name and also switches to it, as the next check shows.
  ASSERT_TRUE(git_create_branch(repo.context(), "  draft ").ok());
  EXPECT_EQ(repo.git("branch --show-current"), "draft\n");
  EXPECT_EQ(git_create_branch(repo.context(), "main").error().kind, GitErrorKind::branch_exists);
  // A name that looks like an option is refused as a bad name and never acts as Git's force flag.
  EXPECT_EQ(git_create_branch(repo.context(), "-f").error().kind, GitErrorKind::invalid_branch);
  const auto branches = git_branches(repo.context()).value();
  EXPECT_EQ(names(branches), (std::vector<std::string>{"draft", "main"}));
  EXPECT_EQ(branches[0].summary, "first");
}

TEST(GitSwitch, TracksARemoteBranchOnlyWhenAsked) {
  GitRepo remote;
  remote.commit("first", "a.tex", "a");
  remote.git("branch shared");
  // Starts without a repository, since the clone below needs an empty folder to fill.
  GitRepo repo(false);
  testing::sh(repo.dir(), "git clone -q " + remote.dir().string() + " .");
  // Git can create a local branch from a matching remote one by itself. Without a named remote
  // that must not happen, so the switch fails and leaves no "shared" behind.
  auto guessed = git_switch(repo.context(), "shared", std::nullopt);
  ASSERT_FALSE(guessed.ok());
  EXPECT_EQ(repo.git("branch --list shared"), "");
  ASSERT_TRUE(git_switch(repo.context(), "shared", std::string("origin")).ok());
  EXPECT_EQ(repo.git("rev-parse --abbrev-ref shared@{upstream}"), "origin/shared\n");
  ASSERT_TRUE(git_switch(repo.context(), "main", std::nullopt).ok());
  // The remote argument must not reach Git as an option; the call fails and the current branch
  // stays.
  EXPECT_FALSE(git_switch(repo.context(), "main", std::string("-c")).ok());
  EXPECT_EQ(repo.git("branch --show-current"), "main\n");
}

TEST(GitMerge, AnswersEachOutcome) {
  GitRepo repo;
  repo.commit("base", "a.tex", "base\n");
  // "behind" stays at the base commit, which main already contains, so merging it changes nothing.
  repo.git("branch behind");
  repo.git("checkout -q -b ahead");
  repo.commit("ahead", "b.tex", "b\n");
  repo.git("checkout -q main");

  EXPECT_EQ(git_merge(repo.context(), "behind").value().kind, PullOutcome::Kind::up_to_date);
  EXPECT_EQ(git_merge(repo.context(), "ahead").value().kind, PullOutcome::Kind::merged);
  EXPECT_EQ(git_merge(repo.context(), "nothing").error().kind, GitErrorKind::failed);

  // Both sides now change the same line of a.tex from the same starting point, which forces a
  // conflict.
  repo.git("checkout -q -b left");
  repo.commit("left", "a.tex", "left\n");
  repo.git("checkout -q main");
  repo.commit("right", "a.tex", "right\n");
  // This leaves the repository in the middle of a merge. "ahead" is already part of main, so the
  // last check gets a conflict list only because unmerged files are looked at.
  auto conflicted = git_merge(repo.context(), "left").value();
  EXPECT_EQ(conflicted.kind, PullOutcome::Kind::conflicts);
  EXPECT_EQ(conflicted.files, std::vector<std::string>{"a.tex"});
  // Another merge while the first still has unmerged files reports them again.
  EXPECT_EQ(git_merge(repo.context(), "ahead").value().files, std::vector<std::string>{"a.tex"});
}

TEST(GitMerge, ClassifiesOverwrittenFilesFromStandardOutputAndError) {
  GitRepo repo;
  repo.commit("base", "a.tex", "base\n");
  repo.git("checkout -q -b other");
  repo.commit("other", "a.tex", "other\n");
  repo.git("checkout -q main");
  // An uncommitted edit stands in the way: the merge would have to replace a.tex, so Git refuses
  // before it starts and names the file.
  repo.write("a.tex", "local edit\n");
  auto result = git_merge(repo.context(), "other");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, GitErrorKind::would_overwrite);
  EXPECT_EQ(result.error().files, std::vector<std::string>{"a.tex"});
}

TEST(PullOutcome, ReadsTheOlderUpToDateWording) {
  GitRepo repo;
  // Hands over a made-up Git result, so the hyphenated wording is covered whatever Git is
  // installed.
  const GitOutput older{"Already up-to-date.\n", "", true};
  EXPECT_EQ(pull_outcome(repo.context(), older, std::nullopt).value().kind, PullOutcome::Kind::up_to_date);
}

}  // namespace
}  // namespace vask::git
