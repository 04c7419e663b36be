/*
 * Tests how git's standard error becomes something a person can read. classify_git_failure picks a
 * kind from the text, git_error_message words that kind with its host, name or files,
 * git_failure_text condenses raw output into one short line, and git_error_json gives the form
 * with kind, message and files. Everything here works on strings and GitError values, without a
 * repository or a git process. The larger tests are tables, and SCOPED_TRACE names the row that
 * failed.
 */
#include <gtest/gtest.h>

#include "core/git/errors.hpp"

namespace vask::git {
namespace {

// Rows for kinds without paths can leave files out. The empty default is still compared, so those
// kinds must return no files.
struct ClassifyCase {
  const char* name;
  std::string stderr_text;
  GitErrorKind kind;
  std::vector<std::string> files = {};
};

TEST(ClassifyGitFailure, TakesTheFirstMatchingRuleOverRealGitOutput) {
  // Several texts fit more than one rule, so the order of the rules matters. Both the missing
  // repository and the publickey rows contain "Could not read from remote repository", yet the
  // first must give remote_not_found and the second sign_in. File names are the tab-indented lines
  // under an overwrite message; they come back sorted and without repeats, so b.tex, a.tex becomes
  // a.tex, b.tex and the doubled z.tex appears once. Text that fits no rule, including empty text,
  // becomes failed.
  const std::vector<ClassifyCase> cases = {
      {"index lock held",
       "fatal: Unable to create '/tmp/p/.git/index.lock': File exists.\n\nAnother git process seems to be running in "
       "this repository, e.g.\nan editor opened by 'git commit'.\n",
       GitErrorKind::busy},
      {"merge would overwrite",
       "error: Your local changes to the following files would be overwritten by merge:\n\tb.tex\n\ta.tex\nPlease "
       "commit your changes or stash them before you merge.\nAborting\n",
       GitErrorKind::would_overwrite, {"a.tex", "b.tex"}},
      {"checkout would remove, CRLF breaks and repeats",
       "error: The following untracked working tree files would be removed by checkout:\r\n\tz.tex\r\n\tz.tex\r\nAborting\r\n",
       GitErrorKind::would_overwrite, {"z.tex"}},
      {"overwrite header without files", "error: Your local changes would be overwritten by merge:\nAborting\n",
       GitErrorKind::would_overwrite},
      {"identity", "Author identity unknown\n\n*** Please tell me who you are.\n", GitErrorKind::identity},
      {"empty ident", "fatal: empty ident name (for <>) not allowed\n", GitErrorKind::identity},
      {"push rejected",
       "To file:///srv/r.git\n ! [rejected]        main -> main (fetch first)\nerror: failed to push some refs\n",
       GitErrorKind::rejected},
      {"repository not found in capitals", "remote: Repository not found.\nfatal: repository 'https://x/y' NOT FOUND\n",
       GitErrorKind::remote_not_found},
      {"not a repository before could not read",
       "fatal: '/tmp/nothere' does not appear to be a git repository\nfatal: Could not read from remote "
       "repository.\n\nPlease make sure you have the correct access rights\nand the repository exists.\n",
       GitErrorKind::remote_not_found},
      {"publickey", "git@host: Permission denied (publickey).\nfatal: Could not read from remote repository.\n",
       GitErrorKind::sign_in},
      {"prompts disabled", "fatal: could not read Username for 'https://h': terminal prompts disabled\n",
       GitErrorKind::sign_in},
      {"unresolvable host",
       "fatal: unable to access 'https://nonexistent.invalid/x.git/': Could not resolve host: nonexistent.invalid\n",
       GitErrorKind::offline},
      {"connection refused", "ssh: connect to host h port 22: Connection refused\n", GitErrorKind::offline},
      {"outside a repository", "fatal: not a git repository (or any of the parent directories): .git\n",
       GitErrorKind::not_repository},
      {"anything else", "fatal: invalid object name 'nosuch'.\n", GitErrorKind::failed},
      {"empty", "", GitErrorKind::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row passes the same host, so whether the result has one depends on the kind alone.
    const GitError error = classify_git_failure(c.stderr_text, std::string("example.org"));
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.files, c.files);
    // These are the three kinds whose messages mention the server. For the others the host must be
    // dropped even though it was passed in.
    const bool keeps_host = c.kind == GitErrorKind::sign_in || c.kind == GitErrorKind::offline ||
                            c.kind == GitErrorKind::remote_not_found;
    EXPECT_EQ(error.host.has_value(), keeps_host);
  }
}

// Holds a finished GitError rather than its parts, because each kind draws on different fields: a
// host, a name, a list of files or a ready text.
struct MessageCase {
  const char* name;
  GitError error;
  std::string message;
};

TEST(GitErrorMessage, WordsEachKindWithItsData) {
  // The other rows get their name, files or text through GitError's own helpers. A host is set
  // afterwards, and std::nullopt stands for a remote whose host isn't known.
  const auto hosted = [](GitErrorKind kind, std::optional<std::string> host) {
    GitError error = GitError::of(kind);
    error.host = std::move(host);
    return error;
  };
  // GitHub has its own sign-in advice, while other hosts share a general one. Without a host the
  // wording is "The server" at the start of a sentence and "the server" inside one. An unresolved
  // list names at most three files, so five become "a, b, c and 2 more", and the verb changes from
  // contains to contain once there is more than one. A failed error passes its text through
  // unchanged.
  const std::vector<MessageCase> cases = {
      {"sign-in on GitHub", hosted(GitErrorKind::sign_in, "github.com"),
       "GitHub rejected the sign-in. Set up the GitHub CLI (run gh auth login in Terminal) or an SSH key, then try "
       "again."},
      {"sign-in on a own server", hosted(GitErrorKind::sign_in, "git.example.org"),
       "git.example.org rejected the sign-in. Make sure Git can sign in from Terminal, for example with an SSH key or "
       "a credential helper, then try again."},
      {"sign-in without host", hosted(GitErrorKind::sign_in, std::nullopt),
       "The server rejected the sign-in. Make sure Git can sign in from Terminal, for example with an SSH key or a "
       "credential helper, then try again."},
      {"offline without host", hosted(GitErrorKind::offline, std::nullopt),
       "Vask couldn't reach the server. Check your internet connection and try again."},
      {"offline on GitLab", hosted(GitErrorKind::offline, "gitlab.com"),
       "Vask couldn't reach GitLab. Check your internet connection and try again."},
      {"not found on Bitbucket", hosted(GitErrorKind::remote_not_found, "bitbucket.org"),
       "Bitbucket couldn't find this repository. Check the address, and that you're signed in with an account that "
       "can see it."},
      {"no upstream", GitError::named(GitErrorKind::no_upstream, "draft"),
       "The branch draft isn't on the server yet. Publish it first."},
      {"overwrite with files", GitError::with_files(GitErrorKind::would_overwrite, {"a.tex", "b.tex"}),
       "Your uncommitted changes to a.tex, b.tex would be lost. Commit or discard them first, then try again."},
      {"overwrite without files", GitError::with_files(GitErrorKind::would_overwrite, {}),
       "Some of your uncommitted changes would be lost. Commit or discard them first, then try again."},
      {"one unresolved file", GitError::with_files(GitErrorKind::unresolved, {"a.tex"}),
       "a.tex still contains conflict markers. Keep the text you want in each place, delete the marker lines, then "
       "commit again."},
      {"five unresolved files", GitError::with_files(GitErrorKind::unresolved, {"a", "b", "c", "d", "e"}),
       "a, b, c and 2 more still contain conflict markers. Keep the text you want in each place, delete the marker "
       "lines, then commit again."},
      {"invalid branch", GitError::named(GitErrorKind::invalid_branch, "a b"),
       "a b can't be used as a branch name. Use letters, numbers, dashes and slashes, without spaces."},
      {"branch exists", GitError::named(GitErrorKind::branch_exists, "main"), "There's already a branch called main."},
      {"failed", GitError::failed("Exactly this."), "Exactly this."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(git_error_message(c.error), c.message);
  }
}

TEST(GitFailureText, KeepsTheUsefulLinesOfStandardError) {
  // Hints and progress lines are dropped, and prefixes such as fatal: or remote: come off even
  // when doubled. At most four lines are joined with spaces, so in the second row five is lost.
  // The first letter is raised only if it is ASCII, which is why écrit stays lower case. A period
  // is added unless the text already ends in one; an exclamation mark doesn't count, hence
  // "Stop!.". Blank input gives a stock sentence.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hint: try this\nfatal: fatal: bad revision 'x'\n", "Bad revision 'x'."},
      {"error: one\nerror: two\nremote: three\nfatal: four\nfive\n", "One two three four."},
      {"fatal: already done.\n", "Already done."},
      {"error: stop!\n", "Stop!."},
      {"Receiving objects:  45% (1/2)\rReceiving objects: 100% (2/2)\nfatal: écrit\n", "écrit."},
      {"  \n\t\n", "Git stopped without saying why."},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(git_failure_text(input), expected);
  }
}

TEST(GitErrorJson, AlwaysCarriesFilesButOnlyTwoKindsFillThem) {
  EXPECT_EQ(git_error_json(GitError::of(GitErrorKind::cancelled)),
            (Json{{"kind", "cancelled"}, {"message", "Cancelled."}, {"files", Json::array()}}));
  // Busy is not one of the kinds that report files, so a list set on it by hand must not reach the
  // JSON. The key is still there, as an empty array, and readers needn't test for it.
  GitError stray = GitError::of(GitErrorKind::busy);
  stray.files = {"x"};
  EXPECT_EQ(git_error_json(stray)["files"], Json::array());
  // The order b, a survives here: sorting happens when git's output is classified, not when JSON
  // is written. Braces around two plain strings build a JSON array, not an object.
  EXPECT_EQ(git_error_json(GitError::with_files(GitErrorKind::unresolved, {"b", "a"}))["files"], (Json{"b", "a"}));
  // Kind names are written in camel case, so not_repository becomes notRepository.
  EXPECT_EQ(git_error_json(GitError::of(GitErrorKind::not_repository))["kind"], "notRepository");
  EXPECT_EQ(git_error_json(GitError::of(GitErrorKind::missing))["message"],
            "Vask couldn't find Git on this computer. Install the Xcode Command Line Tools by running xcode-select "
            "--install in Terminal, or install Git from git-scm.com, then try again.");
}

TEST(GitHostName, NamesTheKnownServicesAndKeepsOtherHosts) {
  EXPECT_EQ(git_host_name(std::nullopt), "The server");
  EXPECT_EQ(git_host_name(std::string("github.com")), "GitHub");
  // Known services are matched exactly, including case, so a host has to arrive in lower case to
  // get its service name. address_host returns hosts in that form.
  EXPECT_EQ(git_host_name(std::string("GitHub.com")), "GitHub.com");
  // Only an absent host turns into "The server"; one that is present but empty is returned as it
  // is.
  EXPECT_EQ(git_host_name(std::string("")), "");
}

}  // namespace
}  // namespace vask::git
