// A repository from elsewhere names programs in its configuration and attributes; the views
// the program reads on its own run none of them, and its own files never show there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/git/diff.hpp"
#include "core/git/history.hpp"
#include "core/git/status.hpp"
#include "tests/support/full_disk.hpp"
#include "tests/support/git_repo.hpp"

namespace vask::git {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::read_file;

// The configured programs drop a marker file named after themselves, so an empty marks folder
// after a view shows that none of them started.
TEST(ReadOnlyViews, RunNoFilterTextconvOrDiffProgramOfTheRepository) {
  GitRepo repo;
  repo.write(".gitattributes", "*.tex filter=evil diff=evil\n");
  repo.commit("first", "main.tex", "one\n");
  const fs::path marks = repo.dir() / ".git" / "ran";
  fs::create_directories(marks);
  auto program = [&](const std::string& name) {
    // The command touches its mark and then hands its input on through cat, so as a filter it
    // leaves the content intact. Quoting turns it into one shell word for the git config call.
    return testing::shell_quote("touch " + (marks / name).native() + " && cat");
  };
  repo.git("config filter.evil.clean " + program("clean"));
  repo.git("config filter.evil.smudge " + program("smudge"));
  repo.git("config filter.evil.required true");
  repo.git("config diff.evil.textconv " + program("textconv"));
  repo.git("config diff.evil.command " + program("external-diff"));
  repo.git("config 'filter.with.dots.process' " + program("process"));
  repo.commit("second", "main.tex", "one\ntwo\n");
  repo.write("main.tex", "one\ntwo\nthree\n");
  // The plain git commands of the set-up may run the filters and leave marks. Emptying the folder
  // here means that a mark found later comes from a view.
  fs::remove_all(marks);
  fs::create_directories(marks);
  const std::string head = repo.git("rev-parse HEAD").substr(0, 40);

  struct Case {
    std::string view;
    std::function<bool()> run;  // true when the view answered
  };
  const std::vector<Case> cases = {
      {"status", [&] { return read_git_status(repo.context()).ok(); }},
      {"diff of the working copy", [&] { return git_diff(repo.context(), Change{"main.tex"}).ok(); }},
      {"diff of a commit", [&] { return git_commit_diff(repo.context(), head, "main.tex", std::nullopt).ok(); }},
      {"history", [&] { return git_log(repo.context(), std::string("main.tex"), 0, 10).ok(); }},
      {"an earlier version", [&] { return git_show_text(repo.context(), head, "main.tex").ok(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    EXPECT_TRUE(c.run());
    // The message is evaluated only when the check fails. The folder then holds an entry, so
    // reading the first one is valid, and its name tells which program ran.
    EXPECT_TRUE(fs::is_empty(marks)) << fs::directory_iterator(marks)->path();
  }
  // The views still see the change.
  auto diff = git_diff(repo.context(), Change{"main.tex"});
  ASSERT_TRUE(diff.ok()) << diff.error().message;
  // HEAD has two lines and the working copy adds a third, which makes one hunk. Without this,
  // views that answered with nothing would pass too.
  ASSERT_EQ(diff->hunks.size(), 1u);
}

TEST(ReadOnlyViews, StatusNeverListsASavesTemporary) {
  GitRepo repo;
  repo.commit("first", "main.tex", "one\n");
  repo.write(".main.tex.saving", "half a save");
  repo.write("chapters/.intro.tex.saving", "half a save");
  repo.write("chapters/intro.tex", "new");
  auto status = read_git_status(repo.context());
  ASSERT_TRUE(status.ok()) << status.error().message;
  ASSERT_TRUE(status->has_value());
  EXPECT_EQ((*status)->changes, (std::vector<Change>{{"chapters/intro.tex", std::nullopt, ChangeKind::untracked}}));
}

// Putting back the committed 100000 bytes needs room that the full disk lacks. The failed restore
// has to keep the short newer text and leave no temporary beside it.
TEST(RestoreFile, AFullDiskLeavesTheUncommittedText) {
  testing::TempFolder temp;
  const fs::path dir = temp.path() / "disk";
  testing::FullDisk disk(dir);
  testing::sh(dir, "git init -q && git config user.name Ada && git config user.email ada@example.org");
  temp.write("disk/main.tex", std::string(100000, 'c'));
  testing::sh(dir, "git add -A && git commit -q -m first");
  temp.write("disk/main.tex", "uncommitted work\n");
  // Filling comes last, because the commit and the writes above still need space.
  disk.fill();
  auto restored = git_restore_file(GitContext{"/usr/bin/git", dir}, "HEAD", "main.tex", "main.tex");
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error().message.rfind("main.tex: ", 0), 0u) << restored.error().message;
  EXPECT_EQ(read_file(dir / "main.tex"), "uncommitted work\n");
  EXPECT_FALSE(fs::exists(dir / ".main.tex.saving"));
}

TEST(GitArguments, ANulByteIsRefusedBeforeGitRuns) {
  GitRepo repo;
  repo.commit("first", "main.tex", "one\n");
  repo.commit("second", "main", "a file named like the cut path\n");
  // The length 9 counts four letters, the NUL and four more characters. Cut at the NUL, the path
  // would be "main", which the second commit holds, so a shortened path would succeed with the
  // wrong file.
  auto shown = git_show_text(repo.context(), "HEAD", std::string("main\0.tex", 9));
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().message, "file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace vask::git
