/*
 * Checks decisions made at startup: which folder or benchmark file the command line names, which
 * commands and addresses the windows may use, what the page script carries, and which X key and
 * modifiers an accelerator stands for. The command line tests run inside a temporary folder made
 * the current directory, so relative arguments resolve there. The other tests are plain tables and
 * calls that need no set-up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/desktop/native/app/capability.hpp"
#include "apps/desktop/native/app/command_line.hpp"
#include "apps/desktop/native/shell/page_script.hpp"

namespace {

using namespace vask::app;
namespace fs = std::filesystem;

// Gives each test a folder, a file and a symbolic link to name on the command line. It changes the
// current directory of the whole process, so these tests can't share a process with threads that
// use relative paths.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The results are compared with root_, so root_ must be free of symbolic links itself;
    // canonical resolves a temporary folder that is one. The process id keeps parallel test runs
    // apart.
    root_ = fs::canonical(fs::temp_directory_path()) / ("vask-cli-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "project");
    std::ofstream(root_ / "paper.pdf") << "%PDF-1.5\n";
    fs::create_symlink(root_ / "project", root_ / "link");
    previous_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so that the process is never left in a directory that
    // is gone.
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  fs::path root_, previous_;
};

TEST_F(CommandLine, StartupProjectIsTheFirstPlainArgumentWhenItIsAFolder) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> project;  // relative to the root
  };
  // Arguments that start with a dash are skipped, and the first other one after the program name
  // decides alone. If it is a file, missing or empty, a folder further on is not tried. The result
  // is resolved, so link gives project.
  const Case cases[] = {
      {{"vask"}, std::nullopt},
      {{"vask", "project"}, "project"},
      {{"vask", "./project/../project"}, "project"},
      {{"vask", "link"}, "project"},
      {{"vask", "--automation", "project"}, "project"},
      {{"vask", "-x", "project", "paper.pdf"}, "project"},
      {{"vask", "paper.pdf", "project"}, std::nullopt},
      {{"vask", "missing", "project"}, std::nullopt},
      {{"vask", "", "project"}, std::nullopt},
      {{"vask", "--benchmark", "paper.pdf"}, std::nullopt},
      {{"vask", "--benchmark", "project"}, "project"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.arguments) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    auto project = startup_project_from(c.arguments);
    if (c.project) {
      ASSERT_TRUE(project.has_value());
      EXPECT_EQ(*project, root_ / *c.project);
    } else {
      EXPECT_FALSE(project.has_value());
    }
  }
}

TEST_F(CommandLine, BenchmarkPathFollowsTheFlag) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> path;
  };
  // The path is the argument right after the flag; the form with = is not read, and a flag at the
  // end gives nothing. The last case shows that the first argument is searched for the flag too.
  const Case cases[] = {
      {{"vask"}, std::nullopt},
      {{"vask", "--benchmark", "paper.pdf"}, "paper.pdf"},
      {{"vask", "--benchmark", "project"}, "project"},
      {{"vask", "--benchmark"}, std::nullopt},
      {{"vask", "--benchmark=paper.pdf"}, std::nullopt},
      // Still a benchmark start, so that the run reports the missing file and ends.
      {{"vask", "--benchmark", "missing.pdf"}, "missing.pdf"},
      {{"--benchmark", "paper.pdf"}, "paper.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.size());
    auto path = benchmark_path_from(c.arguments);
    if (c.path) {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(*path, root_ / *c.path);
    } else {
      EXPECT_FALSE(path.has_value());
    }
  }
}

TEST(Capability, GrantsOnlyTheResolvedKeysToTheTwoWindows) {
  struct Case {
    const char* key;
    const char* window;
    bool allowed;
  };
  // A command is allowed only if both its key and the window label are known. Being in an allowed
  // plugin is not enough: process|restart passes while process|exit does not, and an allowed key
  // fails from the window "other" or from an empty label.
  const Case cases[] = {
      {"plugin:window|set_focus", "main", true},
      {"plugin:window|start_dragging", "research", true},
      {"plugin:window|destroy", "main", true},
      {"plugin:window|set_title", "main", false},
      {"plugin:window|set_title", "research", false},
      {"plugin:process|restart", "main", true},
      {"plugin:process|exit", "main", false},
      {"plugin:event|emit_to", "research", true},
      {"plugin:global-shortcut|register", "main", false},
      {"plugin:window-state|save_window_state", "main", false},
      {"plugin:opener|open_url", "main", true},
      {"plugin:opener|open_path", "main", false},
      {"plugin:window|set_focus", "other", false},
      {"plugin:window|set_focus", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + c.window);
    EXPECT_EQ(capability_allows(c.key, c.window), c.allowed);
  }
  EXPECT_EQ(not_allowed_message("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

// Any https address passes, plain http only for the word list host, and other schemes such as
// mailto, tel and file are refused.
TEST(Capability, OpenerScopeAllowsHttpsAndTheWordListSiteOnly) {
  EXPECT_TRUE(opener_url_allowed("https://example.org/paper"));
  EXPECT_TRUE(opener_url_allowed("http://wordlist.aspell.net/dicts/"));
  EXPECT_FALSE(opener_url_allowed("http://example.org/"));
  EXPECT_FALSE(opener_url_allowed("mailto:someone@example.org"));
  EXPECT_FALSE(opener_url_allowed("tel:+4412345"));
  EXPECT_FALSE(opener_url_allowed("file:///etc/passwd"));
}

TEST(PageScript, CarriesTheKeyAndLabelAsJsonStrings) {
  // The quote in the key must reach the script as a backslash and a quote; unescaped it would end
  // the string literal early and break the script.
  const std::string script = page_script("k\"ey", "main");
  EXPECT_NE(script.find("const KEY = \"k\\\"ey\";"), std::string::npos);
  EXPECT_NE(script.find("const LABEL = \"main\";"), std::string::npos);
  EXPECT_EQ(script.find("__VASK_KEY__"), std::string::npos);
}

}  // namespace

#include "apps/desktop/native/shell/global_shortcuts.hpp"

namespace {

TEST(GlobalShortcuts, AcceleratorsNameOneKeyAndItsModifiers) {
  struct Case {
    const char* accelerator;
    const char* key;  // nullptr: refused
    unsigned modifiers;
  };
  // These are the bits X uses for Control, Shift, Mod1 and Mod4. Control+Shift is 4 | 1 = 5, and
  // Command+Alt is 64 | 8 = 72.
  constexpr unsigned ctrl = 1u << 2, shift = 1u << 0, alt = 1u << 3, super = 1u << 6;
  // The grammar itself is tested without a display; here only its X modifier masks.
  const Case cases[] = {
      {"Control+Shift+KeyK", "k", ctrl | shift},
      {"Command+Alt+Digit2", "2", super | alt},
      {"Alt+F9", "F9", alt},
      {"Control+KeyK+KeyJ", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accelerator);
    auto parsed = vask::app::parse_accelerator(c.accelerator);
    if (c.key == nullptr) {
      EXPECT_FALSE(parsed.ok());
      // A refused accelerator has no key or modifiers to compare. Control+KeyK+KeyJ is refused
      // because it names two keys.
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->key, c.key);
    EXPECT_EQ(parsed->modifiers, c.modifiers);
  }
}

}  // namespace
