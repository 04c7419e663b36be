#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/desktop/native/app/capability.hpp"
#include "apps/desktop/native/app/command_line.hpp"
#include "apps/desktop/native/shell/page_script.hpp"

namespace {

using namespace vask::app;
namespace fs = std::filesystem;

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(fs::temp_directory_path()) / ("vask-cli-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "project");
    std::ofstream(root_ / "paper.pdf") << "%PDF-1.5\n";
    fs::create_symlink(root_ / "project", root_ / "link");
    previous_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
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
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->key, c.key);
    EXPECT_EQ(parsed->modifiers, c.modifiers);
  }
}

}  // namespace
